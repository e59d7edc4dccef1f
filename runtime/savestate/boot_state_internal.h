// What the container's writer and reader share: the devices' section hooks and the VRAM mirror.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"

// A device section: its size, its writer (non-zero on success), its check (non-zero when the payload
// can be applied; the machine shows no change) and its apply, which restores a payload the check
// accepted.
struct BootStateDeviceSection {
    uint32_t id;
    size_t (*bytes)();
    int (*write)(uint8_t* out);
    int (*check)(const uint8_t* in, size_t size);
    void (*apply)(const uint8_t* in, size_t size);
};

// The device sections in the order the writer emits them.
inline constexpr int kBootStateDeviceSectionCount = 9;
extern const BootStateDeviceSection kBootStateDeviceSections[kBootStateDeviceSectionCount];
const BootStateDeviceSection* boot_state_device_section(uint32_t id);

// The device extras section (boot_state_extras.cpp): each device's part behind its u32 length, SPU,
// MDEC, CD-ROM. Applied after every other section; a container without it gets the defaults.
size_t boot_state_extras_bytes();
int boot_state_extras_write(uint8_t* out);
int boot_state_extras_check(const uint8_t* in, size_t size);
void boot_state_extras_apply(const uint8_t* in, size_t size);
void boot_state_extras_defaults();

// The boot progress section (boot_state_progress.cpp): applied after the device extras, which set
// the SPU clock's count; a container without it leaves the clock running and the game's start as it is.
size_t boot_state_progress_bytes();
int boot_state_progress_write(uint8_t* out);
int boot_state_progress_check(const uint8_t* in, size_t size);
void boot_state_progress_apply(const uint8_t* in, size_t size);

inline constexpr int kVramWidth = 1024;
inline constexpr int kVramHeight = 512;
inline constexpr size_t kVramBytes = size_t(kVramWidth) * kVramHeight * 2;

// Brings the mirror up to date with the GPU's dirty rows (or a full read-back) and returns it.
const uint16_t* boot_state_vram_mirror_update();
// VRAM as it is now: the host copy the software renderer draws into, else the mirror brought up to
// date. What a ring snapshot copied of it is noted as a raw snapshot's copy is.
const uint16_t* boot_state_vram_now();
void boot_state_vram_note_copied(uint32_t rows, int incremental);
// Where a ring snapshot keeps its RAM, VRAM and SPU RAM: in 4 KiB pages, whose records in the
// container are left empty; and the pages of RAM and SPU RAM that already hold the snapshot's bytes
// (one bit a page), which a load leaves as they are.
struct BootStatePagedSections {
    const uint8_t* const* ram;
    const uint8_t* const* vram;
    const uint8_t* const* spu_ram;
    const uint64_t* ram_held;
    const uint64_t* spu_ram_held;
};
// boot_state_load_buffer for a container whose empty RAM, VRAM and SPU RAM records take their
// payloads from `paged` (null: a container as it stands).
int boot_state_load_paged(const uint8_t* data, size_t size, uint32_t bios_checksum, uint32_t entry_pc,
                          const BootStatePagedSections* paged, CPUState* cpu);

// Loads a VRAM section (at an even address) into VRAM; the mirror then stands for it when dirty
// tracking is on, else it is invalid.
void boot_state_vram_load(const uint8_t* section);

// Every refusal of a container goes through here: the notice, a few words the on-screen display has
// room for ("interrupts damaged"), is kept for boot_state_last_reject, and the reason in full is
// printed as "boot_state: reject — <reason>". Always false.
bool boot_state_reject(const std::string& notice, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "<section name> <what>", the notice for one section.
std::string boot_state_section_notice(uint32_t id, const char* what);

// The integrity section of a container whose first `records` records are written (data and size
// cover the header and those records): its payload, or empty when they cannot be walked.
std::vector<uint8_t> boot_state_integrity_payload(const uint8_t* data, size_t size, uint32_t records);
// Checks the stored bytes of a container against its integrity section, and, without one, that
// every record is one this build knows; false after the refusal. A container whose records cannot
// be walked passes here: the record reader refuses it with the reason.
bool boot_state_integrity_verify(const uint8_t* data, size_t size, uint32_t section_count);
