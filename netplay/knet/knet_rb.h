// KNetRb: the rollback coordinator, the netplay library's record of one rollback episode at a
// time: the tick that diverged, the snapshot it loads, the tick it replays to, the corrected seat
// and the sealed input rows every peer replays with. It is passive: the runtime's rollback host
// drives every transition and does the messaging; the coordinator only calls its get-input-row
// callback while sealing. Main thread only.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_input_contract.h"
#include "netplay/knet/knet_input_row.h"

struct KNetRb;

inline constexpr uint32_t kKNetRbSeats = 8;
inline constexpr uint32_t kKNetRbSealWindowMax = 128;
// Peer-row authority is tracked for this many rows of a seal.
inline constexpr uint32_t kKNetRbTrackedRows = 64;

enum KNetRbPhase : uint32_t {
    KNET_RB_LIVE = 0,
    KNET_RB_SEAL = 1,
    KNET_RB_BASELINE = 2,
    KNET_RB_REPLAY = 3,
    KNET_RB_VERIFY = 4,
    KNET_RB_TIP_HOLD = 5,
    KNET_RB_COMMIT = 6,
    KNET_RB_ABORT = 7,
};

// Episode flag bits.
inline constexpr uint8_t kKNetRbLightTip = 0x01;

struct KNetRbConfig {
    uint32_t local_slot;
    int32_t delay;
    uint32_t seal_window;  // 0 or above 128: 128
    uint32_t players;      // 0: 2, above 8: 8
    uint32_t tip_runway;   // above 32: 32
    int32_t tip_seal_slack;
    uint32_t light_tip_max_depth;  // 0: 16, above 32: 32
};

// Fourteen slots; the first is the user data passed to every callback. Load state, advance and get
// input row are required; only get input row is called by the coordinator itself. Slots 7 to 13
// are the hook table of the correction decision.
struct KNetRbHostCallbacks {
    void* user;
    int (*save_state)(void* user, uint32_t tick);
    int (*load_state)(void* user, uint32_t tick);
    int (*advance_sim)(void* user);
    uint32_t (*state_digest)(void* user);
    bool (*hash_confirm_through)(void* user, uint32_t tick);
    bool (*get_input_row)(void* user, int seat, uint32_t tick, QvoInputRow* out);
    void* hooks_user;
    bool (*identical_row)(void* user, uint32_t tick, int mode, const KNetInputContractParams* params);
    bool (*same_buttons)(void* user, uint32_t tick, int mode, const KNetInputContractParams* params);
    bool (*stick_delta)(void* user, int dx, int dy, int jitter_delta, uint8_t local_predicted);
    bool (*veto)(void* user);
    bool (*promote)(void* user);
    bool (*digital)(void* user, int magnitude, int local_y);
};

struct KNetRbEpisodeEvent {
    uint32_t epoch_id;
    uint32_t mismatch_tick;
    uint32_t load_tick;
    uint32_t target_tick;
    int32_t corrected_slot;
    uint8_t local_begin;
    uint8_t from_peer_notify;
    uint8_t corr_flags;
};

KNetRb* knet_rb_create(const KNetRbConfig* config, const KNetRbHostCallbacks* callbacks);
void knet_rb_destroy(KNetRb* rb);
void knet_rb_session_reset(KNetRb* rb);

uint32_t knet_rb_get_phase(const KNetRb* rb);
uint32_t knet_rb_get_epoch_id(const KNetRb* rb);
uint32_t knet_rb_get_mismatch_tick(const KNetRb* rb);
uint32_t knet_rb_get_load_tick(const KNetRb* rb);
uint32_t knet_rb_get_target_tick(const KNetRb* rb);
int32_t knet_rb_get_corrected_slot(const KNetRb* rb);
bool knet_rb_is_from_peer_notify(const KNetRb* rb);
uint8_t knet_rb_get_corr_flags(const KNetRb* rb);
bool knet_rb_recommend_light_tip(const KNetRb* rb);
uint32_t knet_rb_get_tip_runway(const KNetRb* rb);
int32_t knet_rb_get_tip_seal_slack(const KNetRb* rb);
uint32_t knet_rb_get_light_tip_max_depth(const KNetRb* rb);
uint32_t knet_rb_get_seal_window(const KNetRb* rb);
uint32_t knet_rb_get_players(const KNetRb* rb);
bool knet_rb_inputs_sealed(const KNetRb* rb);
uint32_t knet_rb_get_seal_span(const KNetRb* rb);
uint32_t knet_rb_get_seal_base_tick(const KNetRb* rb);
uint32_t knet_rb_resolved_through(const KNetRb* rb);

bool knet_rb_is_active(const KNetRb* rb);
bool knet_rb_is_resimulating(const KNetRb* rb);
bool knet_rb_is_tip_holding(const KNetRb* rb);
// Phases 6 and 7 raise the resolved-through tick to the target.
void knet_rb_set_phase(KNetRb* rb, uint32_t phase);

void knet_rb_begin_episode(KNetRb* rb, const KNetRbEpisodeEvent* event);
uint32_t knet_rb_suggest_target(const KNetRb* rb, uint32_t mismatch, uint32_t live);
bool knet_rb_is_light_tip_candidate_ex(uint32_t load, uint32_t target, uint32_t floor, uint32_t max_depth);
bool knet_rb_is_light_tip_candidate(uint32_t load, uint32_t target, uint32_t floor);

// Seals the rows of ticks from..to (at most the seal window); the new target tick.
uint32_t knet_rb_seal_inputs(KNetRb* rb, uint32_t from, uint32_t to);
bool knet_rb_can_extend_target(const KNetRb* rb, uint32_t tick);
bool knet_rb_extend_target(KNetRb* rb, uint32_t tick);
bool knet_rb_resign_slot_range(KNetRb* rb, int seat, uint32_t from, uint32_t to);
bool knet_rb_tick_in_sealed_span(const KNetRb* rb, uint32_t tick);
bool knet_rb_get_sealed_frame(const KNetRb* rb, int seat, uint32_t tick, QvoInputRow* out);
bool knet_rb_seat_row_authoritative(const KNetRb* rb, int seat, uint32_t tick);
bool knet_rb_apply_peer_seal_rows(KNetRb* rb, uint32_t epoch, uint32_t base, uint32_t target, int seat,
                                  uint32_t start_row, const QvoInputRow* rows, uint32_t count);
bool knet_rb_peer_seal_rows_complete(const KNetRb* rb, int seat);
bool knet_rb_all_peer_seal_rows_complete(const KNetRb* rb);
bool knet_rb_export_seal_rows_chunk(const KNetRb* rb, int seat, uint32_t start_row, uint32_t max, QvoInputRow* out,
                                    uint32_t* count);

void knet_rb_set_peer_convergence(KNetRb* rb, uint32_t tick);
void knet_rb_demote_resolved_through(KNetRb* rb, uint32_t tick);
bool knet_rb_enter_tip_hold(KNetRb* rb);
void knet_rb_on_post_diverge(KNetRb* rb);
void knet_rb_on_post_match(KNetRb* rb);
void knet_rb_commit_promote_sealed(KNetRb* rb);

// The correction decision with the default thresholds and the callback table's hooks.
int knet_rb_decide_stick_replace(const KNetRb* rb, const QvoInputRow* local, const QvoInputRow* wire, int completed);

void knet_rb_enqueue_event(KNetRb* rb, const KNetRbEpisodeEvent* event);
bool knet_rb_drain_next_event(KNetRb* rb, KNetRbEpisodeEvent* out);
bool knet_rb_has_pending_events(const KNetRb* rb);
