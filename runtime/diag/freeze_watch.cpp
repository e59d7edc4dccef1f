/*
 * Decides from a ring of samples whether the emulation has stopped making progress. Each beat
 * stores its sample, updates the length of the current unbroken window and, once that is long
 * enough, compares the newest sample with one a fixed distance back. A wedge is reported once and
 * then kept quiet until a healthy verdict or a restarted window arms the watch again. The watch
 * has no lock of its own, so its callers must not overlap.
 */
#include "runtime/diag/freeze_watch.h"

#include <cstring>

namespace {

// Blocked exception re-entries per frame; only a rate above this counts as a storm.
inline constexpr uint64_t kStormRate = 20000;
// The fewest frames that must pass between the two compared samples.
inline constexpr uint64_t kHealthyFrames = 10;

}  // namespace

const char* freeze_wedge_kind_name(uint32_t kind)
{
    switch (kind) {
    case kWedgeHardFreeze: return "hard_freeze";
    case kWedgeReentryStorm: return "reentry_storm";
    case kWedgeSlowFrames: return "slow_frames";
    case kWedgeFatal: return "fatal";
    case kWedgeSpinFreeze: return "spin_freeze";
    default: return "unknown";
    }
}

// Compares an older sample o with a newer one n; the first matching test names the wedge. The
// zero-frame test must precede the division by df. The storm test precedes the slow one, so a
// storm that also slows the frames is called a storm: 2 frames with 50000 re-entries give 25000
// per frame, above 20000.
uint32_t freeze_classify(const HeartbeatSample& o, const HeartbeatSample& n)
{
    if (n.frame < o.frame)
        return kWedgeHardFreeze;
    const uint64_t df = n.frame - o.frame;
    // Frames may still be counted while the guest repeats itself, so this asks whether function,
    // store address, interpreted instructions and vblank handling all stood still.
    const bool spinning = n.cur_fn == o.cur_fn && n.store_pc == o.store_pc && n.dirty_insns == o.dirty_insns &&
                          n.vblank_seen == o.vblank_seen;
    if (df == 0)
        return kWedgeHardFreeze;
    if (n.exc_re >= o.exc_re && (n.exc_re - o.exc_re) / df > kStormRate)
        return kWedgeReentryStorm;
    if (df < kHealthyFrames)
        return kWedgeSlowFrames;
    return spinning ? kWedgeSpinFreeze : kWedgeNone;
}

void freeze_watch_reset(FreezeWatch& w) { std::memset(&w, 0, sizeof w), w.armed = 1; }

// Index 0 is the oldest sample; i must be from 0 to count - 1. Until the ring is full the oldest
// lies in slot 0, afterwards in the slot head will overwrite next. With 64 slots and head 5, index
// 0 is slot 5 and index 63 is slot 4.
const HeartbeatSample& freeze_watch_sample(const FreezeWatch& w, int i)
{
    const int first = w.count < kHeartbeatRingSize ? 0 : w.head;
    return w.ring[(first + i) % kHeartbeatRingSize];
}

uint32_t freeze_watch_beat(FreezeWatch& w, const HeartbeatSample& s)
{
    // Adding the ring size before subtracting keeps the index from going negative when head is 0.
    const HeartbeatSample* prev = w.count > 0 ? &w.ring[(w.head + kHeartbeatRingSize - 1) % kHeartbeatRingSize] : nullptr;
    const bool went_back = prev != nullptr && s.frame < prev->frame;
    // A menu that holds the guest still (now, or since the last beat) is no stall either.
    const bool held = (s.hold_epoch & 1) != 0 || (prev != nullptr && s.hold_epoch != prev->hold_epoch);
    w.ring[w.head] = s;
    w.head = (w.head + 1) % kHeartbeatRingSize;
    if (w.count < kHeartbeatRingSize)
        ++w.count;
    // A counter that went back (a savestate load, a self-check restore) is not a freeze: the window
    // starts again from this sample. A hold starts it after the hold.
    if (held)
        w.window = 0;
    else
        w.window = went_back ? 1 : (w.window < kHeartbeatWarmup ? w.window + 1 : w.window);
    // Also arms the watch, so a stall after a hold or a savestate load is reported anew.
    if (w.window < kHeartbeatWarmup) {
        w.armed = 1;
        return kWedgeNone;
    }
    // head has already moved on, so the newest sample is at head - 1. With 64 slots, a window of
    // 19 and head 30, this picks slot 10 against the newest in slot 29.
    const HeartbeatSample& o = w.ring[(w.head + kHeartbeatRingSize - 1 - kHeartbeatWindow) % kHeartbeatRingSize];
    const uint32_t kind = freeze_classify(o, s);
    if (kind == kWedgeNone) {
        w.armed = 1;
        return kWedgeNone;
    }
    if (!w.armed)
        return kWedgeNone;
    w.armed = 0;
    w.last_kind = kind;
    return kind;
}

// Writes one object without a trailing comma or newline; the caller adds the separator.
void freeze_format_sample(SafeText& t, const HeartbeatSample& s)
{
    t.str("    {\"wall\":").i64(s.wall).str(",\"frame\":").u64(s.frame).str(",\"cyc\":").u64(s.cyc);
    t.str(",\"exc_re\":").u64(s.exc_re).str(",\"dirty_insns\":").u64(s.dirty_insns);
    t.str(",\"cur_fn\":").qword32(s.cur_fn).str(",\"store_pc\":").qword32(s.store_pc).str(",\"i_stat\":").qword32(s.i_stat);
    t.str(",\"sio_stat\":\"0x").hex(s.sio_stat, 4).str("\",\"sio_ctrl\":\"0x").hex(s.sio_ctrl, 4);
    t.str("\",\"in_exc\":").u64(s.in_exc).str(",\"mc_max\":").u64(s.mc_max).str(",\"t1_count\":").u64(s.t1_count);
    t.str(",\"t1_irq_fired\":").u64(s.t1_irq_fired).str(",\"tcp_ms\":").u64(s.tcp_ms).ch('}');
}
