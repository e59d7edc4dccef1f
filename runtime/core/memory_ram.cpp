// Main RAM and the BIOS ROM image: the arrays that hold them and the pointers readers reach them by.
#include "runtime/core/memory_ram.h"

#include "runtime/core/memory_internal.h"

uint8_t g_psx_ram_array[kPsxRamSize];
uint8_t g_psx_bios_rom[kPsxBiosRomSize];
uint8_t* g_psx_ram = g_psx_ram_array;

uint8_t* memory_get_ram_ptr() { return g_psx_ram_array; }
const uint8_t* memory_get_bios_rom_ptr() { return g_psx_bios_rom; }
