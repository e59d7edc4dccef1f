// For host tests that use guest fixture programs (see GuestProgram.cmake, corvane_guest_use).
#pragma once

#include <gtest/gtest.h>

// Guest tests skip, with the reason, when the build could not make the fixture programs.
#define CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN()                                                               \
    do {                                                                                                     \
        if (!CORVANE_GUEST_TOOLCHAIN)                                                                        \
            GTEST_SKIP() << "mipsel-linux-gnu-gcc was not found when this build was configured, so the guest " \
                            "fixture programs were not built (install gcc-mipsel-linux-gnu)";                  \
    } while (0)
