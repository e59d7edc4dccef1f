// Debug commands that look into the hardware renderer and the presentation path: the OpenGL
// renderer's GPU copy of VRAM compared with the CPU copy, a peek at the GPU copy, its frame timing,
// and the host's present ring with the renderer's presentation and coherency rings. Without the
// OpenGL renderer (the software or Vulkan renderer, or no host) the GL commands answer that its
// pipeline is inactive.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/diag/debug_host_view.h"
#include "runtime/diag/debug_phase.h"
#include "runtime/diag/debug_server_internal.h"

namespace {

// Read-only views of the renderer for debug clients, all reached through function pointers in the
// host view. The view itself or any single pointer in it may be null, so the handlers test before
// they call and fall back to an error, zeros or an empty list. The ring commands share one scheme:
// take the total, step back n records, fetch each by sequence number and skip those that the
// getter refuses. Two of the rings deliver raw little-endian bytes, decoded here by fixed offsets.
// Ring rows are arrays without keys, so the order of the calls is the format that clients parse.
inline constexpr int kRingDefault = 300;
inline constexpr int kRingMax = 4096;
inline constexpr int kCohDefault = 200;
inline constexpr int kCohMax = 8192;
inline constexpr int kPeekDefaultW = 8;
inline constexpr int kPeekMax = 128;
inline constexpr int kDiffSamples = 8;
inline constexpr int kPerfAll = -1;
inline constexpr int kPerfWide = 1;
inline constexpr int kPerf43 = 0;

const DebugHostView* view() { return debug_server_host_view(); }

// Fetches one function pointer from the host view by member pointer. No host and a host without
// that function both give null, so callers need a single test.
template <typename T>
T* gl(T* DebugHostView::*field)
{
    const DebugHostView* v = view();
    return v != nullptr ? v->*field : nullptr;
}

void handle_gl_vram_diff(int id, const char*)
{
    auto diff = gl(&DebugHostView::gl_vram_diff);
    int count = 0, bbox[4] = {}, points[2 * kDiffSamples] = {};
    uint32_t values[kDiffSamples] = {};
    // The result is one more than the number of samples filled in: 0 means the comparison did not
    // run, 1 that it ran without samples, 9 that all eight slots are used. Hence the got - 1 in
    // the loop below.
    const int got = diff != nullptr ? diff(&count, bbox, points, values) : 0;
    if (got == 0)
        return dbg_reply_error(id, "GL pipeline inactive");
    // These stay zero if the renderer offers no gl_diag. Only the dirty flag goes into this reply;
    // the peek command prints the two arrays as well.
    int dirty = 0, uploads[5] = {}, pack[5] = {};
    if (auto d = gl(&DebugHostView::gl_diag))
        d(&dirty, uploads, pack);
    // The reply object is created only after the error exit, so a request gets either the error or
    // the result.
    DbgReply r(id);
    r.num("mismatches", count).begin_list("bbox");
    for (int v : bbox)
        r.item_num(v);
    r.end().num("gpu_dirty", dirty).begin_list("samples_xy_fbo_cpu");
    // Each value holds the CPU copy's pixel in the high half and the GPU copy's in the low half.
    for (int i = 0; i < std::min(got - 1, kDiffSamples); ++i)
        r.begin_list()
            .item_num(points[2 * i])
            .item_num(points[2 * i + 1])
            .hex(nullptr, values[i] & 0xFFFF, 4)
            .hex(nullptr, values[i] >> 16, 4)
            .end();
    r.end();
}

void handle_gl_fbo_peek(int id, const char* request)
{
    const int x = json_get_int(request, "x", 0);
    const int y = json_get_int(request, "y", 0);
    // Width and height are clamped to 1..128, which bounds the buffer at 128 * 128 = 16384 pixels.
    // The position is not clamped; a rectangle the renderer rejects ends in the error reply below.
    const int w = std::clamp(json_get_int(request, "w", kPeekDefaultW), 1, kPeekMax);
    const int h = std::clamp(json_get_int(request, "h", 1), 1, kPeekMax);
    std::vector<uint16_t> px(size_t(w) * size_t(h));
    auto peek = gl(&DebugHostView::gl_fbo_peek);
    // The buffer is sized to w * h before this call because the renderer writes the pixels
    // straight into it.
    if (peek == nullptr || peek(x, y, w, h, px.data()) == 0)
        return dbg_reply_error(id, "GL pipeline inactive or rect out of range");
    int dirty = 0, uploads[5] = {}, pack[5] = {};
    if (auto d = gl(&DebugHostView::gl_diag))
        d(&dirty, uploads, pack);
    DbgReply r(id);
    r.num("x", x).num("y", y).num("w", w).num("h", h).num("gpu_dirty", dirty).begin_list("pending");
    for (int v : uploads)
        r.item_num(v);
    r.end().begin_list("pack");
    for (int v : pack)
        r.item_num(v);
    // The pixels are sent as one run of hex digits, so the client needs w and h from the same
    // reply to split it into rows.
    r.end().hex_digits("hex", dbg_hex_u16(px.data(), px.size()));
}

// The number of frames the renderer's timing aggregate of that mode holds.
int perf_samples(int mode)
{
    // The aggregate has to be given a buffer of this size, but only its return value is used; the
    // bytes are dropped. Without the function the count is 0.
    uint8_t raw[kDebugGlPerfBytes] = {};
    auto f = gl(&DebugHostView::gl_perf_aggregate);
    return f != nullptr ? f(mode, raw) : 0;
}

void handle_frame_perf(int id, const char*)
{
    const int samples = perf_samples(kPerfAll);
    // Zero and negative counts both end here, as does a missing renderer, for which perf_samples
    // returns 0.
    if (samples <= 0)
        return dbg_reply_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    // The renderer measures no frame timings in this program (its aggregates stay empty), so past the
    // refusal the reply carries only the counts it does give.
    double tex = 0;
    // Optional, like the batch counters below: without the function the fraction stays 0.
    if (auto split = gl(&DebugHostView::gl_prim_split))
        split(&tex);
    uint64_t batches[8] = {};
    if (auto b = gl(&DebugHostView::gl_batch_diag))
        b(batches);
    DbgReply r(id);
    r.num("samples", samples).num("wide_frames", perf_samples(kPerfWide)).num("frames_4_3", perf_samples(kPerf43));
    r.fmt_bare("tex_frac", "%.3f", tex);
    auto ablate = gl(&DebugHostView::gl_get_ws_ablate);
    r.num("ws_ablate", ablate != nullptr ? ablate() : 0).begin_list("batch_diag");
    for (uint64_t b : batches)
        r.unum(nullptr, b);
    r.end();
}

const char* present_path_name(uint8_t path)
{
    static const char* const kNames[] = {"blank", "native43", "wide", "canonical"};
    // A value past the end of the table gives "?", so an unknown path still yields a printable
    // row.
    return path < std::size(kNames) ? kNames[path] : "?";
}

void handle_present_ring(int id, const char* request)
{
    const int n = std::clamp(json_get_int(request, "n", kRingDefault), 1, kRingMax);
    const DebugHostView* v = view();
    // The total is 0 without a host, so the loop below, which uses v without testing it again, is
    // then not entered.
    const uint64_t total = v != nullptr && v->present_total != nullptr ? v->present_total() : 0;
    DbgReply r(id);
    r.unum("total", total).begin_list("events");
    // Starts at the oldest of the n newest records: with a total of 1000 and n = 300 it runs from
    // 700 to 999. The comparison comes first because the unsigned subtraction would wrap when
    // fewer than n records exist.
    for (uint64_t s = uint64_t(n) < total ? total - uint64_t(n) : 0; s < total; ++s) {
        DebugPresentRecord e{};
        // A refused record is skipped without a placeholder, so the sequence numbers may have gaps
        // and fewer than n rows may come back.
        if (v->present_get == nullptr || !v->present_get(s, &e))
            continue;
        r.begin_list()
            .unum(nullptr, s)
            .unum(nullptr, e.counter)
            .str(nullptr, present_path_name(e.path))
            .unum(nullptr, e.wide_w)
            .unum(nullptr, e.disp_w)
            .unum(nullptr, e.disp_h)
            .unum(nullptr, e.flag0)
            .unum(nullptr, e.flag1)
            .unum(nullptr, e.zero)
            .num(nullptr, e.diff)
            .unum(nullptr, e.offset)
            .unum(nullptr, e.value0)
            .unum(nullptr, e.value1)
            .end();
    }
}

// The names of the renderer's own path numbers, which differ from the host's in present_path_name:
// 0 is "vram" here and "blank" there.
const char* gl_path_name(uint8_t path)
{
    static const char* const kNames[] = {"vram", "wide", "cpu", "blank", "interp"};
    return path < std::size(kNames) ? kNames[path] : "?";
}

// The presentation record's layout: frame, time, path, centre pixel, GL error, two rectangles and
// four further bytes.
inline constexpr int kPresTime = 4, kPresPath = 8, kPresPixel = 9, kPresError = 12, kPresRects = 14, kPresExtra = 30;

void handle_gl_present_ring(int id, const char* request)
{
    const int n = std::clamp(json_get_int(request, "n", kRingDefault), 1, kRingMax);
    auto total_of = gl(&DebugHostView::gl_pres_total);
    auto get = gl(&DebugHostView::gl_pres_get);
    const uint64_t total = total_of != nullptr ? total_of() : 0;
    DbgReply r(id);
    // The clock is cut to 32 bits, the width of the time field in each record.
    r.unum("total", total).unum("now_ms", uint32_t(dbg_phase_now_ms())).begin_list("events");
    for (uint64_t s = uint64_t(n) < total ? total - uint64_t(n) : 0; s < total && get != nullptr; ++s) {
        uint8_t p[kDebugGlPresBytes] = {};
        if (!get(s, p))
            continue;
        r.begin_list()
            .unum(nullptr, s)
            .unum(nullptr, platform::le_get_u32(p))
            .str(nullptr, gl_path_name(p[kPresPath]))
            .unum(nullptr, platform::le_get_u32(p + kPresTime));
        // Two rectangles of four 16-bit values follow each other from byte 14. The third value of
        // the second one is at 14 + 8 + 4 = 26, and the last ends at byte 29, just before the
        // extra bytes.
        for (int rect = 0; rect < 2; ++rect) {
            r.begin_list();
            // The cast to int16_t restores the sign, so a coordinate stored as 0xFFFF prints as -1
            // and not as 65535.
            for (int k = 0; k < 4; ++k)
                r.num(nullptr, int16_t(platform::le_get_u16(p + kPresRects + 8 * rect + 2 * k)));
            r.end();
        }
        r.begin_list().unum(nullptr, p[kPresPixel]).unum(nullptr, p[kPresPixel + 1]).unum(nullptr, p[kPresPixel + 2]).end();
        r.unum(nullptr, platform::le_get_u16(p + kPresError)).begin_list();
        for (int k = 0; k < 4; ++k)
            r.unum(nullptr, p[kPresExtra + k]);
        r.end().end();
    }
}

const char* coh_kind_name(uint8_t kind)
{
    static const char* const kNames[] = {"flush", "fill", "copy_src", "copy",   "draw", "pack",
                                         "ensure", "present", "upload", "peek", "diff"};
    // Kinds count from 1, so 1 is "flush" and 11 is "diff"; 0 and anything above 11 give "?".
    return kind >= 1 && kind <= std::size(kNames) ? kNames[kind - 1] : "?";
}

// Offsets in a coherency record: the frame number fills bytes 0 to 3, the kind is at byte 4, and
// the four 16-bit values run from byte 6 to byte 13.
inline constexpr int kCohKind = 4, kCohRect = 6;

void handle_gl_coh_ring(int id, const char* request)
{
    const int n = std::clamp(json_get_int(request, "n", kCohDefault), 1, kCohMax);
    // A negative value, the default, turns the frame filter off. The filter works on the n newest
    // records already chosen and does not search further back, so a high limit can leave few rows
    // or none.
    const int frame_min = json_get_int(request, "frame_min", -1);
    auto total_of = gl(&DebugHostView::gl_coh_total);
    auto get = gl(&DebugHostView::gl_coh_get);
    const uint64_t total = total_of != nullptr ? total_of() : 0;
    DbgReply r(id);
    r.unum("total", total).begin_list("events");
    for (uint64_t s = uint64_t(n) < total ? total - uint64_t(n) : 0; s < total && get != nullptr; ++s) {
        uint8_t p[kDebugGlCohBytes] = {};
        if (!get(s, p))
            continue;
        const uint32_t frame = platform::le_get_u32(p);
        // The sign is tested before the cast, because -1 as an unsigned number is 4294967295 and
        // would reject practically every frame.
        if (frame_min >= 0 && frame < uint32_t(frame_min))
            continue;
        r.begin_list().unum(nullptr, s).unum(nullptr, frame).str(nullptr, coh_kind_name(p[kCohKind]));
        for (int k = 0; k < 4; ++k)
            r.num(nullptr, int16_t(platform::le_get_u16(p + kCohRect + 2 * k)));
        r.end();
    }
}

}  // namespace

// Ends in a null pair, which has to stay last when commands are added.
const DbgCommand kDbgRenderDiagCommands[] = {
    {"gl_coh_ring", handle_gl_coh_ring},
    {"gl_present_ring", handle_gl_present_ring},
    {"present_ring", handle_present_ring},
    {"frame_perf", handle_frame_perf},
    {"gl_fbo_peek", handle_gl_fbo_peek},
    {"gl_vram_diff", handle_gl_vram_diff},
    {nullptr, nullptr},
};
