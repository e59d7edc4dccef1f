/*
 * Judges a pair of input rows purely from its arguments, keeping no state between calls; only the
 * replacement decision also consults caller-supplied hooks. Small helpers for magnitude, sign,
 * rest and sentinel values feed the exported tests, which in turn feed the classifier and the
 * decision. Both of those rule out release, weak sticks, sentinels and opposed directions before
 * they measure how far the stick moved. In the decision, mode 0 ends in the significance test,
 * while other modes take a stricter analog path. The row order matters: release and press are
 * judged from the first row towards the second.
 */
#include "netplay/knet/knet_input_contract.h"

namespace {

constexpr int32_t kDeadzone = 12;
constexpr int32_t kAnalogDeadzone = 14;
constexpr int32_t kJitterDelta = 3;
constexpr int32_t kSmallDelta = 12;
constexpr int32_t kAnalogMin = 12;
constexpr int32_t kIntentMin = 8;
constexpr int32_t kReserved = 14;
constexpr int32_t kSignFlipMin = 4;
constexpr int32_t kMaxAxisDelta = 40;
constexpr int32_t kDashGate = 56;
constexpr int8_t kSentinelAxis = 85;
// The sentinel exception of the significance test: a held sentinel axis against a near-centred
// other axis is the same input.
constexpr int kSentinelNearAxis = 14;
constexpr int kSentinelNearOther = 25;
// Beyond this magnitude a stick has left rest whatever the deadzone.
constexpr int kRestLimit = 25;

// Works on int, so a stick byte of -128 gives 128 instead of overflowing its own type.
int mag(int v) { return v < 0 ? -v : v; }
int larger(int a, int b) { return a > b ? a : b; }
int smaller(int a, int b) { return a < b ? a : b; }
int max_mag(const KNetInputContractFrame& f) { return larger(mag(f.stick_x), mag(f.stick_y)); }
bool within(const KNetInputContractFrame& f, int zone) { return mag(f.stick_x) <= zone && mag(f.stick_y) <= zone; }
int sign(int v) { return (v > 0) - (v < 0); }

// Both signs match, so a setting of 85 covers 85 and -85. The zero check matters because a centred
// stick would otherwise count as a sentinel when the test is turned off.
bool is_sentinel(int v, int s) { return s != 0 && (v == s || v == -s); }
bool any_sentinel(const KNetInputContractFrame& f, int s) { return is_sentinel(f.stick_x, s) || is_sentinel(f.stick_y, s); }
// One axis is enough and the bound is exclusive: with a minimum of 12, (13, 0) passes and (12, 12)
// does not.
bool analog_magnitude(int x, int y, const KNetInputContractParams& p) { return mag(x) > p.analog_min || mag(y) > p.analog_min; }

// The predicted flag is left out on purpose of the comparison: a confirmed row that matches a
// predicted one in tick, buttons and stick counts as identical.
bool identical(const KNetInputContractFrame& a, const KNetInputContractFrame& b)
{
    return a.tick == b.tick && a.buttons == b.buttons && a.stick_x == b.stick_x && a.stick_y == b.stick_y;
}

// A local stick off rest that falls back to rest, or clearly towards it.
bool stick_released(const KNetInputContractFrame& l, const KNetInputContractFrame& w, const KNetInputContractParams& p)
{
    if (within(l, p.deadzone))
        return false;
    // The second test compares the larger axis of each row and ignores direction. With a deadzone
    // of 12, a fall from 80 to 60 is a release (72 < 80), while 80 to 70 is not (82 > 80).
    return within(w, p.deadzone) || p.deadzone + max_mag(w) < max_mag(l);
}

}  // namespace

// The initialiser is positional, so its values must stay in the struct's field order; two swapped
// int32_t fields would still compile.
void knet_input_contract_params_init_defaults(KNetInputContractParams* params)
{
    if (!params)
        return;
    *params = KNetInputContractParams{kDeadzone,     kAnalogDeadzone, kJitterDelta, kSmallDelta,
                                      kAnalogMin,    kIntentMin,      kReserved,    kSignFlipMin,
                                      kMaxAxisDelta, kDashGate,       kSentinelAxis};
}

bool knet_input_contract_stick_looks_analog(int x, int y, const KNetInputContractParams* params)
{
    if (!params || !analog_magnitude(x, y, *params))
        return false;
    return !is_sentinel(x, params->sentinel_axis) && !is_sentinel(y, params->sentinel_axis);
}

// Tells whether two sticks point the same way. Both must show analog magnitude and hold no
// sentinel, otherwise the answer is false. Signs are compared per axis, and only where both values
// reach intent_min: with 8, x values of 40 and -7 do not conflict, but 40 and -8 do.
bool knet_input_contract_stick_same_analog_intent(int ax, int ay, int bx, int by, const KNetInputContractParams* params)
{
    if (!params)
        return false;
    const KNetInputContractParams& p = *params;
    if (!analog_magnitude(ax, ay, p) || !analog_magnitude(bx, by, p))
        return false;
    const int s = p.sentinel_axis;
    if (is_sentinel(ax, s) || is_sentinel(ay, s) || is_sentinel(bx, s) || is_sentinel(by, s))
        return false;
    if (smaller(mag(ax), mag(bx)) >= p.intent_min && sign(ax) != sign(bx))
        return false;
    return smaller(mag(ay), mag(by)) < p.intent_min || sign(ay) == sign(by);
}

// Finds x values that fall on different sides of the dash gate, or beyond it in opposite
// directions. With a gate of 56, 55 against 56 disagrees and so does 60 against -60, but 40
// against -40 does not. A gate of zero or less, or a centred x on either side, means no
// disagreement.
bool knet_input_contract_stick_dash_gate_disagree_x(int ax, int bx, const KNetInputContractParams* params)
{
    if (!params || params->dash_gate <= 0 || ax == 0 || bx == 0)
        return false;
    const bool a_below = mag(ax) < params->dash_gate;
    const bool b_below = mag(bx) < params->dash_gate;
    if (a_below != b_below)
        return true;
    return !a_below && sign(ax) != sign(bx);
}

// A null argument answers false here, whereas the significance test below treats one as a
// significant difference.
bool knet_input_contract_stick_replace_is_release(const KNetInputContractFrame* local, const KNetInputContractFrame* other,
                                                  const KNetInputContractParams* params)
{
    return local && other && params && stick_released(*local, *other, *params);
}

bool knet_input_contract_correction_is_significant(const KNetInputContractFrame* local,
                                                   const KNetInputContractFrame* other, int analog,
                                                   const KNetInputContractParams* params)
{
    if (!local || !other || !params || local->buttons != other->buttons)
        return true;
    const KNetInputContractFrame& l = *local;
    const KNetInputContractFrame& w = *other;
    const KNetInputContractParams& p = *params;
    const int s = p.sentinel_axis;
    // This exception has to come before the delta tests. A local (0, 85) against (3, 20) is
    // accepted here, although its y difference of 65 would exceed the default max_axis_delta of
    // 40.
    if (analog && s != 0) {
        if (is_sentinel(l.stick_y, s) && !is_sentinel(w.stick_y, s) && mag(l.stick_x) <= kSentinelNearAxis &&
            mag(w.stick_x) <= kSentinelNearAxis && mag(w.stick_y) <= kSentinelNearOther)
            return false;
        if (is_sentinel(l.stick_x, s) && !is_sentinel(w.stick_x, s) && mag(l.stick_y) <= kSentinelNearAxis &&
            mag(w.stick_y) <= kSentinelNearAxis && mag(w.stick_x) <= kSentinelNearOther)
            return false;
    }
    const int f = analog ? p.analog_deadzone : p.deadzone;
    // A local stick at rest makes the correction significant only if the other stick has left
    // rest. The fixed limit takes effect only when the chosen deadzone is larger than 25.
    if (within(l, f))
        return !within(w, f) || !within(w, kRestLimit);
    // Catches small reversals in x that the delta test would absorb: (5, 30) against (-5, 30)
    // differs by only 10, yet both x values exceed 4 with opposite signs.
    if (mag(l.stick_x) > p.sign_flip_min && mag(w.stick_x) > p.sign_flip_min && sign(l.stick_x) != sign(w.stick_x))
        return true;
    const int dx = mag(l.stick_x - w.stick_x);
    const int dy = mag(l.stick_y - w.stick_y);
    if (dx > p.max_axis_delta || dy > p.max_axis_delta)
        return true;
    // With a zone of 12, a change of 12 on the larger axis is absorbed and 13 is significant. A
    // zone of zero makes any stick difference count.
    if (f != 0)
        return larger(dx, dy) > f;
    return l.stick_x != w.stick_x || l.stick_y != w.stick_y;
}

// The first matching class wins, so the order of the tests is part of the result. Null arguments
// are reported as a button difference, the class that also covers rows with unequal buttons.
int knet_input_contract_classify_correction(const KNetInputContractFrame* local, const KNetInputContractFrame* other,
                                            const KNetInputContractParams* params)
{
    if (!local || !other || !params || local->buttons != other->buttons)
        return KNET_CORR_BUTTONS;
    const KNetInputContractFrame& l = *local;
    const KNetInputContractFrame& w = *other;
    const KNetInputContractParams& p = *params;
    if (stick_released(l, w, p))
        return KNET_CORR_RELEASE;
    if (within(l, p.analog_deadzone) && !within(w, p.analog_deadzone))
        return KNET_CORR_PRESS;
    // Deltas are graded only between two analog sticks of the same intent; everything else that is
    // neither release nor press is large, however small the movement.
    if (!analog_magnitude(l.stick_x, l.stick_y, p) || any_sentinel(l, p.sentinel_axis) ||
        any_sentinel(w, p.sentinel_axis) || !analog_magnitude(w.stick_x, w.stick_y, p) ||
        !knet_input_contract_stick_same_analog_intent(l.stick_x, l.stick_y, w.stick_x, w.stick_y, &p))
        return KNET_CORR_LARGE;
    // Graded by the larger axis change. From (40, 0), the defaults give jitter for x = 43, small
    // for 44 to 52 and large for 53. A jitter_delta of zero disables the jitter class.
    const int u = larger(mag(w.stick_x - l.stick_x), mag(w.stick_y - l.stick_y));
    if (p.jitter_delta != 0 && u <= p.jitter_delta)
        return KNET_CORR_JITTER;
    if (u <= p.small_delta && p.jitter_delta < p.small_delta)
        return KNET_CORR_SMALL;
    return KNET_CORR_LARGE;
}

// Returns the reason a wire row may stand in for the local one, or KNET_REPLACE_RESIM. Checks run
// from identical rows through hooks to stick rules, and the first one that settles the matter
// returns.
int knet_input_contract_stick_replace_decide(const KNetInputContractFrame* local, const KNetInputContractFrame* wire,
                                             int mode, const KNetInputContractParams* params,
                                             const KNetInputContractHooks* hooks)
{
    if (!local || !wire || !params)
        return KNET_REPLACE_RESIM;
    const KNetInputContractFrame& l = *local;
    const KNetInputContractFrame& w = *wire;
    const KNetInputContractParams& p = *params;
    const bool same_buttons = l.buttons == w.buttons;
    bool analog_rule = false;
    if (identical(l, w)) {
        // The hook is asked only about predicted rows; if it declines, the row is still reported
        // as identical.
        if (hooks && l.predicted && hooks->identical_row && hooks->identical_row(hooks->user, l.tick, mode, params))
            return KNET_REPLACE_IDENTICAL_HOOKED;
        return KNET_REPLACE_IDENTICAL;
    }
    if (hooks && same_buttons) {
        if (hooks->same_buttons) {
            // A hook that declines does not force a rollback; the stick rules for the current mode
            // still decide.
            if (hooks->same_buttons(hooks->user, l.tick, mode, params))
                return KNET_REPLACE_SAME_BUTTONS;
        } else if (mode != 0) {
            analog_rule = true;
        }
    }
    if (!analog_rule && mode == 0) {
        const bool off_rest = !within(l, p.deadzone);
        if (stick_released(l, w, p))
            return KNET_REPLACE_RESIM;
        // A local stick at rest is passed to the hook as the deadzone value rather than its own
        // small magnitude. A release has already returned, so the hook cannot accept one.
        if (hooks && hooks->digital && hooks->digital(hooks->user, off_rest ? max_mag(l) : p.deadzone, l.stick_y))
            return KNET_REPLACE_DIGITAL;
        return knet_input_contract_correction_is_significant(&l, &w, 0, &p) ? KNET_REPLACE_RESIM
                                                                            : KNET_REPLACE_INSIGNIFICANT;
    }
    if (!same_buttons)
        return KNET_REPLACE_RESIM;
    const int s = p.sentinel_axis;
    // The dash gate is an extra condition that the classifier does not have: x values of 54 and 58
    // differ by only 4, but lie on either side of 56 and so resimulate.
    if (stick_released(l, w, p) || !analog_magnitude(l.stick_x, l.stick_y, p) || any_sentinel(l, s) ||
        any_sentinel(w, s) || !analog_magnitude(w.stick_x, w.stick_y, p) ||
        !knet_input_contract_stick_same_analog_intent(l.stick_x, l.stick_y, w.stick_x, w.stick_y, &p) ||
        knet_input_contract_stick_dash_gate_disagree_x(l.stick_x, w.stick_x, &p))
        return KNET_REPLACE_RESIM;
    const int dx = mag(w.stick_x - l.stick_x);
    const int dy = mag(w.stick_y - l.stick_y);
    const int u = larger(dx, dy);
    // The order gives stick_delta precedence: once it accepts, veto is not asked. A veto does
    // override the promotion, jitter and small-delta results below.
    if (hooks) {
        if (hooks->stick_delta && hooks->stick_delta(hooks->user, dx, dy, p.jitter_delta, l.predicted))
            return KNET_REPLACE_STICK_HOOK;
        if (hooks->veto && hooks->veto(hooks->user))
            return KNET_REPLACE_RESIM;
    }
    // A predicted row never reaches the jitter and small-delta acceptances. Even a change of 2
    // resimulates unless the promote hook agrees, and that hook is asked only up to small_delta.
    if (l.predicted) {
        if (hooks && u <= p.small_delta && hooks->promote && hooks->promote(hooks->user))
            return KNET_REPLACE_PROMOTED;
        return KNET_REPLACE_RESIM;
    }
    if (p.jitter_delta != 0 && u <= p.jitter_delta)
        return KNET_REPLACE_JITTER;
    if (p.jitter_delta < p.small_delta && u <= p.small_delta)
        return KNET_REPLACE_SMALL;
    return KNET_REPLACE_RESIM;
}
