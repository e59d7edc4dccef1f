// The guest memory bus: main RAM and its mirrors, the scratchpad, the BIOS ROM, the two memory
// windows that mods allocate, the I/O registers of every device and the cache-control word. The six
// access operations are the ones the shell stores into CPUState.
#pragma once

#include <cstdint>

#include "platform/byte_io.h"
#include "runtime/core/bus_observers.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/memory_map.h"
#include "runtime/core/memory_mod_windows.h"
#include "runtime/core/memory_ram.h"
#include "runtime/core/written_pages.h"

// The I/O decode's counters and I_MASK trace, the mod windows and the RAM pointer are the headers'
// of the files that define them.

// A rewrite of the value that the first store of chosen instructions writes: the first store whose
// PC (g_debug_last_store_pc, compared as a physical address) is one of `pcs` writes what `rewrite`
// returns for its address and value, and that PC is done. The shell routes the game's initial
// stores of its option fields through their kept values this way. While a PC is armed every store
// takes the bus's whole path. At most kMemoryStoreRewritePcs PCs are kept; a null rewrite or no PC
// disarms it.
inline constexpr int kMemoryStoreRewritePcs = 32;
using MemoryStoreRewrite = uint32_t (*)(uint32_t address, uint32_t value);
void memory_set_store_rewrite(const uint32_t* pcs, int count, MemoryStoreRewrite rewrite);

// The bus calls this first at every guest store while set: the running shard of native overlay
// code commits its cycles before the store is seen. The overlay cache installs it with the
// observer bit kBusObserveStoreHook.
extern void (*g_overlay_flush_pending_cycles)(uint32_t address, uint32_t value);

// Diagnostic counters; they only grow.
extern uint64_t g_guest_store_count;
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
// Guest stores so far (g_guest_store_count), for readers above the runtime.
uint64_t memory_guest_store_count();

// The six access operations (guest virtual addresses; values in the low bits).
uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);

// A read of the serial port's registers (a physical address from kPsxSioBase to kPsxSioEnd, outside
// KSEG2) exactly as psx_read_word, _half or _byte (W = 4, 2, 1) makes it, without decoding the rest
// of the bus: drivers poll the port's status turn by turn.
template <int W>
uint32_t psx_read_serial_port(uint32_t address);

// The decode of the reads without the recording hooks.
uint32_t psx_read_word_raw(uint32_t address);
uint32_t psx_read_half_raw(uint32_t address);
uint32_t psx_read_byte_raw(uint32_t address);

// Clears the guest memories and registers and loads the BIOS image; a missing or short file is a
// fatal start-up error.
void memory_init(const char* bios_path);

// The pages of RAM written since each reader last took them: the bus notes every store, and every
// other writer of RAM (a savestate load, a patch through the RAM pointer) notes what it wrote. The
// readers: the RAM CRC of the state digests and the rollback ring's snapshots. Such a note also
// tells code-write tracking that RAM there was rewritten behind the bus (the kernel bless and the
// game-text guard's acceptances no longer hold there), as a store it sees would have.
enum RamWrittenReader : int { kRamWrittenCrc = 0, kRamWrittenRing = 1, kRamWrittenReaders = 2 };
inline constexpr uint32_t kPsxRamPages = kPsxRamSize >> kWrittenPageShift;
inline constexpr uint32_t kPsxRamPageWords = kPsxRamPages / 64;
void memory_ram_written_note(uint32_t offset, uint32_t len);
void memory_ram_written_take(RamWrittenReader reader, uint64_t pages[kPsxRamPageWords]);

void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr();
uint8_t* memory_get_scratchpad_ptr();
uint32_t memory_get_bios_checksum();
void memory_clear_low_boot_scratch();


// Word stores to one watched RAM word are kept in a small ring for the debug server.
inline constexpr uint32_t kD44WatchOffset = 0x79D44;
inline constexpr int kD44RingSize = 32;
struct D44StoreRecord {
    uint64_t seq;
    uint32_t new_value;
    uint32_t old_value;
    uint32_t store_pc;
    uint32_t dma_depth;
    uint32_t dma_channel;
    uint32_t dma_madr;
    uint32_t dma_bcr;
    uint32_t frame;
};
extern D44StoreRecord g_d44_ring[kD44RingSize];
extern uint64_t g_d44_seq;
