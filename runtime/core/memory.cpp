// The six access operations: lockstep replay and record, data-shard notes, the address decode, the
// RAM store path with its filters and observers, and the BIOS image load.
#include "runtime/core/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"
#include "runtime/core/bus_dma.h"
#include "runtime/core/bus_recorders.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/fntrace_state.h"
#include "runtime/core/memory_internal.h"
#include "runtime/core/parity_trace.h"
#include "runtime/core/card_data_writes.h"
#include "runtime/core/debug_words.h"
#include "runtime/core/ram_read_watch.h"

namespace {

WrittenPages<kPsxRamPages, kRamWrittenReaders> s_ram_written;
uint8_t scratchpad[kPsxScratchpadSize];

uint32_t cache_ctrl = 0;
// Until the CPU's status register is named, stores test this zero word: none is suppressed.
uint32_t s_rewrite_pcs[kMemoryStoreRewritePcs];
int s_rewrite_count = 0;
MemoryStoreRewrite s_rewrite = nullptr;

const uint32_t kNoStatusRegister = 0;
const uint32_t* sr_ptr = &kNoStatusRegister;
uint32_t s_bios_checksum = 0;
// 1 while one access is performed for the lockstep recorder, so that the accesses its device
// handlers make are not recorded again.
int32_t s_ls_op_active = 0;

inline constexpr uint32_t kSrIsolateCache = 1u << 16;
inline constexpr uint32_t kLow24Mask = 0xFFFFFF;
inline constexpr uint32_t kUnmappedEnd = 0x1EFFFFFF;       // inclusive; reads 0 up to here
inline constexpr uint32_t kModMemoryBase = 0x1F000000;
inline constexpr uint32_t kExpansion1End = 0x1F7FFFFF;     // inclusive; reads all ones up to here
inline constexpr uint32_t kBiosRomEnd = kPsxBiosRomBase + kPsxBiosRomSize - 1;

// Word stores that the built-in filters drop once the game has started: BIOS and game routines that
// would clear the low boot words behind the game's back.
inline constexpr uint32_t kLowWordsMask = 0x1FFFF0;
inline constexpr uint32_t kLowWordsClearPc = 0xBFC10A00;
inline constexpr uint32_t kWordZeroClearPcs[] = {0x80012434, 0x800125AC, 0xBFC04E90, 0xBFC04EF0, 0xBFC05164,
                                                 0xBFC0D634, 0xBFC3EEB4, 0xBFC405E4, 0xBFC40788, 0xBFC41C50};

// The memory-card event protection: a store of "enabled" over the "ready" status of a card event
// control block (class, status, spec and mode fields around the stored word).
inline constexpr uint32_t kCardEvcbStorePc = 0xBFC117E4;
inline constexpr uint32_t kEvcbStatusEnabled = 0x2000;
inline constexpr uint32_t kEvcbStatusReady = 0x4000;
inline constexpr uint32_t kEvcbClassCard = 0xF0000011;
inline constexpr uint32_t kEvcbModeMarkReady = 0x2000;
inline constexpr uint32_t kEvcbCardSpecs[] = {4, 0x8000, 0x100, 0x200, 0x2000};

int32_t s_card_evcb_protect = -1;  // -1 until PSX_ZOLT_CARD_EVCB_PROTECT is read
platform::EnvSwitch s_card_evcb_protect_switch("PSX_ZOLT_CARD_EVCB_PROTECT");

bool card_evcb_protect_on()
{
    if (s_card_evcb_protect < 0) {
        const std::string& text = s_card_evcb_protect_switch.text();
        s_card_evcb_protect = !text.empty() && text[0] == '1';
    }
    return s_card_evcb_protect != 0;
}

// The filters of a word store that one of them may apply to (see store_may_be_filtered).
[[gnu::noinline]] bool store_filtered(uint32_t address, uint32_t offset, uint32_t value)
{
    if (!fntrace_is_game_started())
        return false;
    if ((address & kLowWordsMask) == 0 && g_debug_last_store_pc == kLowWordsClearPc)
        return true;
    if (offset == 0) {
        for (uint32_t pc : kWordZeroClearPcs)
            if (g_debug_last_store_pc == pc)
                return true;
    }
    // The four words of the control block must lie inside RAM.
    if (g_debug_last_store_pc == kCardEvcbStorePc && value == kEvcbStatusEnabled && card_evcb_protect_on() &&
        offset >= 4 && offset + 12 <= kPsxRamSize && memory_ram_load_word(offset) == kEvcbStatusReady &&
        memory_ram_load_word(offset - 4) == kEvcbClassCard && memory_ram_load_word(offset + 8) == kEvcbModeMarkReady) {
        const uint32_t spec = memory_ram_load_word(offset + 4);
        for (uint32_t card_spec : kEvcbCardSpecs)
            if (spec == card_spec)
                return true;
    }
    return false;
}

// The card filter needs a store of "enabled"; the value rules out most stores without a load.
inline bool card_store_may_be_filtered(uint32_t value)
{
    return value == kEvcbStatusEnabled && g_debug_last_store_pc == kCardEvcbStorePc;
}

// Every filter needs a store into the first 16 bytes of a mirror or one the card filter may drop;
// most stores are neither.
inline bool store_may_be_filtered(uint32_t address, uint32_t value)
{
    return (address & kLowWordsMask) == 0 || card_store_may_be_filtered(value);
}

[[gnu::noinline]] void d44_record(uint32_t new_value)
{
    D44StoreRecord& r = g_d44_ring[g_d44_seq % kD44RingSize];
    r.seq = g_d44_seq;
    r.new_value = new_value;
    r.old_value = memory_ram_load_word(kD44WatchOffset);
    r.store_pc = g_debug_last_store_pc;
    r.dma_depth = uint32_t(g_dma_exec_depth);
    r.dma_channel = g_dma_cur_ch;
    r.dma_madr = g_dma_cur_madr;
    r.dma_bcr = g_dma_cur_bcr;
    r.frame = uint32_t(debug_frame_count());
    ++g_d44_seq;
}

// A store's bytes into RAM, its page noted as written; only a misaligned store can reach into the
// next page (the wrap keeps it inside RAM).
template <int W>
inline void ram_put(uint32_t offset, uint32_t value)
{
    s_ram_written.note(offset);
    if (W > 1 && (offset & (kWrittenPageBytes - 1)) > kWrittenPageBytes - W) [[unlikely]]
        s_ram_written.note((offset + W - 1) & kPsxRamOffsetMask);
    region_store<W>(g_psx_ram_array, offset, kPsxRamSize, value);
}

// The parity trace and the card data-write check look at RAM stores only while armed.
inline bool ram_store_observed() { return (g_parity_write_watch | uint32_t(g_card_data_writes_armed)) != 0; }

// The whole RAM store path: filters, the watched word, the trace hook, the parity trace, the card
// data-write check, code-write tracking, store.
template <int W>
[[gnu::noinline]] void ram_store_tracked(uint32_t address, uint32_t value)
{
    const uint32_t offset = address & kPsxRamOffsetMask;
    if (W == 4 && store_may_be_filtered(address, value) && store_filtered(address, offset, value))
        return;
    if (W == 4 && offset == kD44WatchOffset)
        d44_record(value);
    debug_server_trace_write_check(offset, region_load<W>(g_psx_ram_array, offset, kPsxRamSize), value, W);
    if (g_parity_write_watch != 0)
        parity_trace_note_write(offset, W, g_dma_exec_depth >= 1 && g_dma_initiator_pc != 0 ? g_dma_initiator_pc
                                                                                             : g_debug_last_store_pc);
    if (g_card_data_writes_armed != 0)
        card_data_writes_check(offset, value, W);
    dirty_ram_note_store(offset, value, W);
    ram_put<W>(offset, value);
}

// A RAM store that no filter, watch, observer or tracking step concerns: the trace hook and the bytes.
template <int W>
inline void ram_store_plain(uint32_t offset, uint32_t value)
{
    debug_server_trace_write_check(offset, region_load<W>(g_psx_ram_array, offset, kPsxRamSize), value, W);
    ram_put<W>(offset, value);
}

// Word stores that the card filter or the watched word may concern. The other filters concern the
// first 16 bytes of a mirror: low RAM, whose stores code-write tracking always sees.
template <int W>
inline bool ram_store_may_be_special(uint32_t offset, uint32_t value)
{
    return W == 4 && (offset == kD44WatchOffset || card_store_may_be_filtered(value));
}

// Everything but a plain store takes the whole path.
template <int W>
inline void ram_store(uint32_t address, uint32_t value)
{
    const uint32_t offset = address & kPsxRamOffsetMask;
    if (ram_store_observed() || ram_store_may_be_special<W>(offset, value) || dirty_ram_store_is_tracked(offset))
        [[unlikely]] {
        ram_store_tracked<W>(address, value);
        return;
    }
    ram_store_plain<W>(offset, value);
}

[[gnu::noinline]] uint32_t ram_read_watched(uint32_t offset, uint32_t value)
{
    debug_server_trace_ram_read_watch(offset, value);
    return value;
}

template <int W>
[[gnu::noinline]] uint32_t bus_read_other(uint32_t address)
{
    const uint32_t low24 = address & kLow24Mask;
    if (low24 >= kGpuDmaWindowLow24 && low24 - kGpuDmaWindowLow24 + W <= mod_gpu_dma_memory_used)
        return region_load<W>(mod_gpu_dma_memory, low24 - kGpuDmaWindowLow24, kPsxModWindowSize);
    const uint32_t p = psx_phys(address);
    if (p <= kUnmappedEnd)
        return 0;
    if (p - kModMemoryBase + W <= mod_memory_used)
        return region_load<W>(mod_memory, p - kModMemoryBase, kPsxModWindowSize);
    if (p <= kExpansion1End)
        return kWidthMask<W>;
    if (p <= kPsxScratchpadEnd)
        return region_load<W>(scratchpad, p - kPsxScratchpadBase, kPsxScratchpadSize);
    if (p >= kPsxIoBase && p <= kPsxIoEnd)
        return memory_io_read<W>(address, p);
    if (p >= kPsxBiosRomBase && p <= kBiosRomEnd)
        return region_load<W>(g_psx_bios_rom, p - kPsxBiosRomBase, kPsxBiosRomSize);
    return 0;
}

// RAM comes first after the cache-control word and KSEG2; the rest of the decode is out of line.
template <int W>
inline uint32_t bus_read(uint32_t address)
{
    if (W == 4 && address == kPsxCacheCtrlAddress)
        return cache_ctrl;
    if (address >= kPsxKseg2Start) {
        ++g_kseg2_ignored_reads;
        return 0;
    }
    if ((address & kPsxRamRegionMask) != 0)
        return bus_read_other<W>(address);
    const uint32_t offset = address & kPsxRamOffsetMask;
    const uint32_t value = region_load<W>(g_psx_ram_array, offset, kPsxRamSize);
    return W == 4 && g_ram_read_watch_active ? ram_read_watched(offset, value) : value;
}

// The raw store path outside RAM.
template <int W>
[[gnu::noinline]] void bus_store_other(uint32_t address, uint32_t value)
{
    const uint32_t low24 = address & kLow24Mask;
    if (low24 >= kGpuDmaWindowLow24 && low24 - kGpuDmaWindowLow24 + W <= mod_gpu_dma_memory_used) {
        region_store<W>(mod_gpu_dma_memory, low24 - kGpuDmaWindowLow24, kPsxModWindowSize, value);
        return;
    }
    const uint32_t p = psx_phys(address);
    if (p <= kUnmappedEnd)
        return;
    if (p - kModMemoryBase + W <= mod_memory_used) {
        region_store<W>(mod_memory, p - kModMemoryBase, kPsxModWindowSize, value);
        return;
    }
    if (p <= kExpansion1End)
        return;
    if (p <= kPsxScratchpadEnd) {
        const uint32_t offset = p - kPsxScratchpadBase;
        debug_server_trace_write_check(p, region_load<W>(scratchpad, offset, kPsxScratchpadSize), value & kWidthMask<W>,
                                       W);
        region_store<W>(scratchpad, offset, kPsxScratchpadSize, value);
        return;
    }
    if (p >= kPsxIoBase && p <= kPsxIoEnd)
        memory_io_write<W>(address, p, value);
}

// The raw store path, after the cache-control, KSEG2 and isolation filters.
template <int W>
inline void bus_store(uint32_t address, uint32_t value)
{
    if ((address & kPsxRamRegionMask) == 0)
        ram_store<W>(address, value & kWidthMask<W>);
    else
        bus_store_other<W>(address, value & kStoreDataMask<W>);
}

bool stores_isolated() { return (*sr_ptr & kSrIsolateCache) != 0; }

// Half and byte stores: the isolation test comes first, then KSEG2.
template <int W>
inline void write_narrow(uint32_t address, uint32_t value)
{
    ++g_guest_store_count;
    if (stores_isolated()) [[unlikely]]
        return;
    if (address >= kPsxKseg2Start) [[unlikely]] {
        ++g_kseg2_ignored_writes;
        return;
    }
    bus_store<W>(address, value);
}

inline void write_word(uint32_t address, uint32_t value)
{
    ++g_guest_store_count;
    if (address == kPsxCacheCtrlAddress) [[unlikely]] {
        cache_ctrl = value;
        return;
    }
    if (address >= kPsxKseg2Start) [[unlikely]] {
        ++g_kseg2_ignored_writes;
        return;
    }
    if (stores_isolated()) [[unlikely]]
        return;
    bus_store<4>(address, value);
}

// A write past its hooks and recorders: the count, the cache-control, KSEG2 and isolation filters,
// the decode.
template <int W>
inline void write_counted(uint32_t address, uint32_t value)
{
    if (W == 4)
        write_word(address, value);
    else
        write_narrow<W>(address, value);
}

// Data-shard capture sees word and half accesses only.
template <int W>
inline bool recording_on()
{
    return (g_ls_mode | (W == 1 ? 0 : g_ds_recording)) != 0;
}

bool dma_executing() { return g_dma_exec_depth > 0; }
bool delivering_exception() { return psx_get_in_exception() != 0; }

// The lockstep recorder keeps an access made outside its own accesses, suppression and DMA.
bool ls_records_access()
{
    return g_ls_mode == kLsModeRecord && s_ls_op_active == 0 && g_ls_suppress_record == 0 && g_dma_exec_depth <= 0;
}

// A read while a lockstep mode or a data-shard capture is on. A replay answers from the recording
// and touches nothing; the recorder sees the access once, after its decode.
template <int W>
[[gnu::noinline]] uint32_t read_recorded(uint32_t address)
{
    if (g_ls_mode == kLsModeReplay)
        return g_lockstep_recorder.read(address, W, 0);
    if (W != 1 && g_ds_recording != 0 && !dma_executing() && !delivering_exception())
        g_data_shard_recorder.read(address, W);
    if (!ls_records_access())
        return bus_read<W>(address);
    s_ls_op_active = 1;
    const uint32_t value = bus_read<W>(address);
    s_ls_op_active = 0;
    if (!delivering_exception())
        g_lockstep_recorder.read(address, W, value);
    return value;
}

// The whole read operation.
template <int W>
[[gnu::noinline]] uint32_t read_full(uint32_t address)
{
    if (recording_on<W>())
        return read_recorded<W>(address);
    return bus_read<W>(address);
}

// A write while a lockstep mode or a data-shard capture is on, its recording included. A replay
// compares the write and stores nothing; a DMA store spoils a data-shard capture.
template <int W>
[[gnu::noinline]] void write_recorded(uint32_t address, uint32_t value)
{
    // The records keep the access's own lanes; the bus still gets all the data the store drives.
    const uint32_t lanes = value & kWidthMask<W>;
    value &= kStoreDataMask<W>;
    if (g_ls_mode == kLsModeReplay) {
        g_lockstep_recorder.write(address, W, lanes);
        return;
    }
    if (W != 1 && g_ds_recording != 0) {
        if (dma_executing())
            g_data_shard_recorder.dma_write();
        else if (!delivering_exception())
            g_data_shard_recorder.write(address, W);
    }
    if (!ls_records_access()) {
        write_counted<W>(address, value);
        return;
    }
    if (!delivering_exception())
        g_lockstep_recorder.write(address, W, lanes);
    s_ls_op_active = 1;
    write_counted<W>(address, value);
    s_ls_op_active = 0;
}

template <int W>
inline void write_unhooked(uint32_t address, uint32_t value)
{
    if (recording_on<W>()) [[unlikely]]
        return write_recorded<W>(address, value);
    write_counted<W>(address, value);
}

// A write while the overlay code cache has its store hook installed: the hook sees it first.
template <int W>
[[gnu::noinline]] void write_hooked(uint32_t address, uint32_t value)
{
    g_overlay_flush_pending_cycles(address, value);
    write_unhooked<W>(address, value);
}

// The first store of an armed PC is rewritten and the PC leaves the list; with the last one gone,
// stores take the plain path again.
uint32_t rewritten_store(uint32_t address, uint32_t value)
{
    const uint32_t pc = psx_phys(g_debug_last_store_pc);
    for (int i = 0; i < s_rewrite_count; ++i) {
        if (s_rewrite_pcs[i] != pc)
            continue;
        s_rewrite_pcs[i] = s_rewrite_pcs[--s_rewrite_count];
        if (s_rewrite_count == 0)
            memory_set_observer(kBusObserveStoreRewrite, false);
        return s_rewrite(address, value);
    }
    return value;
}

// The whole write operation.
template <int W>
[[gnu::noinline]] void write_full(uint32_t address, uint32_t value)
{
    if ((g_bus_observers & kBusObserveStoreRewrite) != 0)
        value = rewritten_store(address, value);
    if (g_overlay_flush_pending_cycles != nullptr)
        return write_hooked<W>(address, value);
    write_unhooked<W>(address, value);
}

// The observers an access of each width concerns: data-shard capture sees words and halves, the
// read watch word reads.
template <int W>
inline constexpr uint32_t kReadObservers =
    kBusObserveLockstep | (W == 1 ? 0 : kBusObserveDataShards) | (W == 4 ? kBusObserveReadWatch : 0);
template <int W>
inline constexpr uint32_t kWriteObservers = kBusObserveStoreHook | kBusObserveStoreRewrite | kBusObserveLockstep |
                                            (W == 1 ? 0 : kBusObserveDataShards) | kBusObserveParityWrites |
                                            kBusObserveCardWrites;

// Zero exactly for main RAM, which neither the cache-control word nor KSEG2 is part of: physical
// address bits 23 to 28 clear, and not bits 31 and 30 both set (KSEG2). No branch, so that it can
// join the observer test.
inline constexpr uint32_t kTopAddressBit = 0x80000000;
static_assert(kPsxKseg2Start == 0xC0000000);
inline uint32_t non_ram_bits(uint32_t address)
{
    return address & (((address << 1) & kTopAddressBit) | kPsxRamRegionMask);
}

// A plain access is one of RAM that nothing observes; a plain store also finds caches not isolated
// and concerns no filter, watched word or code-write tracking (the first 16 bytes, which two filters
// concern, are tracked low RAM). It is just the count and the bytes; the rest takes the whole path.
template <int W>
inline bool read_is_plain(uint32_t address)
{
    return ((g_bus_observers & kReadObservers<W>) | non_ram_bits(address)) == 0;
}

template <int W>
inline bool store_is_plain(uint32_t address, uint32_t value)
{
    return ((g_bus_observers & kWriteObservers<W>) | non_ram_bits(address)) == 0 && !stores_isolated() &&
           !ram_store_may_be_special<W>(address & kPsxRamOffsetMask, value & kWidthMask<W>) &&
           !dirty_ram_store_is_tracked(address & kPsxRamOffsetMask);
}

template <int W>
inline uint32_t read_op(uint32_t address)
{
    if (read_is_plain<W>(address)) [[likely]]
        return region_load<W>(g_psx_ram_array, address & kPsxRamOffsetMask, kPsxRamSize);
    return read_full<W>(address);
}

template <int W>
inline void write_op(uint32_t address, uint32_t value)
{
    if (store_is_plain<W>(address, value)) [[likely]] {
        ++g_guest_store_count;
        ram_store_plain<W>(address & kPsxRamOffsetMask, value & kWidthMask<W>);
        return;
    }
    write_full<W>(address, value);
}

}  // namespace

uint64_t g_guest_store_count = 0;
void (*g_overlay_flush_pending_cycles)(uint32_t address, uint32_t value) = nullptr;
uint64_t g_kseg2_ignored_reads = 0;
uint64_t g_kseg2_ignored_writes = 0;
D44StoreRecord g_d44_ring[kD44RingSize];
uint64_t g_d44_seq = 0;

uint32_t psx_read_word_raw(uint32_t address) { return bus_read<4>(address); }
uint32_t psx_read_half_raw(uint32_t address) { return bus_read<2>(address); }
uint32_t psx_read_byte_raw(uint32_t address) { return bus_read<1>(address); }

// The whole read path reaches memory_io_read, and from there the port, for every such address.
template <int W>
uint32_t psx_read_serial_port(uint32_t address)
{
    if (recording_on<W>()) [[unlikely]]
        return read_recorded<W>(address);
    return memory_io_read_serial_port<W>(psx_phys(address));
}

template uint32_t psx_read_serial_port<1>(uint32_t);
template uint32_t psx_read_serial_port<2>(uint32_t);
template uint32_t psx_read_serial_port<4>(uint32_t);

uint32_t psx_read_word(uint32_t address) { return read_op<4>(address); }
uint32_t psx_read_half(uint32_t address) { return read_op<2>(address); }
uint32_t psx_read_byte(uint32_t address) { return read_op<1>(address); }

void psx_write_word(uint32_t address, uint32_t value) { write_op<4>(address, value); }
void psx_write_half(uint32_t address, uint32_t value) { write_op<2>(address, value); }
void psx_write_byte(uint32_t address, uint32_t value) { write_op<1>(address, value); }

void memory_init(const char* bios_path)
{
    std::memset(g_psx_ram_array, 0, sizeof g_psx_ram_array);
    s_ram_written.note_all();
    std::memset(mem_ctrl, 0, sizeof mem_ctrl);
    std::memset(scratchpad, 0, sizeof scratchpad);
    ram_size_reg = 0;
    i_stat = 0;
    i_mask = 0;
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset();

    std::FILE* file = std::fopen(bios_path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", bios_path);
        std::exit(1);
    }
    const size_t got = std::fread(g_psx_bios_rom, 1, sizeof g_psx_bios_rom, file);
    std::fclose(file);
    if (got < sizeof g_psx_bios_rom) {
        std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path, got, int(kPsxBiosRomSize));
        std::exit(1);
    }
    uint32_t sum = 0;
    for (uint32_t offset = 0; offset < kPsxBiosRomSize; offset += 4)
        sum += platform::le_get_u32(g_psx_bios_rom + offset);
    s_bios_checksum = sum;
}

void memory_set_store_rewrite(const uint32_t* pcs, int count, MemoryStoreRewrite rewrite)
{
    s_rewrite_count = 0;
    for (int i = 0; rewrite != nullptr && pcs != nullptr && i < count && i < kMemoryStoreRewritePcs; ++i)
        s_rewrite_pcs[s_rewrite_count++] = psx_phys(pcs[i]);
    s_rewrite = rewrite;
    memory_set_observer(kBusObserveStoreRewrite, s_rewrite_count > 0);
}

void memory_set_sr_ptr(uint32_t* sr) { sr_ptr = sr != nullptr ? sr : &kNoStatusRegister; }
uint32_t memory_get_sr() { return *sr_ptr; }
uint64_t memory_guest_store_count() { return g_guest_store_count; }
uint8_t* memory_get_scratchpad_ptr() { return scratchpad; }
uint32_t memory_get_bios_checksum() { return s_bios_checksum; }

void memory_clear_low_boot_scratch()
{
    constexpr size_t kLowBootScratchBytes = 16;
    std::memset(g_psx_ram_array, 0, kLowBootScratchBytes);
    memory_ram_written_note(0, kLowBootScratchBytes);
}

void memory_ram_written_note(uint32_t offset, uint32_t len)
{
    s_ram_written.note_range(offset, len);
    dirty_ram_note_range_replaced(offset, len);
}
void memory_ram_written_take(RamWrittenReader reader, uint64_t pages[kPsxRamPageWords])
{
    s_ram_written.take(reader, pages);
}
