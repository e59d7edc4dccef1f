/*
 * Widens a game's streamed 2D tile background by T whole tiles on each side. The hooks change the
 * column count, start column, stream edges and packet cap by the same T, so they must agree with
 * each other. The refill copies tile entries from the map data in guest RAM into each layer's
 * ring, so that the added columns have content. The first column-count or start-column call of a
 * frame triggers it, and the configured addresses and sizes serve all of these paths. Validation
 * walks the same map but only compares.
 */
#include "runtime/widescreen/ws_bg2d.h"

#include <algorithm>

#include "config/widescreen_defaults.h"
#include "platform/log.h"

#include "runtime/core/memory.h"
#include "runtime/widescreen/ws_gate.h"
#include "runtime/widescreen/ws_internal.h"
#include "runtime/widescreen/ws_transforms.h"
#include "runtime/widescreen/ws_viewport.h"

uint32_t g_qzr6_void_generation = 1;

namespace {

namespace widescreen_defaults = CorvaneV4::widescreen_defaults;

inline constexpr int32_t kMaxStreamDisplayW = 384;
inline constexpr int32_t kTilePixels = 16;
inline constexpr int32_t kTileShift = 4;
inline constexpr int32_t kScreenShift = 8;  // a map screen is 16 x 16 tiles of 16 pixels
inline constexpr int32_t kRingRows = 32;
inline constexpr uint32_t kRingEntryBytes = 2;
inline constexpr uint32_t kTileIndexMask = 15;  // tile row or column within a 16 x 16 screen
inline constexpr int32_t kRowsFull = 18, kRowsTop = 17;
inline constexpr uint32_t kRingRowMask = 0x1FF;
inline constexpr uint32_t kScrollXOffset = 10, kScrollYOffset = 14;
inline constexpr uint32_t kFirstScreenOffset = 77, kLastScreenOffset = 78, kParentOffset = 82;
inline constexpr uint32_t kParentNone = 0x80;
inline constexpr uint32_t kScreenMapPtr = 0x1F800004, kTileDataPtr = 0x1F800008;
inline constexpr uint32_t kScreenBytes = 512, kTileRowBytes = 32;
inline constexpr int32_t kFixedColMask = 0x3F;
inline constexpr int32_t kFixedCap = 1000;

uint32_t g_bg2d_layer_base = widescreen_defaults::kBg2dLayerBase;
uint32_t g_bg2d_ring_base = widescreen_defaults::kBg2dRingBase;
uint32_t g_bg2d_map_size_addr = widescreen_defaults::kBg2dMapSizeAddr;
uint32_t g_bg2d_layer_stride_addr = widescreen_defaults::kBg2dLayerStrideAddr;
uint32_t g_bg2d_ring_cols = widescreen_defaults::kBg2dRingCols;
uint32_t g_bg2d_layer_count = widescreen_defaults::kBg2dLayerCount;
uint32_t g_bg2d_layer_struct_stride = widescreen_defaults::kBg2dLayerStructStride;
uint32_t g_bg2d_packet_cap = widescreen_defaults::kBg2dPacketCap;
int32_t g_bg2d_parent_links = 1;
int32_t g_bg2d_native_cols = 21;
int32_t g_qzr6_freshfix = 1;
// No frame yet, so the first hook call can refill even in frame 0.
int32_t g_qzr6_refill_frame = -1;
int32_t g_qzr6_refill_cols = 0;

// The extra whole tiles T per side while streaming widens, else 0.
int32_t extra_tiles()
{
    if (ws_mode != 2 || gpu_ws_present_native_43() || ws_disp_w() > kMaxStreamDisplayW)
        return 0;
    const int32_t m = ws_nw_offset();
    // Rounds up to whole tiles so the margin is fully covered: an offset of 53 pixels gives (53 +
    // 15) >> 4 = 4 tiles, or 64 pixels.
    return m > 0 ? (m + kTilePixels - 1) >> kTileShift : 0;
}

int32_t extra_pixels() { return extra_tiles() << kTileShift; }

// The ring is addressed by masking with ring_cols - 1, so only a power of two (not 0) describes one,
// and one layer's ring (64 bytes per column) must fit in guest RAM.
inline constexpr uint32_t kMaxRingCols = 32768;
bool ring_usable()
{
    const uint32_t n = g_bg2d_ring_cols;
    // At the cap, 32768 columns of 64 bytes make 2 MiB, the size of the console's main RAM.
    return n != 0 && n <= kMaxRingCols && (n & (n - 1)) == 0;
}

uint32_t layer_addr(uint32_t i) { return g_bg2d_layer_base + i * g_bg2d_layer_struct_stride; }
// Row and column wrap by masking, so callers may pass values beyond the ring. With 64 columns a
// row takes 128 bytes and a layer 4096; row 33, column 65 lands on row 1, column 1, which is 130
// bytes into the layer. A column of -1 cast to unsigned becomes 63.
uint32_t ring_entry_addr(uint32_t i, uint32_t row, uint32_t col)
{
    const uint32_t row_bytes = g_bg2d_ring_cols * kRingEntryBytes;
    return g_bg2d_ring_base + i * row_bytes * kRingRows + (row & (kRingRows - 1)) * row_bytes +
           (col & (g_bg2d_ring_cols - 1)) * kRingEntryBytes;
}

struct LayerScroll {
    int32_t sx, sy;
};

LayerScroll layer_scroll(uint32_t i)
{
    const uint32_t L = layer_addr(i);
    LayerScroll s{int16_t(psx_read_half(L + kScrollXOffset)), int16_t(psx_read_half(L + kScrollYOffset))};
    const uint32_t parent = psx_read_byte(L + kParentOffset) & 0xFF;
    // A parent's scroll is added one level deep; the parent's own parent is not followed. An index
    // with bit 7 set, or one not below the layer count, means no parent and keeps the read inside
    // the layer table.
    if (g_bg2d_parent_links && parent < g_bg2d_layer_count && !(parent & kParentNone)) {
        const uint32_t P = layer_addr(parent);
        s.sx += int16_t(psx_read_half(P + kScrollXOffset));
        s.sy += int16_t(psx_read_half(P + kScrollYOffset));
    }
    return s;
}

// Visits the tile entries of column x of layer i: visit(ring address, tile entry). Returns 1 when the
// column counts as processed, 0 when it was skipped uncounted.
template <typename Visit>
int visit_column(uint32_t i, const LayerScroll& s, int32_t x, Visit visit)
{
    const uint32_t L = layer_addr(i);
    // Rows start one tile above the view but not above the map. A scroll of 40 starts at pixel 24,
    // tile row 1, and takes 18 rows; a scroll of 8 is clamped to row 0 and takes 17.
    const int32_t r0 = std::max(s.sy - kTilePixels, 0);
    const int rows = s.sy - kTilePixels < 0 ? kRowsTop : kRowsFull;
    // The ring column. With 64 columns the ring spans 1024 pixels, so x = 1040 gives column 1. x
    // must not be negative, which both callers ensure.
    const uint32_t u = uint32_t(x % (kTilePixels * int32_t(g_bg2d_ring_cols))) / kTilePixels;
    const int32_t a = int32_t(psx_read_byte(L + kFirstScreenOffset) & 0xFF);
    const int32_t b = int32_t(psx_read_byte(L + kLastScreenOffset) & 0xFF);
    int32_t screen = x >> kScreenShift;
    // Left of the layer's first screen the ring column is left as it is, yet counted.
    if (screen < a)
        return 1;
    // Past the last screen the map wraps to the first, unless the view's left edge is itself past
    // the end. With screens 2 to 5, screen 6 becomes 6 - 4 = 2.
    if (screen > b) {
        if ((s.sx >> kScreenShift) > b)
            return 1;
        screen -= b - a + 1;
    }
    const uint32_t width = psx_read_byte(g_bg2d_map_size_addr) & 0xFF;
    const uint32_t map_base = psx_read_word(kScreenMapPtr), tile_base = psx_read_word(kTileDataPtr);
    const uint32_t stride = psx_read_half(g_bg2d_layer_stride_addr) & 0xFFFF;
    // Without a map width or either table pointer there is nothing to look up, so the column goes
    // uncounted.
    if (width == 0 || map_base == 0 || tile_base == 0)
        return 0;
    for (int k = 0; k < rows; ++k) {
        const uint32_t tile_row = uint32_t(r0 >> kTileShift) + uint32_t(k);
        // Tile row 18 is row 2 of the second screen down. The map byte found there picks a
        // 512-byte screen of 16 rows, 32 bytes each.
        const uint32_t screen_row = tile_row >> kTileShift;
        const uint32_t id = psx_read_byte(map_base + i * stride + screen_row * width + uint32_t(screen)) & 0xFF;
        // The low four bits of u serve as the column within the screen, which holds for rings of
        // 16 columns or more.
        const uint32_t entry =
            psx_read_half(tile_base + id * kScreenBytes + (tile_row & kTileIndexMask) * kTileRowBytes +
                          (u & kTileIndexMask) * kRingEntryBytes) &
            0xFFFF;
        visit(ring_entry_addr(i, tile_row, u), entry);
    }
    return 1;
}

void refill()
{
    g_qzr6_refill_cols = 0;
    if (!ring_usable())
        return;
    const int32_t T = extra_tiles();
    for (uint32_t i = 0; i < g_bg2d_layer_count; ++i) {
        const LayerScroll s = layer_scroll(i);
        const int32_t r0 = std::max(s.sy - kTilePixels, 0);
        const int rows = s.sy - kTilePixels < 0 ? kRowsTop : kRowsFull;
        // Covers the native columns and T on each side: 21 columns with T = 4 run from -4 to 24,
        // 29 per layer.
        for (int32_t j = -T; j <= g_bg2d_native_cols + T - 1; ++j) {
            const int32_t x = s.sx + kTilePixels * j;
            // There is no map left of x = 0, so these ring columns are zeroed instead of keeping
            // old tiles. With a scroll of 20 and j = -2, x is -12 and the column is 1 - 2 = -1,
            // which wraps to the ring's last column.
            if (x < 0) {
                const uint32_t col = uint32_t(s.sx / kTilePixels + j);
                const uint32_t first = s.sy - kTilePixels < 0 ? 0 : (uint32_t(r0) & kRingRowMask) >> kTileShift;
                for (int k = 0; k < rows; ++k)
                    psx_write_half(ring_entry_addr(i, first + uint32_t(k), col), 0);
                ++g_qzr6_refill_cols;
                continue;
            }
            g_qzr6_refill_cols += visit_column(i, s, x, [](uint32_t at, uint32_t e) { psx_write_half(at, e); });
        }
    }
}

// The first column-count or start-column call of a frame refreshes the columns the game streamed.
void refill_once_per_frame()
{
    const int32_t f = int32_t(ws_frame());
    if (g_qzr6_refill_frame == f)
        return;
    // Marked before the test below, so a frame whose first call finds widening off gets no refill
    // from later hook calls either.
    g_qzr6_refill_frame = f;
    if (g_qzr6_freshfix && extra_tiles() > 0)
        refill();
}

int32_t cols_hook(int32_t n)
{
    // Stored before the refill, which reads it for its right edge. If the start-column hook comes
    // first in a frame, its refill uses the count from an earlier call.
    g_bg2d_native_cols = n;
    refill_once_per_frame();
    return n + 2 * extra_tiles();
}

int32_t startcol_hook(int32_t col, int32_t mask)
{
    refill_once_per_frame();
    // The mask wraps a start left of column 0 to the ring's end: column 2 with T = 4 and mask 63
    // gives 62.
    return (col - extra_tiles()) & mask;
}

int32_t undercap_hook(int32_t count, int32_t cap)
{
    // While widened, the configured cap replaces the game's own, leaving room for the extra
    // columns' packets. The result is 1 only while count is strictly below the cap.
    return extra_tiles() > 0 ? (count < int32_t(g_bg2d_packet_cap) ? 1 : 0) : (count < cap ? 1 : 0);
}

}  // namespace

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap)
{
    g_bg2d_layer_base = layer_base;
    g_bg2d_ring_base = ring_base;
    g_bg2d_map_size_addr = map_size_addr;
    g_bg2d_layer_stride_addr = layer_stride_addr;
    g_bg2d_ring_cols = ring_cols;
    g_bg2d_layer_count = layer_count;
    g_bg2d_layer_struct_stride = layer_struct_stride;
    g_bg2d_packet_cap = packet_cap;
    // The settings are kept even when the ring is unusable. Only the refill and the validation
    // stop; the hooks still widen their counts and edges.
    if (!ring_usable())
        platform::log_warning("widescreen streamer: ring_cols %u is not a power of two up to %u; the column "
                              "refill is off",
                              ring_cols, kMaxRingCols);
}

void gpu_ws_bg2d_set_parent_links(int on) { g_bg2d_parent_links = on ? 1 : 0; }

int32_t psx_ws_bg2d_cols(int32_t n) { return cols_hook(n); }
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask) { return startcol_hook(col, mask); }
int32_t psx_ws_bg2d_startx(int32_t x) { return x - extra_pixels(); }
int32_t psx_ws_bg2d_stream_left(int32_t x) { return x - extra_pixels(); }
int32_t psx_ws_bg2d_stream_right(int32_t x) { return x + extra_pixels(); }
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap) { return undercap_hook(count, cap); }

// These variants fix the column mask at 63 and the cap at 1000, but share the frame marker and
// native count with the hooks above, so a frame's refill happens once across both sets.
int32_t psx_ws_qzr6_bg_cols(int32_t n) { return cols_hook(n); }
int32_t psx_ws_qzr6_bg_startcol(int32_t col) { return startcol_hook(col, kFixedColMask); }
int32_t psx_ws_qzr6_bg_startx(int32_t x) { return x - extra_pixels(); }
int32_t psx_ws_qzr6_bg_stream_left(int32_t x) { return x - extra_pixels(); }
int32_t psx_ws_qzr6_bg_stream_right(int32_t x) { return x + extra_pixels(); }
int32_t psx_ws_qzr6_bg_undercap(int32_t count) { return undercap_hook(count, kFixedCap); }
int32_t psx_ws_qzr6_bg_bufbase(int32_t v) { return v; }

void psx_ws_qzr6_bg_stage_init()
{
    static int32_t s_stage_frame = -1;
    const int32_t f = int32_t(ws_frame());
    if (s_stage_frame == f)
        return;
    // Recorded before the mode test, so only the first call in a frame can take effect, even if
    // the mode changes later in it.
    s_stage_frame = f;
    if (!ws_clear_reveal || ws_mode != 2)
        return;
    ++g_qzr6_void_generation;
    ws_clear_known_fb_margins();
}

void psx_ws_qzr6_bg_refill_all()
{
    // Skips the once-per-frame marker and does not set it, so a hook call in the same frame may
    // refill again.
    if (g_qzr6_freshfix && extra_tiles() > 0)
        refill();
}

int gpu_ws_qzr6_set_freshfix(int on)
{
    g_qzr6_freshfix = on ? 1 : 0;
    return g_qzr6_freshfix;
}

int gpu_ws_qzr6_freshfix_get() { return g_qzr6_freshfix; }
int gpu_ws_qzr6_refill_cols() { return g_qzr6_refill_cols; }

// Returns the number of ring entries compared and stores the mismatches in bad, which may be null.
// Only the native columns are checked, not the added margins: 21 columns of 18 rows give at most
// 378 entries per layer. An unusable ring yields 0 for both.
int gpu_ws_qzr6_validate(int* bad)
{
    int compared = 0, differ = 0;
    for (uint32_t i = 0; i < g_bg2d_layer_count && ring_usable(); ++i) {
        const LayerScroll s = layer_scroll(i);
        for (int32_t j = 0; j < g_bg2d_native_cols; ++j) {
            const int32_t x = s.sx + kTilePixels * j;
            // Columns left of the map have no entry to compare with.
            if (x < 0)
                continue;
            visit_column(i, s, x, [&](uint32_t at, uint32_t e) {
                ++compared;
                if ((psx_read_half(at) & 0xFFFF) != e)
                    ++differ;
            });
        }
    }
    if (bad)
        *bad = differ;
    return compared;
}
