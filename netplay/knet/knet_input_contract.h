// Remote-input correction rules: when a peer's confirmed row for a tick differs from the row the
// local side simulated, these pure functions decide whether the difference is worth a rollback or
// the confirmed row may simply replace the local one. Identical rows never cost a rollback, button
// differences do, and stick differences are judged by deadzones, magnitudes and signs so that stick
// jitter is absorbed.
#pragma once

#include <cstdint>

// The part of an input row the rules compare: the stick bytes are signed offsets from the centre.
struct KNetInputContractFrame {
    uint32_t tick;
    uint16_t buttons;  // active low
    int8_t stick_x;
    int8_t stick_y;
    uint8_t predicted;
};

struct KNetInputContractParams {
    int32_t deadzone;
    int32_t analog_deadzone;
    int32_t jitter_delta;
    int32_t small_delta;
    int32_t analog_min;
    int32_t intent_min;
    int32_t reserved;
    int32_t sign_flip_min;
    int32_t max_axis_delta;
    int32_t dash_gate;
    int8_t sentinel_axis;  // 0 turns the sentinel test off
};

// Optional hooks of the replacement decision; each may be null.
struct KNetInputContractHooks {
    void* user;
    bool (*identical_row)(void* user, uint32_t tick, int mode, const KNetInputContractParams* params);
    bool (*same_buttons)(void* user, uint32_t tick, int mode, const KNetInputContractParams* params);
    bool (*stick_delta)(void* user, int dx, int dy, int jitter_delta, uint8_t local_predicted);
    bool (*veto)(void* user);
    bool (*promote)(void* user);
    bool (*digital)(void* user, int magnitude, int local_y);
};

// Results of the replacement decision: 0 resimulates; above 1 the wire row may replace the local
// row without a rollback.
enum KNetStickReplace : int {
    KNET_REPLACE_RESIM = 0,
    KNET_REPLACE_IDENTICAL_HOOKED = 1,
    KNET_REPLACE_IDENTICAL = 2,
    KNET_REPLACE_SAME_BUTTONS = 3,
    KNET_REPLACE_STICK_HOOK = 4,
    KNET_REPLACE_JITTER = 5,
    KNET_REPLACE_SMALL = 6,
    KNET_REPLACE_PROMOTED = 7,
    KNET_REPLACE_DIGITAL = 8,
    KNET_REPLACE_INSIGNIFICANT = 9,
};

// Classes of a correction.
enum KNetCorrectionClass : int {
    KNET_CORR_BUTTONS = 0,
    KNET_CORR_RELEASE = 1,
    KNET_CORR_PRESS = 2,
    KNET_CORR_JITTER = 3,
    KNET_CORR_SMALL = 4,
    KNET_CORR_LARGE = 5,
};

void knet_input_contract_params_init_defaults(KNetInputContractParams* params);
bool knet_input_contract_stick_looks_analog(int x, int y, const KNetInputContractParams* params);
bool knet_input_contract_stick_same_analog_intent(int ax, int ay, int bx, int by, const KNetInputContractParams* params);
bool knet_input_contract_stick_dash_gate_disagree_x(int ax, int bx, const KNetInputContractParams* params);
bool knet_input_contract_stick_replace_is_release(const KNetInputContractFrame* local, const KNetInputContractFrame* other,
                                                  const KNetInputContractParams* params);
bool knet_input_contract_correction_is_significant(const KNetInputContractFrame* local,
                                                   const KNetInputContractFrame* other, int analog,
                                                   const KNetInputContractParams* params);
int knet_input_contract_classify_correction(const KNetInputContractFrame* local, const KNetInputContractFrame* other,
                                            const KNetInputContractParams* params);
int knet_input_contract_stick_replace_decide(const KNetInputContractFrame* local, const KNetInputContractFrame* wire,
                                             int mode, const KNetInputContractParams* params,
                                             const KNetInputContractHooks* hooks);
