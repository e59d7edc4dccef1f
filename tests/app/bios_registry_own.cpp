// The registry of this program: its own image alone.
#include "tests/app/bios_registry_fixture.h"

const PsxBiosBackend* const psx_bios_registry[] = {&corvane_test::kOwnBiosBackend};
const uint32_t psx_bios_registry_count = 1;
