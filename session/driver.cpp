// session/driver.cpp
#include "session/session.h"

namespace tv {
int run()
{
    return 0;
}
} // namespace tv
