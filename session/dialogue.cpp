// session/dialogue.cpp
#include "session/session.h"
