// The BIOS registry of the shell's tests: one entry, the program's own image "OPENBIOS", whose
// bytes are a fixed pattern of the console's ROM size.
#pragma once

#include <string>

#include "runtime/core/psx_bios_backend.h"

namespace corvane_test {

// The own image's bytes.
const std::string& own_bios_bytes();
extern const PsxBiosBackend kOwnBiosBackend;

}  // namespace corvane_test
