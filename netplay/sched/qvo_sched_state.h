// The admission scheduler's module state and the low helpers its files share: the gate cells and
// answers, the clock, the trusted round-trip time and the log.
#pragma once

#include <cstdint>

#include "netplay/sched/qvo_sched_gates.h"

inline constexpr uint32_t kQvoTickMsDefault = 17;
inline constexpr uint32_t kQvoEmaWindowMs = 250;
inline constexpr int kQvoGraceSeats = 8;
inline constexpr int kQvoStallTagChars = 80;

// Everything a session reset zeroes.
struct QvoSchedState {
    QvoSchedHostGates sb;
    char stall_tag[kQvoStallTagChars];
    // The remote tip's arrival.
    uint8_t tip_have_advance;
    uint32_t tip_last_highest;
    uint32_t tip_last_advance_ms;
    uint32_t tip_arrival_ema_ms;
    // Timesync pacing.
    uint32_t ts_tick_ema_ms;
    uint32_t ts_debt_ms, ts_debt_added_ms;
    uint8_t ts_have_wire;
    uint32_t ts_last_wire, ts_last_wire_ms;
    uint32_t ts_stall_until;
    uint8_t ts_stall_logged;
    uint32_t ts_ahead_streak, ts_pegged_streak;
    uint32_t ts_off_until_ms;
    uint32_t ts_mispredict_count, ts_mispredict_age_sum, ts_mispredict_age_max;
    uint32_t ts_note_late_applied, ts_note_late_suppressed_rb, ts_note_late_suppressed_off;
    uint8_t ts_lead_have;
    int32_t ts_lead_min, ts_lead_max;
    int64_t ts_lead_sum;
    uint32_t ts_lead_n;
    // The cushion after an episode.
    uint8_t cushion_rebuild;
    uint32_t cushion_rebuild_since_ms;
    uint32_t absurd_catchup_until_ms;
    // The automatic delay's window.
    uint8_t ad_started;
    uint32_t ad_last_eval_ms;
    uint32_t ad_ticks;
    int64_t ad_lead_sum;
    uint32_t ad_miss;
    uint8_t ad_miss_pending;
    uint32_t ad_miss_t0_ms;
    uint8_t ad_have_miss_wire;
    uint32_t ad_miss_wire;
    uint32_t ad_late_n, ad_late_sum_ms, ad_late_max_ms;
    uint8_t transit_have;
    int32_t transit_x16;
    // The prediction-cap freeze and the adaptive bump.
    uint8_t pcap_frozen;
    uint32_t pcap_window_t0_ms, pcap_freeze_enters_window, pcap_last_enter_ms, adapt_last_bump_ms;
    uint8_t pcap_have_enter;
    // The gap-1 grace shrink.
    uint32_t gap1_expire_invent_streak, gap1_shrink_until_ms;
    // The wait for the wire being admitted.
    uint8_t wait_have;
    uint32_t wait_wire, wait_t0_ms;
    // Admission counters.
    uint32_t admit_invent_gap1, admit_invent_gap2, admit_invent_gap3p, admit_gap1_grace, admit_gap1_case_a,
        admit_gap1_case_b, admit_invent_runway_empty, admit_invent_tip_stale, admit_invent_gap1_legacy,
        admit_cushion_wait, admit_pcap_stalls, admit_pcap_enters;
    uint32_t admit_stats_last_log_ms;
    uint8_t admit_stats_logged;
    // The scorecard.
    uint8_t sc_started;
    uint32_t sc_window_t0_ms, sc_ep0, sc_gap1_0, sc_tip_stale0;
    uint64_t sc_rt0;
    int32_t sc_lead_min, sc_lead_max;
    int64_t sc_lead_sum;
    uint32_t sc_lead_n;
    uint32_t sc_slack_min, sc_slack_max, sc_slack_n;
    uint64_t sc_slack_sum;
    uint32_t sc_miss_at_need;
    uint8_t have_sim;
    uint32_t last_sim;
    uint8_t boot_tip_logged;
    // Once-per-second lines.
    uint8_t second_logged;
    uint32_t second_last_ms;
};

// A grace timer of one seat.
struct QvoGraceSeat {
    uint8_t have;
    uint32_t wire;
    uint32_t t0_ms;
    uint8_t expired;
    uint8_t logged;
    uint32_t tick_ema_ms;
};

inline constexpr int kQvoPacingCounters = 8;

// What outlives a session reset: the grace timers and their give-up counter, the automatic
// delay's agreement streak and last change, and the rate limits of a few lines.
struct QvoSchedKeep {
    QvoGraceSeat grace[kQvoGraceSeats];
    uint32_t grace_expiries;
    uint32_t grace_off_until_ms;
    uint32_t last_invent_log_ms;
    uint32_t invent_burst_n;
    int agree_target;
    uint32_t agree_n;
    uint8_t changed_once;
    uint32_t change_ms;
    uint8_t pacing_logged;
    uint32_t pacing_log_ms;
    uint32_t pacing_prev[kQvoPacingCounters];
    uint8_t cushion_logged;
    uint32_t cushion_log_ms;
    uint8_t hole_logged;
    uint32_t hole_wire, hole_tip, hole_log_ms;
};

extern QvoSchedState g_qs;
extern QvoSchedKeep g_qs_keep;

// The netplay library's monotonic clock in milliseconds (the session's too), for a gate table
// without a clock of its own.
uint64_t qvo_mono_ms();
uint32_t qs_now();
uint32_t qs_rtt();
int qs_delay();
int qs_prediction();
int qs_local_seat();
KNetSession* qs_session();
bool qs_gate(bool (*fn)(void*));
bool qs_timesync_on();
bool qs_timesync_active(uint32_t now);
// The round-trip time the pacing trusts: the measured one, raised to a floor that grows with D.
uint32_t qs_trusted_rtt(uint32_t raw, int delay);
void qs_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
