/*
 * Walks a GPU linked list before it is drawn and collects the textured quads and sprites that look
 * like UI, so that related pieces can be squeezed about a common pivot. Empty nodes advance a
 * rank, and only candidates of the highest rank found are kept. Those are then grouped by key and
 * position, and the pivots are stored for the transforms. The results are global and describe only
 * the latest list walked.
 */
#include "runtime/widescreen/ws_prepass.h"

#include <algorithm>

#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/widescreen/ws_gate.h"
#include "runtime/widescreen/ws_internal.h"
#include "runtime/widescreen/ws_transforms.h"
#include "runtime/widescreen/ws_ui_group.h"
#include "runtime/widescreen/ws_viewport.h"

namespace {

inline constexpr uint32_t kListEnd = 0xFFFFFF;
inline constexpr uint32_t kNextMask = 0xFFFFFF;
// Bounds the walk, since a corrupt or circular list may never reach the end marker.
inline constexpr uint32_t kNodeBudget = 0x40001;
inline constexpr int kMaxCommandWords = 12;
inline constexpr int32_t kBandPixels = 24;
inline constexpr uint32_t kBandStep = 8;
inline constexpr uint32_t kPageShift = 11;
inline constexpr uint32_t kPageMask = 0x1FF;
inline constexpr uint32_t kKeyHash = 0x9E3779B1u;
inline constexpr uint32_t kKindQuad = 1, kKindSprite = 2;
inline constexpr uint32_t kDenseEntries = 31;
inline constexpr uint32_t kRectSizeMaskW = 0x3FF, kRectSizeMaskH = 0x1FF;

struct Box {
    int32_t x, y, w, h;
};

// Sign-extends the low 11 bits, so 0x7FF reads as -1; vy does the same with bits 16 to 26.
int32_t vx(uint32_t word) { return int32_t(word << 21) >> 21; }
int32_t vy(uint32_t word) { return int32_t(word << 5) >> 21; }

bool textured_quad(uint32_t op) { return (op >= 0x2C && op <= 0x2F) || (op >= 0x3C && op <= 0x3F); }
bool textured_rect(uint32_t op) { return op >= 0x64 && op <= 0x67; }
bool textured_sprite(uint32_t op) { return (op >= 0x74 && op <= 0x77) || (op >= 0x7C && op <= 0x7F); }

// The candidate's box and key; false when the command is no UI candidate.
bool candidate(const uint32_t* w, Box* box, uint32_t* key)
{
    const uint32_t op = w[0] >> 24;
    const uint32_t clut = w[2] >> 16;
    uint32_t kind = 0, page = 0;
    if (textured_quad(op)) {
        const bool shaded = op >= 0x3C;
        // A shaded quad carries a colour word before each later vertex, so its vertices are three
        // words apart instead of two. This also moves the texture page from word 4 to word 5.
        const int stride = shaded ? 3 : 2;
        int32_t xs[4], ys[4];
        for (int i = 0; i < 4; ++i) {
            xs[i] = vx(w[1 + i * stride]);
            ys[i] = vy(w[1 + i * stride]);
        }
        // Rotated or skewed quads are rejected.
        if (!ws_axis_aligned_quad(xs, ys))
            return false;
        const int32_t x0 = *std::min_element(xs, xs + 4), y0 = *std::min_element(ys, ys + 4);
        *box = {x0, y0, *std::max_element(xs, xs + 4) - x0, *std::max_element(ys, ys + 4) - y0};
        page = ((w[shaded ? 5 : 4] >> 16) & kPageMask) << kPageShift;
        kind = kKindQuad;
    } else if (textured_rect(op)) {
        const int32_t rw = int32_t(w[3] & kRectSizeMaskW), rh = int32_t((w[3] >> 16) & kRectSizeMaskH);
        if (rw == 0 || rh == 0)
            return false;
        *box = {vx(w[1]), vy(w[1]), rw, rh};
        kind = kKindSprite;
    } else if (textured_sprite(op)) {
        const int32_t size = op >= 0x7C ? 16 : 8;
        *box = {vx(w[1]), vy(w[1]), size, size};
        kind = kKindSprite;
    } else {
        return false;
    }
    const int32_t centre = box->y + box->h / 2;
    // Bands are 24 pixels tall, so a centre at y = 50 falls in band 2 and gives 16. Negative
    // centres join the first band, and the mask makes bands repeat after 32.
    const uint32_t band = centre < 0 ? 0 : (uint32_t(centre / kBandPixels) * kBandStep) & 0xFF;
    const uint32_t t = page | band;
    *key = ((clut * kKeyHash) ^ t) ^ kind;
    if (*key == 0)
        *key = 1;
    return true;
}

// Keeps only the entries of the highest rank (the slot drawn last holds the UI).
void keep_last_rank()
{
    uint16_t top = 0;
    for (uint32_t i = 0; i < ws_ui_prepass_count; ++i)
        top = std::max(top, ws_ui_prepass[i].rank);
    ws_ui_prepass_rank = top;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < ws_ui_prepass_count; ++i)
        if (ws_ui_prepass[i].rank == top)
            ws_ui_prepass[kept++] = ws_ui_prepass[i];
    ws_ui_prepass_count = kept;
}

void group_entries(int32_t base)
{
    WsUiItem items[kWsUiPrepassCapacity];
    const int n = int(ws_ui_prepass_count);
    for (int i = 0; i < n; ++i)
        items[i] = {ws_ui_prepass[i].key, ws_ui_prepass[i].x, ws_ui_prepass[i].width, 0};
    ws_ui_group_assign(items, n, ws_disp_w(), ws_auto_ui_dense);
    // Grouping works relative to the viewport base, which is added back to make the pivot
    // absolute.
    for (int i = 0; i < n; ++i)
        ws_ui_prepass[i].pivot = base + items[i].pivot;
}

}  // namespace

void gpu_ws_prepass_linked_list(uint32_t start)
{
    // Clearing comes before the early return, so a skipped pass leaves no entries from the
    // previous list.
    ws_ui_prepass_count = 0;
    ws_auto_ui_dense = 0;
    ws_ui_prepass_rank = kWsNoRank;
    if (!ws_auto_ui_squash || ws_xnum == ws_xden || gpu_ws_present_native_43())
        return;
    const int32_t base = ws_viewport_base(), W = ws_disp_w(), H = ws_display_h();
    // Commands ahead of the first empty node have no rank and are not collected.
    int32_t rank = -1;
    uint32_t node = start & kNextMask;
    uint32_t budget = kNodeBudget;
    for (;;) {
        if (budget-- == 0) {
            ws_ui_prepass_count = 0;
            return;
        }
        const uint32_t header = psx_read_word(psx_mod_gpu_dma_resolve_address(node));
        const uint32_t count = header >> 24;
        if (count == 0) {
            ++rank;
        } else if (rank >= 0) {
            uint32_t at = 1;
            while (at < count + 1) {
                uint32_t w[kMaxCommandWords] = {};
                w[0] = psx_read_word(psx_mod_gpu_dma_resolve_address(node + 4 * at));
                const uint32_t op = w[0] >> 24;
                const int32_t n = int32_t(gp0_command_word_count(op));
                // An unknown length, a command running past its packet or an image upload ends the
                // parsing of this packet, because the words that follow cannot be read as
                // commands. The walk goes on with the next node.
                if (n <= 0 || at + uint32_t(n) > count + 1 || (op >= 0xA0 && op <= 0xBF))
                    break;
                // At most 12 words are copied, though the position below still advances by the
                // command's full length.
                for (int k = 1; k < std::min(n, kMaxCommandWords); ++k)
                    w[k] = psx_read_word(psx_mod_gpu_dma_resolve_address(node + 4 * (at + uint32_t(k))));
                Box b;
                uint32_t key;
                if (candidate(w, &b, &key) && ws_ui_prepass_count < kWsUiPrepassCapacity) {
                    const bool full = b.x <= base && b.x + b.w >= base + W && b.y <= 0 && b.y + b.h >= H;
                    // Panels and backdrops are dropped. On a 320 by 240 display a 200 by 80 box is
                    // large, while a 320 by 20 bar stays a candidate.
                    const bool large = b.w > W / 2 && b.h > H / 4;
                    if (!full && !large)
                        ws_ui_prepass[ws_ui_prepass_count++] = {key,  b.x - base, b.w, 0,
                                                                (node + 4 * at) & kWsPacketKeyMask, uint16_t(rank)};
                }
                at += uint32_t(n);
            }
        }
        const uint32_t next = header & kNextMask;
        if (next == kListEnd)
            break;
        node = next;
    }
    if (ws_ui_prepass_count == 0)
        return;
    // Must run first, since both the dense test and the grouping work on the reduced count. Dense
    // then means 32 or more surviving entries outside the GTE game mode.
    keep_last_rank();
    ws_auto_ui_dense = ws_ui_prepass_count > kDenseEntries && !ws_gte_game_mode_cfg ? 1 : 0;
    group_entries(base);
}
