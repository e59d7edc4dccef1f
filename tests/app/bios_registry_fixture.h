// The BIOS images of the shell's tests: the program's own image "OPENBIOS" and a retail image
// "SCPH1001", each a fixed pattern of the console's ROM size. Each test program links one registry
// of them (bios_registry_own.cpp, bios_registry_retail.cpp).
#pragma once

#include <string>

#include "runtime/core/psx_bios_backend.h"

namespace corvane_test {

// The own image's bytes.
const std::string& own_bios_bytes();
const std::string& retail_bios_bytes();
extern const PsxBiosBackend kOwnBiosBackend;
extern const PsxBiosBackend kRetailBiosBackend;

}  // namespace corvane_test
