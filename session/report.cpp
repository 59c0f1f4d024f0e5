// session/report.cpp
#include "session/session.h"
