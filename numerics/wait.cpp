// numerics/wait.cpp: the console pause
#include "numerics/numerics.h"
#include "platform/platform.h"

namespace tv {

void wait()
{
    cputs("\nany key to continue ... ");
    getch();
}

} // namespace tv
