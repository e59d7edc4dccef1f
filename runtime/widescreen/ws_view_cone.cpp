// The view-cone sites, their per-object state table and the keep/reject decision.
#include <algorithm>
#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/widescreen/ws_internal.h"
#include "runtime/widescreen/ws_view_cone.h"
#include "runtime/widescreen/ws_viewport.h"

// A decision for a known site adds one to the calls and one to exactly one of the other seven
// counters, so those seven add up to the calls. Setting the sites again zeroes them all.
uint64_t ws_aspect_cone_calls = 0, ws_aspect_cone_43_identity = 0, ws_aspect_cone_vanilla_keep = 0,
         ws_aspect_cone_visible_keep = 0, ws_aspect_cone_guard_keep = 0, ws_aspect_cone_hysteresis_keep = 0,
         ws_aspect_cone_outside_reject = 0, ws_aspect_cone_queue_reject = 0;
uint32_t ws_aspect_cone_queue_highwater[kWsConeQueues];
int32_t ws_aspect_cone_wide_latched = 0;

namespace {

inline constexpr int kConeSites = 64;
// Must stay a power of two, because kStateMask picks the slot with a bitwise and.
inline constexpr uint32_t kStateEntries = 512;
inline constexpr uint32_t kStateMask = kStateEntries - 1;
inline constexpr uint32_t kStateProbes = 8;
inline constexpr uint32_t kStateStaleFrames = 120;
inline constexpr uint32_t kObjectHash = 0x9E3779B1u;
inline constexpr uint32_t kSiteHash = 0x85EBCA77u;
inline constexpr uint32_t kRegMask = 31;
inline constexpr uint32_t kTypeBits = 32;
inline constexpr uint32_t kDebugAddressBit = 0x80000000u;

struct WsConeState {
    uint32_t site;
    uint32_t object;  // 0 = free
    uint32_t last_frame;
    // The last decision for this site and object; only the hysteresis test reads it.
    uint8_t inside;
};

WsAspectConeSite s_sites[kConeSites];
int s_site_n = 0;
WsConeState ws_aspect_cone_state[kStateEntries];

uint32_t ws_aspect_cone_forward_addr = 0;
uint32_t ws_aspect_cone_object_type_offset = 0;
int32_t ws_aspect_cone_hysteresis_pixels = 0;
int32_t ws_aspect_cone_queue_reserve = 0;
uint32_t ws_aspect_cone_queue_count_addrs[kWsConeQueues];
uint32_t ws_aspect_cone_queue_capacities[kWsConeQueues];
uint32_t ws_aspect_cone_queue_type_masks[kWsConeQueues];

// An insn of 0 accepts any expected word. Stored addresses were masked by the setter, so pc needs
// the same mask to match.
WsAspectConeSite* find_site(uint32_t pc, uint32_t insn)
{
    const uint32_t a = pc & kWsSiteMask;
    for (int i = 0; i < s_site_n; ++i)
        if (s_sites[i].address == a && (insn == 0 || s_sites[i].expected == insn))
            return &s_sites[i];
    return nullptr;
}

// A missing array gives register 0, which MIPS hardwires to zero. The mask keeps the index within
// the 32 registers.
uint8_t reg_or_zero(const uint8_t* regs, int i) { return regs ? uint8_t(regs[i] & kRegMask) : 0; }

void copy_queue(uint32_t* dst, const uint32_t* src)
{
    for (int q = 0; q < kWsConeQueues; ++q)
        dst[q] = src ? src[q] : 0;
}

// Looks through eight neighbouring slots and always returns an entry, at worst by evicting the
// least recently used one. Object 0 never matches and its slot still counts as free, so it starts
// as not inside on every call.
WsConeState& state_for(uint32_t site, uint32_t object)
{
    const uint32_t f = ws_frame();
    const uint32_t h = ((object >> 2) * kObjectHash) ^ ((site >> 2) * kSiteHash);
    WsConeState* oldest = nullptr;
    for (uint32_t i = 0; i < kStateProbes; ++i) {
        WsConeState& e = ws_aspect_cone_state[(h + i) & kStateMask];
        if (e.site == site && e.object == object && object != 0) {
            e.last_frame = f;
            return e;
        }
    }
    // Runs only after the whole probe range was searched: a free or stale slot can lie in front of
    // the matching entry, and taking it early would lose the remembered decision.
    for (uint32_t i = 0; i < kStateProbes; ++i) {
        WsConeState& e = ws_aspect_cone_state[(h + i) & kStateMask];
        if (e.object == 0 || f - e.last_frame > kStateStaleFrames) {
            e = {site, object, f, 0};
            return e;
        }
        // The signed difference keeps the age order right when the frame counter wraps.
        if (!oldest || int32_t(e.last_frame - oldest->last_frame) < 0)
            oldest = &e;
    }
    *oldest = {site, object, f, 0};
    return *oldest;
}

// True when the object's queue has no room left for one more activation.
bool queue_full(uint32_t object)
{
    const uint32_t type = psx_read_byte(object + ws_aspect_cone_object_type_offset) & 0xFF;
    // Types from 32 up have no bit in the masks, and shifting by that much would be undefined, so
    // they count as unlimited.
    if (type >= kTypeBits)
        return false;
    // The first queue whose mask holds the type decides alone. One without a capacity or a count
    // address sets no limit.
    for (int q = 0; q < kWsConeQueues; ++q) {
        if (!(ws_aspect_cone_queue_type_masks[q] & (1u << type)))
            continue;
        const int64_t cap = ws_aspect_cone_queue_capacities[q];
        if (cap == 0 || ws_aspect_cone_queue_count_addrs[q] == 0)
            return false;
        const int64_t live = psx_read_half(ws_aspect_cone_queue_count_addrs[q]) & 0xFFFF;
        // With a capacity of 40 and a reserve of 4 the queue is full from 36 live entries on. A
        // reserve as large as the capacity makes it full at any count.
        return ws_aspect_cone_queue_reserve >= cap || live >= cap - ws_aspect_cone_queue_reserve;
    }
    return false;
}

}  // namespace

void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* words, const int32_t* cos_q10,
                            const uint8_t* object_regs, const uint8_t* x_regs, const uint8_t* z_regs,
                            const uint8_t* y_regs, const uint8_t* queue_guards, int n, uint32_t forward_addr,
                            uint32_t object_type_offset, int32_t hysteresis_pixels, int32_t queue_reserve,
                            const uint32_t* queue_count_addrs, const uint32_t* queue_capacities,
                            const uint32_t* queue_type_masks)
{
    std::memset(s_sites, 0, sizeof s_sites);
    // Without addresses or words there are no sites, and entries beyond the 64th are dropped.
    s_site_n = addresses && words ? std::clamp(n, 0, kConeSites) : 0;
    for (int i = 0; i < s_site_n; ++i) {
        WsAspectConeSite& s = s_sites[i];
        s.address = addresses[i] & kWsSiteMask;
        s.expected = words[i];
        s.cos_q10 = cos_q10 ? cos_q10[i] : 0;
        s.object_reg = reg_or_zero(object_regs, i);
        s.x_reg = reg_or_zero(x_regs, i);
        s.z_reg = reg_or_zero(z_regs, i);
        s.y_reg = reg_or_zero(y_regs, i);
        // The queue check is on when no flags are given, unlike the other optional columns, which
        // fall back to 0.
        s.queue_guard = queue_guards ? (queue_guards[i] ? 1 : 0) : 1;
    }
    ws_note_site_kind(WS_SITES_ASPECT_CONE, s_site_n > 0);
    ws_aspect_cone_forward_addr = forward_addr;
    ws_aspect_cone_object_type_offset = object_type_offset;
    ws_aspect_cone_hysteresis_pixels = hysteresis_pixels;
    ws_aspect_cone_queue_reserve = queue_reserve;
    copy_queue(ws_aspect_cone_queue_count_addrs, queue_count_addrs);
    copy_queue(ws_aspect_cone_queue_capacities, queue_capacities);
    copy_queue(ws_aspect_cone_queue_type_masks, queue_type_masks);
    // Remembered decisions belong to the former sites and settings, so they must not feed the
    // hysteresis of the new ones.
    std::memset(ws_aspect_cone_state, 0, sizeof ws_aspect_cone_state);
    ws_aspect_cone_wide_latched = 0;
    ws_aspect_cone_calls = ws_aspect_cone_43_identity = ws_aspect_cone_vanilla_keep = 0;
    ws_aspect_cone_visible_keep = ws_aspect_cone_guard_keep = ws_aspect_cone_hysteresis_keep = 0;
    ws_aspect_cone_outside_reject = ws_aspect_cone_queue_reject = 0;
    std::fill(ws_aspect_cone_queue_highwater, ws_aspect_cone_queue_highwater + kWsConeQueues, 0u);
}

// Returns 1 when the address and instruction word belong to a site. With a null out it only
// answers that, without a decision, a count or a state change.
int psx_ws_aspect_cone_site(CPUState* cpu, uint32_t pc, uint32_t insn, int32_t status, int32_t* out)
{
    const WsAspectConeSite* s = find_site(pc, insn);
    if (!s)
        return 0;
    if (out) {
        // Coordinates are the signed low halves of the registers, so 0xFFF0 counts as -16.
        const auto low16 = [&](uint8_t r) { return int32_t(int16_t(cpu->gpr[r])); };
        *out = psx_ws_aspect_cone_result(pc, status, cpu->gpr[s->object_reg], low16(s->x_reg), low16(s->z_reg),
                                         low16(s->y_reg));
    }
    return 1;
}

// Returns 0 to keep and 1 to reject; an unknown site passes status through. The tests run from the
// narrowest cone to the widest, so the first hit names the reason. Each decision at a positive
// margin is also stored for the object's next call.
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t status, uint32_t object, int32_t x, int32_t z, int32_t y)
{
    WsAspectConeSite* s = find_site(pc, 0);
    if (!s)
        return status;
    ++ws_aspect_cone_calls;
    ++s->calls;
    const int32_t M = psx_ws_x_margin();
    if (M <= 0) {
        ++ws_aspect_cone_43_identity;
        ++s->identity_43;
        // Leaving wide view forgets all objects, so old decisions cannot hold any of them when it
        // returns. The latch makes this happen once per change, not on every 4:3 call.
        if (ws_aspect_cone_wide_latched) {
            ws_aspect_cone_wide_latched = 0;
            std::memset(ws_aspect_cone_state, 0, sizeof ws_aspect_cone_state);
        }
        return status;
    }
    ws_aspect_cone_wide_latched = 1;
    // Sampled before the decision, so the peak covers calls that keep and calls that reject alike.
    for (int q = 0; q < kWsConeQueues; ++q)
        if (ws_aspect_cone_queue_count_addrs[q] != 0)
            ws_aspect_cone_queue_highwater[q] = std::max(
                ws_aspect_cone_queue_highwater[q], psx_read_half(ws_aspect_cone_queue_count_addrs[q]) & 0xFFFF);
    WsConeState& st = state_for(s->address, object);
    const auto keep = [&](uint64_t& global, uint64_t& site) {
        ++global;
        ++site;
        st.inside = 1;
        return 0;
    };
    const auto reject = [&](uint64_t& global, uint64_t& site) {
        ++global;
        ++site;
        st.inside = 0;
        return 1;
    };
    // What the game itself keeps is kept without asking the queue, so the wide view never removes
    // an object the 4:3 test accepts.
    if (status == 0)
        return keep(ws_aspect_cone_vanilla_keep, s->vanilla_keep);

    const uint32_t fa = ws_aspect_cone_forward_addr;
    // The forward vector lies in memory as three signed halfwords in the order x, z, y.
    const int32_t fx = int16_t(psx_read_half(fa)), fz = int16_t(psx_read_half(fa + 2)),
                  fy = int16_t(psx_read_half(fa + 4));
    const auto inside = [&](int32_t margin) {
        return psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, s->cos_q10, margin) != 0;
    };
    // The margin without its guard part. With M = 53, a guard of 16 and a hysteresis of 8, objects
    // within 37 are kept even with a full queue, those up to 53 need room if the site is guarded,
    // and those up to 61 must also have been kept last time.
    if (inside(std::max(M - ws_cull_guard_pixels, 0)))
        return keep(ws_aspect_cone_visible_keep, s->visible_keep);
    bool guard_band = false;
    if (inside(M)) {
        if (!s->queue_guard)
            return keep(ws_aspect_cone_guard_keep, s->guard_keep);
        guard_band = true;
    } else {
        // Only an object kept by its previous decision gets the wider limit, which stops one on
        // the border from flipping between keep and reject.
        if (!st.inside || !inside(M + ws_aspect_cone_hysteresis_pixels))
            return reject(ws_aspect_cone_outside_reject, s->outside_reject);
        if (!s->queue_guard)
            return keep(ws_aspect_cone_hysteresis_keep, s->hysteresis_keep);
    }
    // Reached only in the extra bands of guarded sites. Object 0 has no type to read, so it is
    // rejected before queue_full would use it as an address.
    if (object == 0 || queue_full(object))
        return reject(ws_aspect_cone_queue_reject, s->queue_reject);
    if (guard_band)
        return keep(ws_aspect_cone_guard_keep, s->guard_keep);
    return keep(ws_aspect_cone_hysteresis_keep, s->hysteresis_keep);
}

int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, WsConeSiteDebug* out)
{
    const WsAspectConeSite* s = find_site(pc, 0);
    // Returns 0 and writes nothing when the site is unknown or out is null.
    if (!s || !out)
        return 0;
    *out = {s->address | kDebugAddressBit, s->calls,         s->identity_43,   s->vanilla_keep, s->visible_keep,
            s->guard_keep,                 s->hysteresis_keep, s->outside_reject, s->queue_reject};
    return 1;
}
