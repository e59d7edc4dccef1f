// The registry of translated BIOS backends and the active one. The shell activates the backend
// whose image record matches the ROM file before the runtime starts; the bus, the high-level BIOS,
// the code-write tracking and the diagnostics read the copies made at activation, and guest code is
// entered through it.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// The ROM image a backend was generated from.
struct PsxBiosImage {
    uint32_t kbless_ram_lo;      // first kernel RAM address of the code copied from ROM
    uint32_t kbless_ram_hi;      // end (exclusive) of that RAM range
    uint32_t kbless_rom_off;     // ROM offset the kernel code is copied from
    uint32_t shell_entry_phys;   // physical RAM address of the shell entry, 0 = none
    uint32_t deliver_event_ret;  // return address of high-level event delivery, 0 = none
    uint32_t size;               // ROM file size in bytes
    uint32_t crc32;              // CRC-32 of the ROM file
    uint32_t image_wordsum;      // 32-bit wrapping sum of the image's little-endian words
    const char* sha256;          // 64 lowercase hex digits
    const char* image_id;        // short identifier
    int32_t bundled;             // 1 for the program's own image
    // Where the image keeps its shell; added after the fields above, whose order is fixed. A record
    // that leaves them 0 has the program's own layout (see psx_bios_layout_for).
    uint32_t shell_ram_lo = 0;   // shell window in RAM (physical)
    uint32_t shell_ram_hi = 0;   // exclusive
    uint32_t shell_rom_off = 0;  // ROM offset of the shell's copy, under which it was translated
};

// One kernel RAM row of the BIOS dispatch table and the translated routine that holds it.
struct PsxBiosKernelBody {
    uint32_t key;    // kernel RAM address of an entry or continuation
    uint32_t start;  // start of the routine
    uint32_t end;    // end (exclusive)
};

struct PsxBiosBackend {
    const PsxBiosImage* image;
    void (*dispatch)(CPUState* cpu, uint32_t pc);
    void (*dispatch_call)(CPUState* cpu, uint32_t pc, uint32_t return_address);
    const PsxBiosKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
};

// Where the active image puts its shell and kernel, as the dispatch loop keys them. Derived once
// from the image record at activation, so an image with another layout needs no code change.
struct PsxBiosLayout {
    uint32_t shell_ram_lo;         // shell window in RAM (physical), empty when lo == hi
    uint32_t shell_ram_hi;         // exclusive
    uint32_t shell_key_offset;     // added to a shell RAM key: the shell's ROM copy it was translated under
    uint32_t kernel_ram_lo;        // kernel RAM keys
    uint32_t kernel_ram_hi;        // exclusive
    uint32_t kernel_rom_phys_lo;   // the kernel's image in ROM (physical)
    uint32_t kernel_rom_phys_hi;   // exclusive
    uint32_t kernel_key_offset;    // subtracted from a ROM-image address to give its RAM key
};

// The registry, supplied by the generated BIOS units (the product links an empty one until
// generated code is supplied).
extern const PsxBiosBackend* const psx_bios_registry[];
extern const uint32_t psx_bios_registry_count;

extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern PsxBiosLayout psx_bios_layout;

// The active descriptor's image record; null before activation.
const PsxBiosImage* psx_bios_active_image();
const PsxBiosBackend* psx_bios_find(const char* image_id);
const PsxBiosBackend* psx_bios_bundled();
int32_t psx_bios_has_selectable();
// Activation also resets the high-level BIOS (g_psx_bios_hle_reset): its tiers go off again.
int32_t psx_bios_activate(const PsxBiosBackend* backend);

// The high-level BIOS above the core, which installs both when it is configured: its pre-hook of the
// dispatch loop (nonzero when the call at phys was served; the loop then continues at r31; null: the
// translated BIOS serves every call) and its reset at activation (null: nothing to turn off).
using PsxBiosHleHook = int32_t (*)(CPUState* cpu, uint32_t phys);
extern PsxBiosHleHook g_psx_bios_hle_hook;
extern void (*g_psx_bios_hle_reset)();

// The three BIOS call vectors.
inline constexpr uint32_t kPsxVectorA0 = 0xA0, kPsxVectorB0 = 0xB0, kPsxVectorC0 = 0xC0;

// Enter guest code through the active backend; nothing happens while none is active.
void psx_dispatch(CPUState* cpu, uint32_t pc);
void psx_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t return_address);

// The layout of an image: the kernel window and its ROM alias from the kernel fields of its record;
// the shell window from its shell fields, or, when they are 0, at shell_entry_phys with the size and
// ROM copy of the program's own image. No shell entry: no shell window.
PsxBiosLayout psx_bios_layout_for(const PsxBiosImage& image);
