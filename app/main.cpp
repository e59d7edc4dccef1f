// The program's entry. The application shell (command line, configuration, launcher, runtime
// start-up) grows here; until the runtime can boot a BIOS the program only reports that.
#include <cstdio>

#include "platform/log.h"

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    platform::log_progress("this build cannot play yet: the console runtime is not complete.");
    return 0;
}
