// Widescreen projection controls, far-depth suppression, dome expansion and the dome probe.
#include "runtime/gte/gte_widescreen.h"

#include <numeric>

#include "runtime/gte/gte_timeline_state.h"
#include "runtime/gte/gte_ws_hooks.h"

namespace Corvane::GTE {

int32_t s_ws_xnum = 1, s_ws_xden = 1;
int s_ws_dome_on = 0;
int s_dome_probe_on = 0;

namespace {

constexpr uint32_t kSiteMask = 0x1FFFFFFFu;
constexpr uint32_t kReturnToCall = 8;  // a return address points past the call and its delay slot
// Lies above any 16-bit depth, so the first sample becomes the minimum.
constexpr int32_t kSzMinUnset = 0x7FFFFFFF;

int s_ws_suppress = 0;
int32_t s_ws_far_threshold = kDefaultFarThreshold;
int32_t s_ws_dome_num = 1, s_ws_dome_den = 1;

int32_t s_ws_sz_min = kSzMinUnset;
int32_t s_ws_sz_max = 0;
int32_t s_ws_sz_n = 0;
int32_t s_ws_sz_far = 0;

uint32_t s_ws_dome_call_sites[kMaxDomeSites];
int s_ws_dome_call_sites_n = 0;

struct DomeProbeSlot {
    uint32_t site;
    uint32_t count;
    int32_t largest_sz3;
};

int32_t s_dome_probe_thr = kDefaultDomeProbeThreshold;
DomeProbeSlot s_dome_probe[kDomeProbeSlots];

// Multiplies in 64 bits before the single division, so precision is lost once and the quotient
// truncates toward zero: with 3/4, 10 becomes 7 and -10 becomes -7.
int64_t scale(int64_t p, int32_t num, int32_t den) { return p * num / den; }

void depth_sample(uint16_t sz3)
{
    if (s_gte_replay_sandbox)
        return;
    if (sz3 < s_ws_sz_min)
        s_ws_sz_min = sz3;
    if (sz3 > s_ws_sz_max)
        s_ws_sz_max = sz3;
    ++s_ws_sz_n;
}

void count_far()
{
    if (!s_gte_replay_sandbox)
        ++s_ws_sz_far;
}

bool at_dome_site()
{
    // The mask drops the segment bits, so a return address of 0x80012348 gives 0x00012340, the
    // form in which the sites are stored.
    const uint32_t call = (s_gte_caller_ra - kReturnToCall) & kSiteMask;
    for (int i = 0; i < s_ws_dome_call_sites_n; ++i)
        if (s_ws_dome_call_sites[i] == call)
            return true;
    return false;
}

// Finds the caller's slot or takes the first unused one, which a count of 0 marks. Once all slots
// are taken, further callers are dropped. Sites are kept as unmasked return addresses, unlike the
// dome sites.
void probe_record(uint16_t sz3)
{
    DomeProbeSlot* chosen = nullptr;
    for (DomeProbeSlot& slot : s_dome_probe)
        if (slot.count != 0 && slot.site == s_gte_caller_ra) {
            chosen = &slot;
            break;
        }
    if (!chosen)
        for (DomeProbeSlot& slot : s_dome_probe)
            if (slot.count == 0) {
                chosen = &slot;
                break;
            }
    if (!chosen)
        return;
    chosen->site = s_gte_caller_ra;
    ++chosen->count;
    if (sz3 > chosen->largest_sz3)
        chosen->largest_sz3 = sz3;
}

int64_t dome_expand(int64_t p, uint16_t sz3)
{
    if (!s_ws_dome_on || s_ws_dome_num == s_ws_dome_den || g_gte_ws_hooks.present_native_43())
        return p;
    depth_sample(sz3);
    if (sz3 < s_ws_far_threshold)
        return p;
    count_far();
    return scale(p, s_ws_dome_num, s_ws_dome_den);
}

}  // namespace

// Without widening, or at a dome site, dome expansion alone may change P. Otherwise P is widened,
// except that suppression leaves vertices at or beyond the far threshold to dome expansion or to
// their plain 4:3 place.
int64_t ws_project_x(int64_t p, uint16_t sz3)
{
    const bool widen = s_ws_xnum != s_ws_xden && !g_gte_ws_hooks.present_native_43();
    if (widen && !at_dome_site()) {
        if (!s_ws_suppress) {
            p = scale(p, s_ws_xnum, s_ws_xden);
        } else {
            depth_sample(sz3);
            if (sz3 < s_ws_far_threshold)
                p = scale(p, s_ws_xnum, s_ws_xden);
            else {
                count_far();
                if (s_ws_dome_on)
                    p = dome_expand(p, sz3);
            }
        }
    } else {
        p = dome_expand(p, sz3);
    }
    // Runs after either branch and leaves p as it is, so probing does not alter the picture.
    if (!s_gte_replay_sandbox && s_dome_probe_on && sz3 >= s_dome_probe_thr)
        probe_record(sz3);
    return p;
}

}  // namespace Corvane::GTE

using namespace Corvane::GTE;

void gte_set_display_aspect(int num, int den)
{
    // 1/1 is the state in which nothing is widened.
    if (num <= 0 || den <= 0) {
        s_ws_xnum = s_ws_xden = 1;
        return;
    }
    // The game draws 4:3; the scale that fits a num:den view into it is (4 * den) / (3 * num).
    const int64_t a = int64_t(4) * den, b = int64_t(3) * num;
    // For 16:9 the terms are 36 and 48 and their divisor 12 leaves 3/4. For 4:3 both are 12, which
    // leaves 1/1.
    const int64_t g = std::gcd(a, b);
    s_ws_xnum = int32_t(a / g);
    s_ws_xden = int32_t(b / g);
}

void gte_ws_set_suppress(int on) { s_ws_suppress = on != 0; }

void gte_ws_set_far_threshold(int32_t threshold) { s_ws_far_threshold = threshold; }

int32_t gte_ws_get_far_threshold() { return s_ws_far_threshold; }

void gte_ws_set_dome_expand(int on, int num, int den)
{
    s_ws_dome_on = on != 0;
    // The inverse of the widening scale: 16:9 gives 48/36, a stretch by 4/3. Only a real stretch
    // is taken, so 4:3, narrower views and non-positive sizes end at 1/1.
    const int64_t a = int64_t(4) * den, b = int64_t(3) * num;
    if (a > 0 && a < b) {
        s_ws_dome_num = int32_t(b);
        s_ws_dome_den = int32_t(a);
    } else {
        s_ws_dome_num = s_ws_dome_den = 1;
    }
}

void gte_ws_configure_dome_sites(const uint32_t* sites, int count)
{
    if (count <= 0) {
        s_ws_dome_call_sites_n = 0;
        return;
    }
    if (count > kMaxDomeSites)
        count = kMaxDomeSites;
    // Masked as in at_dome_site, so a site may be given through any mirrored segment.
    for (int i = 0; i < count; ++i)
        s_ws_dome_call_sites[i] = sites[i] & kSiteMask;
    s_ws_dome_call_sites_n = count;
}

void gte_dome_probe(int on, int threshold)
{
    s_dome_probe_on = on;
    // Zero or a negative threshold keeps the current one.
    if (threshold > 0)
        s_dome_probe_thr = threshold;
    // Switching on starts with empty slots; switching off keeps them, so they can still be dumped.
    if (on)
        for (DomeProbeSlot& slot : s_dome_probe)
            slot = DomeProbeSlot{};
}

int gte_dome_probe_dump(int32_t* sites, int32_t* counts, int32_t* largest_sz3, int capacity)
{
    if (capacity < 1)
        return 0;
    // Counts entries written, not slots visited, so the output arrays have no gaps.
    int n = 0;
    for (const DomeProbeSlot& slot : s_dome_probe) {
        if (n >= capacity)
            break;
        if (slot.count == 0)
            continue;
        if (sites)
            sites[n] = int32_t(slot.site);
        if (counts)
            counts[n] = int32_t(slot.count);
        if (largest_sz3)
            largest_sz3[n] = slot.largest_sz3;
        ++n;
    }
    return n;
}

void gte_ws_get_sz_stats(int32_t* min, int32_t* max, int32_t* count, int32_t* far_count)
{
    // With no samples the minimum still holds its unset mark, so 0 is reported instead.
    if (min)
        *min = s_ws_sz_n == 0 ? 0 : s_ws_sz_min;
    if (max)
        *max = s_ws_sz_max;
    if (count)
        *count = s_ws_sz_n;
    if (far_count)
        *far_count = s_ws_sz_far;
    s_ws_sz_min = kSzMinUnset;
    s_ws_sz_max = 0;
    s_ws_sz_n = 0;
    s_ws_sz_far = 0;
}
