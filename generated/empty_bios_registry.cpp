// The BIOS registry of a build without generated BIOS code: no backend, and a BIOS dispatch table
// that holds only its terminating row. The shell then has no BIOS to offer and runs its first-run
// setup.
#include "runtime/core/dispatch_tables.h"
#include "runtime/core/psx_bios_backend.h"

const PsxBiosBackend* const psx_bios_registry[] = {nullptr};
const uint32_t psx_bios_registry_count = 0;

const PsxBiosDispatchEntry dispatch_table[] = {{0, 0, nullptr}};
