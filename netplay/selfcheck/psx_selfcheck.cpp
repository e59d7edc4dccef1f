// The self-check's settings, start and predicates, and its per-present driver: windows open at a
// fixed interval, the recording stores each frame's pads and digests, every replay compares its
// frames with the pass before, and the third pass gives the window's verdict. Differences between
// the second and the third replay are mismatches and fail the window; those between the first and
// the second are cold mismatches (state the first load had not yet settled) and are only counted.
#include <cstdio>
#include <cstring>

#include "netplay/selfcheck/psx_selfcheck.h"
#include "netplay/selfcheck/psx_selfcheck_state.h"
#include "netplay/state/psx_netplay_bound_machine.h"
#include "platform/env_switch.h"

namespace {

// Time is counted in presents: finish_frame adds one to the boundary per call while the check is
// on. The first window can open once the boundary reaches 900, and an armed snapshot or load gets
// ten more presents before it is given up.
constexpr uint32_t kFirstWindow = 900;
constexpr uint32_t kArmPresents = 10;
constexpr int kCountedPasses = 3;
constexpr uint16_t kReleased = 0xFFFF;
constexpr size_t kPartNames = 96;
constexpr size_t kRestoreText = 160;

// Both limits are inclusive, and the fallback is what a setting reads as when its variable gives
// no number.
struct Range {
    uint32_t fallback, low, high;
};
constexpr Range kInterval{600, 120, 1000000};
// The span is also the limit for indexes into the per-frame arrays rec and r1, so it must not
// exceed kScMaxSpan.
constexpr Range kSpan{32, 4, kScMaxSpan};
constexpr Range kPrime{1, 0, 4};
constexpr Range kMashRate{75, 1, 100};
constexpr uint32_t kDefaultSeed = 12648430;

platform::EnvSwitch s_enable{"PSX_RB_SELFCHECK"}, s_interval{"PSX_RB_SELFCHECK_INTERVAL"},
    s_span{"PSX_RB_SELFCHECK_SPAN"}, s_fault{"PSX_RB_SELFCHECK_FAULT"}, s_prime{"PSX_RB_SELFCHECK_PRIME"},
    s_mash{"PSX_RB_SELFCHECK_MASH"}, s_mash_rate{"PSX_RB_SELFCHECK_MASH_RATE"}, s_mash_seed{"PSX_RB_SELFCHECK_MASH_SEED"};

// An unsigned decimal setting, held to its range.
uint32_t setting(platform::EnvSwitch& variable, const Range& range)
{
    // The value stays in 64 bits until it has been clamped, so a negative or very large number
    // ends at a limit and does not wrap. With kInterval, 50 gives 120, -1 gives 120 and 5000000
    // gives 1000000.
    const int64_t v = variable.number(range.fallback);
    if (v < int64_t(range.low))
        return range.low;
    if (v > int64_t(range.high))
        return range.high;
    return uint32_t(v);
}

ScSettings read_settings()
{
    ScSettings s{};
    s.interval = setting(s_interval, kInterval);
    s.span = setting(s_span, kSpan);
    s.fault = s_fault.number(0) != 0 ? 1 : 0;
    s.prime = setting(s_prime, kPrime);
    s.mash = s_mash.number(0) != 0 ? 1 : 0;
    s.mash_rate = setting(s_mash_rate, kMashRate);
    const int64_t seed = s_mash_seed.number(kDefaultSeed);
    // The seed keeps its low 32 bits, and if those are zero it becomes 1, because shifts and xors
    // alone would leave a zero generator state at zero. A setting of 4294967296 therefore seeds
    // with 1.
    s.mash_seed = uint32_t(seed) != 0 ? uint32_t(seed) : 1;
    return s;
}

// Puts every slot back to no buttons pressed (a set bit means released), centred sticks and
// present 0. A slot still at present 0 when its frame is captured is one the replay leaves alone.
void clear_staged()
{
    for (ScPad& p : g_sc.staged)
        p = ScPad{kReleased, {0x80, 0x80, 0x80, 0x80}, 0, 0};
}

// Asks for the next load. With load_after_present set, psx_selfcheck_poll leaves the load alone
// and psx_selfcheck_flush_load performs it once the phase is armed. The deadline runs from now:
// armed at boundary 932, it expires when the boundary reaches 943.
void arm_load()
{
    psx_selfcheck_set_phase(kScArmedLoad);
    g_sc.load_after_present = 1;
    g_sc.arm_deadline = g_sc.boundary + kArmPresents;
}

// Starts a window by arming only. The snapshot itself waits for a later psx_selfcheck_poll, which
// has the CPU at a point where guest code can be resumed. Overlay loading is frozen from here,
// before the snapshot, so the recording and the replays run under the same freeze.
void open_window()
{
    ++g_sc.window_no;
    clear_staged();
    sc_set_overlay_freeze(1);
    psx_selfcheck_set_phase(kScArmedSnap);
    g_sc.arm_deadline = g_sc.boundary + kArmPresents;
}

bool window_may_open(int flag)
{
    const PsxSelfcheckHost* h = g_sc_host;
    // The boundary is tested with >=, so a window that is due but blocked is tried again at each
    // following present. The host is checked for null before its functions are called.
    return g_sc.boundary >= g_sc.next_window && flag == 0 && h && h->game_started() && !h->display_depth24() &&
           !(g_np_machine && g_np_machine->pending && g_np_machine->pending());
}

bool user_savestate_pending() { return g_np_machine && g_np_machine->pending && g_np_machine->pending(); }

void record_frame()
{
    // The boundary was already advanced for this present, so the first frame after the snapshot
    // has index 0. With the snapshot at boundary 900 and a span of 32, boundaries 901 to 932 fill
    // rec[0] to rec[31].
    const uint32_t i = g_sc.boundary - g_sc.snap_boundary - 1;
    if (i < g_sc.set.span && g_sc.cpu)
        sc_capture(g_sc.cpu, &g_sc.rec[i]);
    // Cleared only after the capture, so the next frame starts with no pads and a slot not noted
    // again is not recorded with old input.
    clear_staged();
    if (i + 1 < g_sc.set.span)
        return;
    // The last frame is in. Pass 0 means no counted replay has begun, and warming is set when
    // priming replays are to run first. With prime 1 the snapshot is loaded four times, once to
    // prime and three times counted; with prime 0, three times.
    g_sc.pass = 0;
    g_sc.prime_left = g_sc.set.prime;
    g_sc.warming = g_sc.set.prime > 0 ? 1 : 0;
    arm_load();
}

void apply_recorded_pads(const ScFrameRecord& rec)
{
    if (!g_sc_host || !g_sc_host->replay_pad)
        return;
    for (int slot = 0; slot < kScPadSlots; ++slot) {
        const ScPad& p = rec.pads[slot];
        if (p.present)
            g_sc_host->replay_pad(slot, p.buttons, p.sticks, p.analog);
    }
}

// Makes this pass the one the next pass is compared with. The registers, cycle counts and pc are
// kept beside the digests for the log lines, which print both sides of a difference.
void keep_as_previous(uint32_t i, const ScFrameRecord& cur)
{
    const CPUState* cpu = g_sc.cpu;
    g_sc.r1[i] = cur;
    std::memcpy(g_sc.r1_gpr[i], cpu->gpr, sizeof g_sc.r1_gpr[i]);
    g_sc.r1_cyc[i] = g_sc_host->cycle_count();
    g_sc.r1_csv[i] = g_sc_host->cycles_since_vblank();
    g_sc.r1_pc[i] = cpu->pc;
}

void log_context(const char* tag, uint32_t i)
{
    sc_log_gpr_diff(tag, g_sc.r1_gpr[i], g_sc.cpu->gpr);
    g_sc_host->log_vblank_irqctx("selfcheck");
}

// Pass 2 against pass 1. Every differing frame is counted, but only the first is logged with its
// registers.
void compare_cold(uint32_t i, const ScFrameRecord& cur)
{
    char parts[kPartNames];
    if (sc_parts_differ(g_sc.r1[i], cur, parts, sizeof parts)) {
        if (g_sc.cold_mismatches++ == 0) {
            g_sc.cold_first_idx = i;
            sc_log("corvane: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", g_sc.window_no, i, parts,
                   g_sc.r1_pc[i], g_sc.cpu->pc);
            char tag[48];
            std::snprintf(tag, sizeof tag, "win#%u cold idx=%u", g_sc.window_no, i);
            log_context(tag, i);
        }
    }
    // Must come last: the comparison and the log above still need pass 1's values in r1[i]. It
    // also runs for equal frames, so that pass 3 finds pass 2 in every entry.
    keep_as_previous(i, cur);
}

// Pass 3 against pass 2. This is the last pass, so r1 is left as it is. Every differing frame gets
// a DIVERGE line, and the first one also gets the register differences and interrupt context.
void compare_warm(uint32_t i, const ScFrameRecord& cur)
{
    char parts[kPartNames];
    const ScFrameRecord& prev = g_sc.r1[i];
    if (!sc_parts_differ(prev, cur, parts, sizeof parts))
        return;
    const bool first = g_sc.mismatches++ == 0;
    if (first)
        g_sc.first_bad_idx = i;
    const uint64_t cyc = g_sc_host->cycle_count();
    const uint32_t csv = g_sc_host->cycles_since_vblank();
    // The cycle difference is subtracted unsigned and printed signed, so a replay that is behind
    // shows a negative number: 1000 now against 1010 before prints d_cyc=-10.
    sc_log("corvane: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
           "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u host_f=%llu "
           "raw_pc=%08x/%08x\n",
           g_sc.window_no, i, parts, prev.core, cur.core, prev.ram, cur.ram, prev.cpu, cur.cpu, prev.clk, cur.clk,
           prev.av, cur.av, prev.cd, cur.cd, prev.sio[3], cur.sio[3], static_cast<unsigned long long>(g_sc.r1_cyc[i]),
           static_cast<unsigned long long>(cyc), static_cast<long long>(cyc - g_sc.r1_cyc[i]), g_sc.r1_csv[i], csv,
           static_cast<unsigned long long>(g_sc_host->host_frame()), g_sc.r1_pc[i], g_sc.cpu->pc);
    if (first) {
        char tag[48];
        std::snprintf(tag, sizeof tag, "win#%u idx=%u", g_sc.window_no, i);
        log_context(tag, i);
    }
}

// Pass 1 against the original recording, which shows whether running from the loaded snapshot
// follows the same course as running on from the point where it was taken. The count covers all
// differing frames; index and part names are kept for the first only, for the verdict line.
void compare_with_recording(uint32_t i, const ScFrameRecord& cur)
{
    char parts[kPartNames];
    if (sc_parts_differ(g_sc.rec[i], cur, parts, sizeof parts) && g_sc.drift++ == 0) {
        g_sc.drift_first_idx = i;
        std::snprintf(g_sc.drift_parts, sizeof g_sc.drift_parts, "%s", parts);
    }
    keep_as_previous(i, cur);
}

void print_verdict()
{
    const ScSettings& s = g_sc.set;
    char restore[kRestoreText];
    if (g_sc.drift)
        std::snprintf(restore, sizeof restore, "restore-drift %u/%u (first idx=%u parts=%s)", g_sc.drift, s.span,
                      g_sc.drift_first_idx, g_sc.drift_parts);
    else
        std::snprintf(restore, sizeof restore, "restore-drift 0/%u", s.span);
    char mash[32] = "";
    if (s.mash)
        std::snprintf(mash, sizeof mash, " mash_edges=%u", g_sc.mash_edges);
    // Any difference fails the window: warm, cold, or a replay that left the recording.
    if (g_sc.mismatches != 0 || g_sc.cold_mismatches != 0 || g_sc.drift != 0) {
        ++g_sc.windows_fail;
        sc_log("corvane: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) "
               "mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)%s\n",
               g_sc.window_no, g_sc.mismatches, s.span, g_sc.first_bad_idx, g_sc.cold_mismatches, s.span,
               g_sc.cold_first_idx, restore, g_sc.windows_pass, g_sc.windows_fail, mash);
    } else {
        ++g_sc.windows_pass;
        sc_log("corvane: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
               "(pass=%u fail=%u)%s\n",
               g_sc.window_no, s.span, s.span, g_sc.cold_mismatches, s.span, restore, g_sc.windows_pass,
               g_sc.windows_fail, mash);
    }
}

// Runs after the last frame of each replay and either arms another load of the same snapshot or
// closes the window with a verdict. Priming replays count down first and leave pass at 0, so the
// next load becomes pass 1.
void end_of_span()
{
    if (g_sc.warming) {
        if (g_sc.prime_left > 0)
            --g_sc.prime_left;
        if (g_sc.prime_left > 0) {
            sc_log("corvane: selfcheck win#%u ambient-prime pass done (%u left)\n", g_sc.window_no, g_sc.prime_left);
        } else {
            sc_log("corvane: selfcheck win#%u ambient-prime done — starting counted resims\n", g_sc.window_no);
            g_sc.warming = 0;
            g_sc.pass = 0;
        }
        arm_load();
        return;
    }
    // The deliberate fault flips one bit of the RAM digest kept from pass 1, in the middle of the
    // span (index 16 of 32), for pass 2 to be compared with. Pass 2 then overwrites the entry, so
    // pass 3 is compared with an unaltered digest.
    if (g_sc.pass == 1 && g_sc.set.fault) {
        const uint32_t mid = g_sc.set.span / 2;
        g_sc.r1[mid].ram ^= 1u;
        sc_log("corvane: selfcheck win#%u fault injected idx=%u\n", g_sc.window_no, mid);
    }
    if (g_sc.pass < kCountedPasses) {
        arm_load();
        return;
    }
    print_verdict();
    sc_end_window();
}

// Handles one replayed frame. The index is replay_idx, which each load sets to 0, because the
// boundary keeps rising through all the replays and cannot say which recorded frame this is.
void replay_frame()
{
    if (user_savestate_pending()) {
        sc_abort_window("user savestate during replay");
        return;
    }
    const uint32_t i = g_sc.replay_idx;
    if (i >= g_sc.set.span || !g_sc.cpu)
        return;
    // The pads are written before the capture, so the digests are taken with the recorded input in
    // the serial port. Priming replays get the same pads but are not compared.
    apply_recorded_pads(g_sc.rec[i]);
    ScFrameRecord cur;
    sc_capture(g_sc.cpu, &cur);
    if (!g_sc.warming) {
        if (g_sc.pass == 1)
            compare_with_recording(i, cur);
        else if (g_sc.pass == 2)
            compare_cold(i, cur);
        else
            compare_warm(i, cur);
    }
    g_sc.replay_idx = i + 1;
    if (g_sc.replay_idx >= g_sc.set.span)
        end_of_span();
}

// Undoes what an open window may hold, the snapshot and the overlay freeze. In phase off,
// finish_frame and poll return at once, so only another psx_selfcheck_init starts the check again.
void off_for_netplay()
{
    sc_log("corvane: selfcheck off (netplay active)\n");
    sc_free_snapshot();
    sc_set_overlay_freeze(0);
    psx_selfcheck_set_phase(kScOff);
}

}  // namespace

// Keeps the pointer, not a copy, so the record must stay alive while the check is in use. Bind it
// before psx_selfcheck_init, which leaves the check off when there is no host.
void psx_selfcheck_bind_host(const PsxSelfcheckHost* host) { g_sc_host = host; }

void psx_selfcheck_reload_env()
{
    for (platform::EnvSwitch* v : {&s_enable, &s_interval, &s_span, &s_fault, &s_prime, &s_mash, &s_mash_rate, &s_mash_seed})
        v->reload();
}

void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc)
{
    // The old snapshot has to be freed before the memset, which wipes the only pointer to it.
    sc_free_snapshot();
    std::memset(&g_sc, 0, sizeof g_sc);
    psx_selfcheck_set_phase(kScOff);
    if (!s_enable.on_nonempty())
        return;
    if (!g_sc_host || !g_sc_host->hle_scheduler_enabled()) {
        sc_log("corvane: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    g_sc.set = read_settings();
    g_sc.cpu = cpu;
    g_sc.bios_checksum = bios_checksum;
    g_sc.entry_pc = entry_pc;
    sc_mash_reset(g_sc.set.mash_seed);
    clear_staged();
    psx_selfcheck_set_phase(kScIdle);
    g_sc.next_window = kFirstWindow;
    if (g_sc_host->force_idle_skip_off())
        sc_log("corvane: selfcheck — idle_skip forced off\n");
    const ScSettings& s = g_sc.set;
    sc_log("corvane: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n", s.interval,
           s.span, s.fault, s.prime, s.mash, s.mash_rate, s.mash_seed);
}

// These four compare phases by numeric order, so adding or moving a phase value changes their
// answers. Presents are deferred from the armed snapshot on, input is locked from the recording
// on, and replay input applies from the armed load on.
int psx_selfcheck_defer_present() { return psx_selfcheck_phase() >= kScArmedSnap ? 1 : 0; }
int psx_selfcheck_resim_active() { return psx_selfcheck_phase() >= kScRecording ? 1 : 0; }
int psx_selfcheck_input_locked() { return psx_selfcheck_phase() >= kScRecording ? 1 : 0; }
int psx_selfcheck_replay_input() { return psx_selfcheck_phase() >= kScArmedLoad ? 1 : 0; }

// Stages a pad for the frame in progress; a later call for the same slot replaces it. The armed
// snapshot phase counts too, because the snapshot may be taken after the pad was noted but before
// the frame ends, and that pad then belongs to recorded frame 0.
void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, int analog)
{
    if ((psx_selfcheck_phase() != kScArmedSnap && psx_selfcheck_phase() != kScRecording) || slot < 0 || slot >= kScPadSlots)
        return;
    g_sc.staged[slot] = ScPad{buttons, {lx, ly, rx, ry}, uint8_t(analog ? 1 : 0), 1};
}

// Moves the window on by one present. Idle may arm a snapshot, recording fills the span and arms a
// load, and replaying compares a frame and at the end of the span arms the next load or gives the
// verdict. The two armed phases only watch their deadline here; poll and flush_load do their work.
void psx_selfcheck_finish_frame(int flag)
{
    if (psx_selfcheck_phase() == kScOff)
        return;
    if (psx_netplay_active()) {
        off_for_netplay();
        return;
    }
    if (psx_selfcheck_phase() == kScReplaying && g_np_machine && g_np_machine->top_level_resume_clear)
        g_np_machine->top_level_resume_clear();
    ++g_sc.boundary;
    switch (psx_selfcheck_phase()) {
    case kScIdle:
        if (window_may_open(flag))
            open_window();
        break;
    case kScArmedSnap:
        // This frame ended without a snapshot, so its pads are not part of the recording.
        clear_staged();
        if (g_sc.boundary > g_sc.arm_deadline)
            sc_abort_window("no BB-edge save opportunity");
        break;
    case kScRecording:
        if (user_savestate_pending())
            sc_abort_window("user savestate during record");
        else
            record_frame();
        break;
    case kScArmedLoad:
        if (g_sc.boundary > g_sc.arm_deadline)
            sc_abort_window("no BB-edge load opportunity");
        break;
    case kScReplaying:
        replay_frame();
        break;
    default:
        break;
    }
}

// Call after finish_frame has armed the load. In the running program a successful load resumes
// guest code and does not come back to the caller.
void psx_selfcheck_flush_load()
{
    if (psx_selfcheck_phase() == kScArmedLoad && g_sc.load_after_present && !psx_netplay_active())
        sc_perform_load("present");
}

void psx_selfcheck_poll(CPUState* cpu, uint32_t hint_pc)
{
    if (psx_selfcheck_phase() == kScOff)
        return;
    // A session started after the self-check: it stops here too, since the frame loop no longer
    // drives it once netplay finishes the frames.
    if (psx_netplay_active()) {
        off_for_netplay();
        return;
    }
    // An attempt that finds no usable resume point leaves the phase armed, so each later poll
    // tries again until finish_frame sees the deadline pass.
    if (psx_selfcheck_phase() == kScArmedSnap)
        sc_take_snapshot(cpu, hint_pc);
    else if (psx_selfcheck_phase() == kScArmedLoad && !g_sc.load_after_present)
        sc_perform_load("poll");
}
