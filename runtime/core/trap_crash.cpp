// The crash text a fatal trap leaves and the halt that follows it.
#include "runtime/core/trap_crash.h"

#include <cstdio>
#include <string>

#include "platform/atomic_file.h"
#include "runtime/core/fatal_halt.h"

void trap_crash(const char* message)
{
    {
        std::string text = message;
        text += '\n';
        std::string error;
        if (!platform::write_file_atomic("psx_crash.txt", text, &error))
            std::fprintf(stderr, "corvane: cannot write psx_crash.txt: %s\n", error.c_str());
    }
    psx_fatal_halt(message);
}
