/*
 * Turns GTE projections, sprite tags and drawn primitives into per-frame counts and frame stamps,
 * which the gate later compares by age. A sustained stamp moves only when the frame before it
 * qualified too, so one odd frame is not enough. Tags live in a fixed hash table: the sprite hook
 * writes the packet's key and anchor, and drawing looks the packet up by its source address.
 */
#include "runtime/widescreen/ws_evidence.h"

#include <algorithm>

#include "runtime/gpu/gpu_internal.h"
#include "runtime/widescreen/ws_census.h"
#include "runtime/widescreen/ws_internal.h"
#include "runtime/widescreen/ws_viewport.h"

namespace {

constexpr int32_t kGameModeVertices = 3;
constexpr int32_t kWorld3dVertices = 48;
constexpr int32_t kOverhangPixels = 24;
constexpr int32_t kOverhangRunCount = 3;  // the fourth overhang polygon of a frame stamps it
constexpr uint32_t kTagSlots = 4096;
constexpr uint32_t kTagSlotMask = kTagSlots - 1;
constexpr uint32_t kTagProbes = 8;
constexpr uint32_t kTagLiveFrames = 2;
constexpr uint32_t kTagVictimAge = 3;
constexpr uint32_t kHeaderWordBytes = 4;

struct WsSpriteTag {
    uint32_t key;
    uint32_t frame;
    int32_t anchor;
};

WsSpriteTag ws_tags[kTagSlots];

bool is_polygon(uint32_t op) { return op >= 0x20 && op <= 0x3F; }
bool is_shaded_polygon(uint32_t op) { return op >= 0x30 && op <= 0x3F; }

// Keys are word-aligned, so the two low bits are dropped. Addresses 0x4000 bytes apart share a
// home slot.
uint32_t home_slot(uint32_t key) { return (key >> 2) & kTagSlotMask; }

// Probes the eight slots from the key's home for a live tag of that key.
const WsSpriteTag* find_live(uint32_t key)
{
    const uint32_t f = ws_frame(), h = home_slot(key);
    for (uint32_t i = 0; i < kTagProbes; ++i) {
        const WsSpriteTag& t = ws_tags[(h + i) & kTagSlotMask];
        // Unsigned subtraction keeps the age right across counter wrap. A tag written in frame 10
        // is live through frame 12 and dead in 13.
        if (t.key == key && f - t.frame <= kTagLiveFrames)
            return &t;
    }
    return nullptr;
}

void note_overhang(uint32_t f)
{
    if (ws_ovh_frame != int32_t(f)) {
        // The old count survives as the previous frame's only if that frame directly precedes this
        // one; after a gap it is 0.
        ws_ovh_prev = uint32_t(ws_ovh_frame) + 1 == f ? ws_ovh_count : 0;
        ws_ovh_frame = int32_t(f);
        ws_ovh_count = 1;
        return;
    }
    if (++ws_ovh_count <= kOverhangRunCount || ws_last_ovh_stamp == int32_t(f))
        return;
    // This must be tested before the last stamp is overwritten below, or the run of consecutive
    // frames could not be seen.
    if (uint32_t(ws_last_ovh_stamp) == f - 1)
        ws_sust_ovh_stamp = int32_t(f);
    ws_last_ovh_stamp = int32_t(f);
}

}  // namespace

uint32_t ws_packet_source() { return g_gpu.gp0_cmd_source_addr; }

void psx_ws_note_gte_project(int vertices)
{
    const int32_t f = int32_t(ws_frame());
    if (f != ws_gte_frame) {
        ws_gte_prev_verts = (uint32_t(f) == uint32_t(ws_gte_frame) + 1) ? ws_gte_count : 0;
        ws_gte_frame = f;
        ws_gte_count = vertices;
    } else {
        ws_gte_count += vertices;
    }
    // In this mode a frame with fewer than three vertices so far leaves no stamp at all; otherwise
    // the GTE stamp is not touched.
    if (ws_gte_game_mode_cfg) {
        if (ws_gte_count < kGameModeVertices)
            return;
        ws_last_gte_stamp = f;
    }
    if (ws_gte_count >= kWorld3dVertices && ws_last_world3d_stamp != f) {
        if (uint32_t(ws_last_world3d_stamp) == uint32_t(f) - 1)
            ws_sust_world3d_stamp = f;
        ws_last_world3d_stamp = f;
    }
}

void psx_ws_sprite_tag(CPUState* cpu)
{
    const uint32_t key = cpu->gpr[kPsxRegA0] & kWsPacketKeyMask;
    // Key 0 marks an empty slot, so it cannot be stored as a tag.
    if (ws_mode == 0 || ws_anchor_addr == 0 || key == 0)
        return;
    const int32_t anchor = int16_t(cpu->read_word(ws_anchor_addr));
    const uint32_t f = ws_frame(), h = home_slot(key);
    WsSpriteTag* slot = nullptr;
    for (uint32_t i = 0; i < kTagProbes && !slot; ++i) {
        WsSpriteTag& t = ws_tags[(h + i) & kTagSlotMask];
        if (t.key == 0 || t.key == key)
            slot = &t;
    }
    if (!slot) {
        slot = &ws_tags[h];
        // The loop does not stop at a match, so the last slot aged three frames or more is taken.
        // If there is none, the home slot is overwritten whatever its age.
        for (uint32_t i = 1; i < kTagProbes; ++i) {
            WsSpriteTag& t = ws_tags[(h + i) & kTagSlotMask];
            if (f - t.frame >= kTagVictimAge)
                slot = &t;
        }
    }
    *slot = {key, f, anchor};
    ws_last_tag_stamp = int32_t(f);
}

int ws_tag_lookup(uint32_t source, int32_t* anchor)
{
    if (ws_mode == 0 || source == kWsUnknownSource)
        return 0;
    // The word before the source is tried first, so a command at 0x1004 finds a tag set on its
    // packet header at 0x1000. The source address itself is the fallback.
    const WsSpriteTag* t = find_live((source - kHeaderWordBytes) & kWsPacketKeyMask);
    if (!t)
        t = find_live(source & kWsPacketKeyMask);
    if (!t)
        return 0;
    if (anchor)
        *anchor = t->anchor;
    return 1;
}

int psx_ws_prim_is_tagged() { return ws_tag_lookup(ws_packet_source(), nullptr); }

void ws_note_primitive(uint32_t opcode, const int32_t* xs, const int32_t* ys, int n)
{
    const uint32_t f = ws_frame();
    if (s_bg_phase_frame != int32_t(f)) {
        s_bg_phase_frame = int32_t(f);
        s_bg_phase_over = 0;
    }
    const bool polygon = is_polygon(opcode);
    if (is_shaded_polygon(opcode)) {
        ws_last_3d_stamp = int32_t(f);
        s_bg_phase_over = 1;
    }
    const int32_t lo = polygon ? *std::min_element(xs, xs + n) : xs[0];
    const int32_t hi = polygon ? *std::max_element(xs, xs + n) : xs[0];
    const bool tagged = psx_ws_prim_is_tagged() != 0;
    // Tagged polygons are world objects and do not count as overhang. On a 320-pixel display, x =
    // 344 is still inside and 345 overhangs.
    if (polygon && !tagged && (lo < -kOverhangPixels || hi > ws_disp_w() + kOverhangPixels))
        note_overhang(f);
    ws_census_note(opcode, ws_packet_source(), xs[0], ys[0], lo, hi, tagged);
}
