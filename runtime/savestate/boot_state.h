// The snapshot container: the one format of savestate files and netplay snapshots. A 36-byte header
// of nine little-endian words is followed by section records (id, compressed flag, u64 length,
// payload): 20 of the machine, and in a compressed container (files and the copies peers exchange)
// a 21st, the integrity section, with the CRC-32 of the header and of every other record as stored;
// sections of 256 bytes or more are zlib-compressed unless the sink is raw. Loading is two-phase:
// the stored bytes are checked against the integrity section when there is one, then every record
// is bound-checked, inflated, size-checked and put to its reader's check, and the presence of the
// required sections tested, before anything is applied, so a bad container leaves the machine as it
// was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu_state.h"

inline constexpr uint32_t kBootStateMagic = 0x50535842;  // "BXSP"
inline constexpr uint32_t kBootStateVersion = 6;
inline constexpr uint32_t kBootStateMinVersion = 6;
inline constexpr uint32_t kBootStateMaxVersion = 6;
// Build constants naming the generated code the container was taken with.
inline constexpr uint32_t kBootStateCodegenHash = 0xC5974900;
inline constexpr int32_t kBootStateAbiTag = 21;
inline constexpr uint32_t kBootStateCodegenVersion = 10;
// Sections of a compressed container; a raw one (the rollback ring's, kept in memory) has no
// integrity section.
inline constexpr uint32_t kBootStateSectionCount = 21;
inline constexpr uint32_t kBootStateRawSectionCount = kBootStateSectionCount - 1;

inline constexpr size_t kBootStateHeaderBytes = 36;
inline constexpr size_t kBootStateRecordBytes = 16;
inline constexpr size_t kBootStateMaxBytes = 64u << 20;
// Sections this large and larger are compressed (non-raw sinks).
inline constexpr size_t kBootStateCompressFrom = 256;
// Containers with a higher version may hold compressed sections.
inline constexpr uint32_t kBootStateCompressedSinceVersion = 3;
inline constexpr uint32_t kBootStateCpuWords = 131;

// Section ids.
enum BootStateSectionId : uint32_t {
    kSectionCpu = 1,
    kSectionRam = 2,
    kSectionScratchpad = 3,
    kSectionInterrupts = 4,
    kSectionTimers = 5,
    kSectionCycles = 6,
    kSectionGpu = 7,
    kSectionVram = 8,
    kSectionSpu = 9,
    kSectionSpuRam = 10,
    kSectionCdrom = 11,
    kSectionDma = 12,
    kSectionSio = 13,
    kSectionDirtyRam = 14,
    kSectionMdec = 15,
    kSectionIcache = 16,
    kSectionScheduler = 17,
    kSectionGpuRules = 18,  // optional: older containers lack it and older loaders skip it
    // Device state the sections above leave out (the SPU's sample clock and CD input, the MDEC's
    // decode age, the CD-ROM's sector slots); loaders that do not know it skip it.
    kSectionDeviceExtras = 19,
    // How far the boot has come (a flag word): whether the SPU's sample clock has started and
    // whether the game's code has been entered, so a machine saved during the boot starts them again
    // as the saved one did; loaders that do not know it skip it, and a container without it loads
    // with the clock running and the game's start as the loading machine has it.
    kSectionBootProgress = 20,
    // The CRC-32 of the header and of each other record as stored, in file order; loaders that do
    // not know it skip it.
    kSectionIntegrity = 21,
};
// Ids 1 to 15 and 17 must be present; the instruction-cache tags, the device extras and the boot
// progress may be absent (a container without the extras loads with the devices' defaults for them).
inline constexpr uint32_t kBootStateRequiredMask = 0x2FFFE;
// The sections this build always writes (ids 1 to 20): a container that carries the integrity
// section must hold every one of them.
inline constexpr uint32_t kBootStateWrittenMask = 0x1FFFFE;

struct BootStateHeader {
    uint32_t magic, version, bios_checksum, entry_pc, codegen_hash;
    int32_t abi_tag;
    uint32_t codegen_version, section_count, reserved;
};

// Containers in new malloc'd blocks the caller frees; on failure *data is null and *size 0.
int boot_state_save_buffer(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data, size_t* size);
// Uncompressed, with VRAM through the incremental mirror (the netplay ring's form).
int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data, size_t* size);
// A compressed container written to path through a temporary file and a rename: a failed save leaves
// whatever file was there before.
int boot_state_save(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path);

int boot_state_parse_header(const uint8_t* data, size_t size, BootStateHeader* out);
// 1 when the header is acceptable for this build and the given BIOS and entry; the comma-joined
// reasons of every failed check go to reason (emptied first) when it is given.
int boot_state_check_buffer(const uint8_t* data, size_t size, uint32_t bios_checksum, uint32_t entry_pc, char* reason,
                            size_t reason_size);
// Validates, checks every section and applies them all, or applies nothing: 1 on success; on 0 the
// machine and *cpu are as before the call.
int boot_state_load_buffer(const uint8_t* data, size_t size, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu);
int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu);
// Why the last load or peek refused its container, in the few words a notice on screen has room for
// ("interrupts damaged", "boot progress missing", "saved with another BIOS"; the "boot_state:
// reject" line on standard error gives it in full); empty when nothing was refused since
// boot_state_clear_reject.
const char* boot_state_last_reject();
void boot_state_clear_reject();
// The section's name ("CPU", "interrupts", "VRAM", ...); "unknown" for an id this build does not know.
const char* boot_state_section_name(uint32_t id);

// The saved PC, SP and RA without applying anything (outputs zeroed first); a container whose stored
// bytes do not match its integrity section is refused here too.
int boot_state_peek_cpu_context_buffer(const uint8_t* data, size_t size, uint32_t* pc, uint32_t* sp, uint32_t* ra);
int boot_state_peek_cpu_context(const char* path, uint32_t* pc, uint32_t* sp, uint32_t* ra);

// The CRC register (crc32_update from 0xFFFFFFFF, not yet inverted) over the 2 MiB of guest RAM as it
// is now, kept page by page: only the pages written since the last call are run again. Always 1; it
// is RAM's as long as every writer of RAM notes what it writes (memory_ram_written_note).
int boot_state_ram_crc_current(uint32_t* state);

// Ring snapshots: the rollback ring's form of a raw container, kept in memory only. RAM, VRAM and
// SPU RAM are held in 4 KiB pages shared with the ring snapshot before: a snapshot copies only the
// pages written since the one before it was taken or a ring snapshot was loaded (the small sections
// whole), and each snapshot alone rebuilds the whole machine. A block in this form begins with
// kBootStateRingMagic where a container begins with kBootStateMagic; the operations below take
// either form.
inline constexpr uint32_t kBootStateRingMagic = 0x52535842;  // "BXSR"
int boot_state_save_ring(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data, size_t* size);
// boot_state_load_buffer for either form.
int boot_state_load_ring(const uint8_t* data, size_t size, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu);
// The raw container the block stands for, byte for byte the one boot_state_save_buffer_raw would
// have taken: a container as it is, a ring snapshot expanded into a buffer of this module's, valid
// until the next call for another snapshot. Null (and 0) when the block is neither.
const uint8_t* boot_state_ring_container(const uint8_t* data, size_t size, size_t* container_size);
// Frees a block of either form.
void boot_state_ring_free(uint8_t* data, size_t size);
// Lets go of the pages the next ring snapshot would share, and of the expanded container.
void boot_state_ring_reset();

// The VRAM mirror of raw snapshots.
void boot_state_vram_mirror_reset();
uint32_t boot_state_last_vram_dirty_rows();
int boot_state_last_vram_incremental();

// The one-shot capture at game start.
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc);
void boot_state_trigger_capture(CPUState* cpu);
