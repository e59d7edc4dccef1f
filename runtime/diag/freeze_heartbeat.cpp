/*
 * Samples the emulation's counters on a detached thread, passes each sample to the watch, and
 * writes the result out as JSON. Each beat runs in a fixed order: sample, judge, dump if the watch
 * names a wedge, then format the header, the ring and the CPU section into one static buffer and
 * replace the heartbeat file. The main thread talks to the beat through the hold epoch, an atomic
 * counter copied into each sample. A fatal path skips the beat and writes its dump directly, at
 * most once per process.
 */
#include "runtime/diag/freeze_heartbeat.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ctime>
#include <pthread.h>
#include <system_error>
#include <thread>

#include "platform/atomic_file.h"
#include "runtime/core/bail_ledger.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/diag/debug_server.h"
#include "runtime/core/diag_word.h"
#include "runtime/core/fatal_halt.h"
#include "runtime/diag/freeze_internal.h"
#include "runtime/interp/interp_state.h"
#include "runtime/sio/sio_diag.h"
#include "runtime/timers/timers.h"

namespace {

inline constexpr size_t kHeartbeatBytes = 64 * 1024;
inline constexpr size_t kCpuSectionReserve = 64;
inline constexpr size_t kFatalCut = 383;
inline constexpr int kRootCounter1 = 1;
// Two fields of the timer mode word: the clock source in bits 8 and 9, and interrupt-on-target in
// bit 4. A mode of 0x0158 gives source 1 and on-target 1.
inline constexpr uint32_t kClockSourceShift = 8, kClockSourceMask = 3;
inline constexpr uint32_t kIrqOnTargetBit = 1u << 4;

std::atomic<bool> s_started{false};
std::atomic<bool> s_start_called{false};
FreezeWatch make_watch()
{
    FreezeWatch w;
    freeze_watch_reset(w);
    return w;
}
// Reset at static initialisation, so a beat or a fatal dump that comes before
// freeze_heartbeat_start finds an empty, armed watch.
FreezeWatch s_watch = make_watch();
std::atomic<int> s_fatal_dumped{0};
// Odd while a hold is open and even otherwise. The watch also compares it between beats, so a hold
// that began and ended between two samples is still noticed.
std::atomic<uint64_t> s_hold_epoch{0};
int s_hold_depth = 0;  // main thread only
// The beat's text buffer, static to keep 64 KiB off the thread's stack. heartbeat_write takes no
// lock itself; the thread holds s_write_lock around it, so any other caller must not overlap with
// the thread.
char s_text[kHeartbeatBytes];
// A write in progress holds the lock, so the process's exit can wait for it to be renamed into
// place instead of leaving its temporary behind; once stopping is set, no write starts.
std::timed_mutex s_write_lock;
std::atomic<bool> s_stopping{false};
inline constexpr auto kExitWaitForWrite = std::chrono::seconds(1);

// The stop flag is tested with the lock held, so a beat either finishes before the exit handler
// gets the lock or never starts. The sleep lies outside the lock, so an exit need not wait out the
// period.
void heartbeat_thread()
{
    for (;;) {
        {
            const std::lock_guard<std::timed_mutex> writing(s_write_lock);
            if (s_stopping.load())
                return;
            heartbeat_write();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kHeartbeatPeriodMs));
    }
}

// At exit: no further heartbeat, and the one being written (if any) finished first. The wait is
// bounded, so an exit from inside a write (a fatal report) cannot hang on it.
void stop_heartbeat_at_exit()
{
    // The flag must be set before the lock is tried. In the other order the thread could take the
    // lock just after it is released here and begin another write during exit.
    s_stopping = true;
    if (s_write_lock.try_lock_for(kExitWaitForWrite))
        s_write_lock.unlock();
}


// Ends after the value of "fatal" with no comma and the object still open; heartbeat_write
// supplies the comma before "ring" and the closing brace.
void format_heartbeat_header(SafeText& t, const FreezeValues& v)
{
    const HeartbeatSample& s = v.s;
    freeze_format_identity(t, v);
    t.line_i64(2, "post_exception_cooldown", int64_t(v.cooldown_left));
    freeze_format_exceptions(t, v);
    t.line_i64(2, "sio_irq_pending", v.sio_irq_pending);
    t.line_i64(2, "sio_irq_countdown", v.sio_irq_countdown);
    freeze_format_port_and_ram(t, v);
    t.line_u64(2, "t1_count", s.t1_count);
    t.line_u64(2, "t1_target", v.t1_target);
    t.line_hex(2, "t1_mode", v.t1_mode, 4);
    t.line_u64(2, "t1_clock_src", (v.t1_mode >> kClockSourceShift) & kClockSourceMask);
    t.line_u64(2, "t1_irq_on_target", (v.t1_mode & kIrqOnTargetBit) != 0 ? 1 : 0);
    t.line_u64(2, "t1_irq_fired", s.t1_irq_fired);
    uint32_t ra = 0, pc = 0, site_sp = 0, guest_sp = 0, unique = 0;
    uint64_t count = 0;
    psx_bail_ledger_top(&ra, &pc, &site_sp, &guest_sp, &count, &unique);
    t.line_word(2, "bail_top_site_ra", ra);
    t.line_word(2, "bail_top_wild_pc", pc);
    t.line_word(2, "bail_top_site_sp", site_sp);
    t.line_word(2, "bail_top_guest_sp", guest_sp);
    t.line_u64(2, "bail_top_count", count);
    t.line_u64(2, "bail_unique_keys", unique);
    t.line_word(2, "bail_first_site_ra", g_bail_first_site_ra);
    t.line_word(2, "bail_first_wild_pc", g_bail_first_wild_pc);
    t.line_u64(2, "bail_first_frame", g_bail_first_frame);
    t.line_u64(2, "bail_first_in_exc", g_bail_first_in_exc);
    t.line_u64(2, "ra_tw_latched", g_ra_tw_latched);
    t.line_u64(2, "ra_tw_site", g_ra_tw_site);
    t.line_word(2, "ra_tw_pc", g_ra_tw_pc);
    t.line_word(2, "ra_tw_prev_ra", g_ra_tw_prev_ra);
    t.line_u64(2, "ra_tw_frame", g_ra_tw_frame);
    t.line_u64(2, "ra_tw_in_exc", g_ra_tw_in_exc);
    t.line_word(2, "ra_tw_sp", g_ra_tw_sp);
    t.line_u64(2, "vblank_raise_count", g_vblank_raise_count);
    t.line_u64(2, "vblank_deliver_count", g_vblank_deliver_count);
    t.line_u64(2, "vblank_ack_count", g_vblank_ack_count);
    t.line_u64(2, "irq_deliver_count", g_irq_deliver_count);
    freeze_format_server_and_bails(t);
    t.key(2, "fatal");
    // The pointer is copied once, so the null test and the printing use the same value even if
    // another thread sets the reason in between.
    const char* fatal = g_psx_fatal_reason;
    if (fatal == nullptr)
        t.str("null");
    else
        t.ch('"').escaped(fatal, kFatalCut, true).ch('"');
}

}  // namespace

HeartbeatSample freeze_heartbeat_sample() { return freeze_sample_values().s; }

// Collects one beat's values without stopping the main thread, so the fields are read one after
// another and may stem from slightly different moments. The part the watch keeps goes into v.s;
// the rest is only printed.
FreezeValues freeze_sample_values()
{
    FreezeValues v{};
    HeartbeatSample& s = v.s;
    // The cycle count is the sum of two words loaded separately, not as a pair, so it can be
    // slightly off while the guest runs.
    s.cyc = diag_word_load(psx_cycle_count) + diag_word_load(g_psx_cyc_batch);
    s.frame = diag_word_load(s_frame_count);
    s.cur_fn = diag_word_load(g_debug_current_func_addr);
    s.store_pc = diag_word_load(g_debug_last_store_pc);
    psx_get_freeze_diag(&v.total_checks, &v.dispatch_count, &v.in_exception, &v.cooldown_left, &v.exception_entries,
                        &s.exc_re);
    s.in_exc = uint8_t(v.in_exception != 0);
    s.dirty_insns = diag_word_load(g_dirty_ram_insns_run);
    SioFreezeDiag sio{};
    sio_get_freeze_diag(&sio);
    s.sio_stat = sio.stat;
    s.sio_ctrl = sio.ctrl;
    v.sio_irq_pending = sio.countdown_pending;
    v.sio_irq_countdown = sio.countdown;
    v.sio_card_active = sio.card_busy;
    s.mc_max = uint8_t(sio_get_mc_max_state());
    v.tx_writes = sio_get_tx_writes();
    s.i_stat = diag_word_load(i_stat);
    v.i_mask = diag_word_load(i_mask);
    s.wall = int64_t(std::time(nullptr));
    // Deliveries and acknowledgements are summed because the watch only asks whether the value
    // changed: progress in either one counts.
    s.vblank_seen = diag_word_load(g_vblank_deliver_count) + diag_word_load(g_vblank_ack_count);
    // The acquire load pairs with the release increments in the hold functions.
    s.hold_epoch = s_hold_epoch.load(std::memory_order_acquire);
    timers_get_debug(kRootCounter1, &s.t1_count, &v.t1_target, &v.t1_mode, &s.t1_irq_fired);
    v.dirty_blocks = g_dirty_ram_blocks_run;
    v.dirty_insns = s.dirty_insns;
    v.dirty_pump_max_gap = g_dirty_pump_max_gap_insns;
    v.dirty_pump_count = g_dirty_pump_count;
    return v;
}

void heartbeat_write()
{
    const FreezeValues v = freeze_sample_values();
    // The watch stores the sample before it judges, so a dump written below already has this beat
    // as the newest entry of its ring.
    const uint32_t kind = freeze_watch_beat(s_watch, v.s);
    if (kind != kWedgeNone)
        freeze_dump_write(v, kind, s_watch);

    SafeText t(s_text, kHeartbeatBytes);
    format_heartbeat_header(t, v);
    // The header alone has filled the buffer, so its text may be cut. Returning here leaves the
    // previous heartbeat file in place.
    if (t.size() + 1 >= kHeartbeatBytes)
        return;
    t.str(",\n  \"ring\":[\n");
    for (int i = 0; i < s_watch.count; ++i) {
        const size_t before = t.size();
        freeze_format_sample(t, freeze_watch_sample(s_watch, i));
        t.str(i + 1 < s_watch.count ? ",\n" : "\n");
        if (t.size() + kCpuSectionReserve >= kHeartbeatBytes) {
            t.truncate(before);
            break;
        }
    }
    t.str("  ],\n");
    if (kHeartbeatBytes - t.size() >= kCpuSectionReserve)
        hb_format_cpu_scratchpad(t);
    t.str("\n}\n");
    std::string error;
    // The result and the error text are not examined: a failed write costs this beat's file, and
    // the next beat tries again.
    platform::write_file_atomic("psx_freeze_heartbeat.json", t.data(), t.size(), &error);
}

void freeze_heartbeat_start(const char* backend)
{
    // The exchange lets one caller through even if two arrive together. A null or empty name keeps
    // the default one.
    if (s_start_called.exchange(true))
        return;
    if (backend != nullptr && backend[0] != '\0')
        freeze_set_backend(backend);
    // The name, the thread handle and the watch are set before the thread exists, because its
    // first beat starts at once and uses them without a lock. The caller's own handle is recorded,
    // so this must run on the thread whose stack the dumps should walk.
    freeze_dump_set_main_thread(pthread_self());
    freeze_watch_reset(s_watch);
    try {
        std::thread(heartbeat_thread).detach();
        s_started = true;
        // Registered only once the thread has started; if creating it throws, there is no write to
        // wait for at exit.
        std::atexit(stop_heartbeat_at_exit);
    } catch (const std::system_error&) {
        // No thread: the process runs unwatched.
    }
}

// Holds nest (a message box inside a menu, a menu's dialog inside the launcher): only the outermost
// begin and end move the epoch, so it stays odd for the whole of the outer hold.
void freeze_heartbeat_hold_begin()
{
    // With epoch 0, begin, begin, end, end moves it to 1, leaves it there twice, then moves it to
    // 2.
    if (s_hold_depth++ == 0)
        s_hold_epoch.fetch_add(1, std::memory_order_release);
}
void freeze_heartbeat_hold_end()
{
    // An end without a begin is ignored. Counting it would turn the epoch odd with no hold open,
    // and the watch would stop judging.
    if (s_hold_depth > 0 && --s_hold_depth == 0)
        s_hold_epoch.fetch_add(1, std::memory_order_release);
}
// A whole hold at once: the epoch moves and stays even, so the next beat alone sees it.
void freeze_heartbeat_note_waiting() { s_hold_epoch.fetch_add(2, std::memory_order_release); }

// Takes fresh values but does not add them to the ring, so the dump shows the ring as the last
// beat left it. The heartbeat file is not rewritten here.
void freeze_heartbeat_fatal_dump(const char*)
{
    if (s_fatal_dumped.exchange(1) != 0)
        return;
    const FreezeValues v = freeze_sample_values();
    // Disarmed, so the thread's later beats write no wedge dump for the same stall unless a
    // healthy beat or a restarted window arms the watch again.
    s_watch.armed = 0;
    s_watch.last_kind = kWedgeFatal;
    freeze_dump_write(v, kWedgeFatal, s_watch);
}
