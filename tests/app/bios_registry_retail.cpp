// A registry that also lists a retail image the player may choose.
#include "tests/app/bios_registry_fixture.h"

const PsxBiosBackend* const psx_bios_registry[] = {&corvane_test::kOwnBiosBackend,
                                                   &corvane_test::kRetailBiosBackend};
const uint32_t psx_bios_registry_count = 2;
