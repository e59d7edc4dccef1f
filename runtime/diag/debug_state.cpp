// The state the debug commands share: the rings the server reserves when it starts, their initial
// ranges, the watches, and the switches read from the environment at start.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"
#include "runtime/core/fntrace.h"
#include "runtime/diag/debug_host_view.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/core/diag_folder.h"

DbgState g_dbg;
DbgPcProbe g_dbg_pc_probe;
DbgCycWatch g_dbg_cyc_watch;
DbgDirtyBreak g_dbg_dirty_break;
uint64_t g_capture_freeze_frame = 0;
DbgDisplaySlot g_dbg_display_ring[kDbgDisplayRing];
bool g_dbg_display_pixels = false;
DbgFingerprint g_dbg_fp_ring[kDbgFingerprints];
uint32_t g_dbg_fp_head = 0;
uint64_t g_dbg_fp_total = 0;

namespace {

// Clears the top three address bits, so the cached and uncached views of one location compare
// equal: 0x80010000 and 0xA0010000 both become 0x00010000.
inline constexpr uint32_t kPhysMask = 0x1FFFFFFF;
inline constexpr int kPcProbeEnvSampleMax = 48;
inline constexpr size_t kPcListMax = 511;
// A longer PSX_READ_WATCH value is not cut but ignored as a whole, which leaves both bounds at 0.
inline constexpr size_t kReadWatchMax = 63;

// The write-trace ranges set at start, as guest RAM offsets [lo, hi).
constexpr DebugRange kInitialWtraceRanges[] = {
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04},   {0xE044, 0xE054},     {0x66940, 0x66954},   {0x1B6810, 0x1B6830},
    {0x7514, 0x7518},     {0x7528, 0x7530},     {0x755A, 0x755C},     {0x7520, 0x7524},     {0x74A4, 0x74A8},
    {0x75C0, 0x75C8},     {0x74B8, 0x74C0},     {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},     {0x66BC0, 0x66BD0},
    {0x97420, 0x97430},   {0xB4E2C, 0xB4E40},   {0xB4E50, 0xB4E68},   {0xB4ECC, 0xB4ED4},   {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};
// The I/O read trace watches the CD-ROM ports and the interrupt controller.
constexpr DebugRange kInitialRtraceRanges[] = {{0x1F801800, 0x1F801804}, {0x1F801070, 0x1F801078}};

// Allocates only while the ring has no storage, so a later call keeps the buffer and just rewinds
// it. Old records stay in memory, but a count of 0 marks them as gone. If calloc fails, storage
// stays null and the next call tries again.
void reserve(DbgRing& ring, size_t entry_size, uint64_t capacity)
{
    if (ring.storage == nullptr) {
        ring.storage = std::calloc(size_t(capacity), entry_size);
        ring.entry_size = entry_size;
        ring.capacity = capacity;
    }
    ring.count = 0;
    ring.head = 0;
}

}  // namespace

// Adds one PC to the probe table, and silently drops a zero, a duplicate or anything beyond
// kDbgPcProbeSlots. n_pcs is both the number of used slots and the index of the next free one.
void pc_probe_add(uint32_t pc)
{
    // Masking comes before the tests, so 0x80000000 counts as zero and two views of one address
    // count as duplicates.
    pc &= kPhysMask;
    if (pc == 0 || g_dbg_pc_probe.n_pcs >= kDbgPcProbeSlots)
        return;
    for (int i = 0; i < g_dbg_pc_probe.n_pcs; ++i)
        if (g_dbg_pc_probe.slots[i].pc == pc)
            return;
    g_dbg_pc_probe.slots[g_dbg_pc_probe.n_pcs++].pc = pc;
}

// PSX_PC_PROBE: PCs separated by commas, spaces, tabs or newlines, each with base prefixes.
void pc_probe_parse_list(const char* text)
{
    // strtok_r writes terminators into the text it splits, so it works on a copy, which holds at
    // most 511 characters.
    char list[kPcListMax + 1];
    std::snprintf(list, sizeof list, "%s", text);
    char* save = nullptr;
    // Base 0 reads 0x as hexadecimal, a leading 0 as octal and the rest as decimal. A token that
    // is no number yields 0, which pc_probe_add drops.
    for (char* tok = strtok_r(list, ", \t\n", &save); tok != nullptr; tok = strtok_r(nullptr, ", \t\n", &save))
        pc_probe_add(uint32_t(std::strtoul(tok, nullptr, 0)));
}

// Unlike reserve, this also zeroes the records, over the full capacity. The storage itself is
// kept, and a ring that was never reserved is left with null storage.
void dbg_ring_clear(DbgRing& ring)
{
    ring.count = 0;
    ring.head = 0;
    if (ring.storage != nullptr)
        std::memset(ring.storage, 0, size_t(ring.capacity) * ring.entry_size);
}

// The switches of a start: the recorded frame and read watch, and the PC probe list.
void dbg_state_start_env()
{
    static platform::EnvSwitch s_record_frame("PSX_RECORD_FRAME");
    static platform::EnvSwitch s_read_watch("PSX_READ_WATCH");
    static platform::EnvSwitch s_pc_probe("PSX_PC_PROBE");
    static platform::EnvSwitch s_fntrace_arm("PSX_FNTRACE_ARM");
    static platform::EnvSwitch s_fn_filter("PSX_FN_FILTER");
    // Stays -1 when PSX_RECORD_FRAME is not set, and is then passed on with the read range.
    int64_t frame = -1;
    if (s_record_frame.is_set())
        frame = int64_t(std::strtoll(s_record_frame.text().c_str(), nullptr, 0));
    uint32_t lo = 0, hi = 0;
    if (s_read_watch.is_set() && s_read_watch.text().size() <= kReadWatchMax) {
        char* end = nullptr;
        lo = uint32_t(std::strtoul(s_read_watch.text().c_str(), &end, 0));
        // The upper bound is read only when a comma directly follows the first number.
        // "0x1000,0x1010" gives 0x1000 and 0x1010, while "0x1000" alone leaves hi at 0.
        if (end != nullptr && *end == ',')
            hi = uint32_t(std::strtoul(end + 1, nullptr, 0));
    }
    // Either switch is enough to get here, so a recorded frame without a watch passes the empty
    // range 0, 0.
    if (s_record_frame.is_set() || s_read_watch.is_set())
        debug_server_set_ram_read_range(lo, hi, frame);
    // An empty or reversed range does not turn the watch on.
    if (lo < hi)
        debug_server_set_ram_read_watch(1);
    if (s_pc_probe.on_nonempty()) {
        // Starts from an empty table, so the PCs of an earlier start do not mix with this list.
        g_dbg_pc_probe = {};
        g_dbg_pc_probe.sample_max = kPcProbeEnvSampleMax;
        pc_probe_parse_list(s_pc_probe.text().c_str());
        // A list without a usable PC leaves the probe unarmed.
        if (g_dbg_pc_probe.n_pcs > 0) {
            g_dbg_pc_probe.armed = 1;
            std::fprintf(stdout, "corvane: pc_probe armed (%d pcs)\n", g_dbg_pc_probe.n_pcs);
        }
    }
    if (s_fntrace_arm.is_set())
        fntrace_arm_from_env("PSX_FNTRACE_ARM");
    if (s_fn_filter.is_set()) {
        const char* text = s_fn_filter.text().c_str();
        char* end = nullptr;
        // Takes two numbers with one of : ; , - between them, as in "0x1000 - 0x2000". The loop
        // below skips blanks before the separator, and strtoul itself skips those after it.
        const uint32_t flo = uint32_t(std::strtoul(text, &end, 0));
        while (end != nullptr && (*end == ' ' || *end == '\t'))
            ++end;
        // strchr also matches the terminating zero of its set, so the end of the text needs its
        // own test; without it, end + 1 would point past the string.
        if (end != nullptr && std::strchr(":;,-", *end) != nullptr && *end != '\0') {
            const uint32_t fhi = uint32_t(std::strtoul(end + 1, nullptr, 0));
            // An empty or reversed range changes nothing, so the filter fields keep the values
            // they had.
            if (flo < fhi) {
                g_dbg.fn_filter_lo = flo;
                g_dbg.fn_filter_hi = fhi;
                g_dbg.fn_active = 1;
            }
        }
    }
}

// May run again on a restart: buffers are allocated once, while counts, ranges and watches return
// to their initial state. debug_server_init_with calls dbg_state_start_env first, so the function
// filter and PC probe set there must not be reset here.
void dbg_state_init()
{
    if (g_dbg.frame_history == nullptr)
        g_dbg.frame_history = static_cast<DbgFrameRecord*>(std::calloc(kDbgFrameHistory, sizeof(DbgFrameRecord)));
    g_dbg.history_count = 0;
    reserve(g_dbg.wtrace, sizeof(DbgWriteRecord), kDbgWtraceCap);
    reserve(g_dbg.wtrace_boot, sizeof(DbgWriteRecord), kDbgWtraceCap);
    reserve(g_dbg.wtrace_all, sizeof(DbgWriteAllRecord), kDbgWtraceAllCap);
    reserve(g_dbg.wtrace_trans, sizeof(DbgWriteTransRecord), kDbgWtraceTransCap);
    reserve(g_dbg.fn_entry, sizeof(DbgFnRecord), kDbgFnRingCap);
    reserve(g_dbg.fn_exit, sizeof(DbgFnExitRecord), kDbgFnRingCap);
    reserve(g_dbg.call_focus, sizeof(DbgCallFocusRecord), kDbgCallFocusCap);
    reserve(g_dbg.card_mgr, sizeof(DbgCardMgrRecord), kDbgCardMgrCap);
    reserve(g_dbg.thread_trace, sizeof(DbgThreadRecord), kDbgThreadTraceCap);
    reserve(g_dbg.restore_trace, sizeof(DbgRestoreRecord), kDbgRestoreTraceCap);
    reserve(g_dbg.sio_ctrl_reg, sizeof(DbgSioCtrlRecord), kDbgSioCtrlRegCap);
    reserve(g_dbg.evcb, sizeof(DbgEvcbSnapshot), kDbgEvcbRingCap);
    reserve(g_dbg.mmio, sizeof(DbgMmioRecord), kDbgMmioTraceCap);
    reserve(g_dbg.gp1, sizeof(DbgMmioRecord), kDbgGp1TraceCap);
    reserve(g_dbg.mmio_r, sizeof(DbgMmioRecord), kDbgMmioRtraceCap);
    reserve(g_dbg.sreg, sizeof(DbgSregRecord), kDbgSregTraceCap);
    reserve(g_dbg.probe, sizeof(DbgProbeRecord), kDbgProbeTraceCap);
    g_dbg.wtrace_boot_stored = 0;
    // Zeroed before the copy, so a restart rewrites the same 22 entries instead of appending to
    // them. wtrace_ranges must have room for the whole initial list.
    g_dbg.wtrace_range_count = 0;
    for (const DebugRange& r : kInitialWtraceRanges)
        g_dbg.wtrace_ranges[g_dbg.wtrace_range_count++] = r;
    g_dbg.wtrace_boot_range_count = 1;
    g_dbg.wtrace_trans_range_count = 1;
    g_dbg.rtrace_range_count = 0;
    for (const DebugRange& r : kInitialRtraceRanges)
        g_dbg.rtrace_ranges[g_dbg.rtrace_range_count++] = r;
    std::memset(g_dbg.watch_addr, 0, sizeof g_dbg.watch_addr);
    std::memset(g_dbg.watch_enabled, 0, sizeof g_dbg.watch_enabled);
    std::memset(g_dbg.snapshot_addr, 0, sizeof g_dbg.snapshot_addr);
    std::memset(g_dbg.snapshot_active, 0, sizeof g_dbg.snapshot_active);
}

// On failure the error reply for this id has already been made, so the caller should just return.
// On success out holds a terminated path of at most cap - 1 characters.
bool dbg_output_path(int id, const char* name, char* out, size_t cap)
{
    std::filesystem::path path;
    std::string error;
    if (!diag_folder_file(name, &path, &error)) {
        dbg_reply_error(id, "path must be a plain file name");
        return false;
    }
    std::snprintf(out, cap, "%s", path.c_str());
    return true;
}

namespace {

// Borrowed, not owned: the setter stores the bare pointer, so the view must outlive its use here.
// Null until one is set.
const DebugHostView* s_host_view = nullptr;

}  // namespace

void debug_server_set_host_view(const DebugHostView* view) { s_host_view = view; }

const DebugHostView* debug_server_host_view() { return s_host_view; }
