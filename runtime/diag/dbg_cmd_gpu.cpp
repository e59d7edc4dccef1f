// Debug commands that read the GPU's capture tables and counters and the GTE's widescreen dome
// probe: shaded quads, the first VRAM uploads and read-backs with their guest context, GP0 opcode
// counts, the extent of the GP0 packet ring, and the call sites whose projections are deep enough.
#include <algorithm>

#include "runtime/diag/debug_server_internal.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gte/gte_widescreen.h"

namespace {

// Copies GPU and GTE diagnostic data through accessor functions into locals and prints them, so
// the handlers hold no state of their own. Most are plain reads; capture_quads arms a capture that
// get_quads reads back later, and ws_dome_probe can set its probe before dumping it. The longer
// lists test a byte limit before a record is added, so a reply may run past it by one record and
// may list fewer than its count field says.
inline constexpr size_t kQuadsLimit = 7935;
inline constexpr size_t kA0Limit = 65035;
inline constexpr size_t kC0Limit = 7891;
inline constexpr size_t kDomeLimit = 4015;
// Sizes the three result arrays and the sort order, and is passed to the dump as their capacity,
// so all of them must change together.
inline constexpr int kDomeSlots = 48;
inline constexpr int kOpcodes = 256;

void handle_capture_quads(int id, const char*)
{
    gpu_arm_shaded_quad_capture();
    dbg_reply_ok(id);
}

void handle_get_quads(int id, const char*)
{
    ShadedQuadCapture* quads = nullptr;
    const int n = gpu_get_shaded_quad_capture(&quads);
    DbgReply r(id);
    r.num("count", n).begin_list("quads");
    for (int i = 0; quads != nullptr && i < n && r.size() <= kQuadsLimit; ++i) {
        r.begin_object().begin_list("v");
        // "v" is a flat list of the four x values followed by the four y values, x0 x1 x2 x3 y0 y1
        // y2 y3, not pairs. A reader has to join item k with item k + 4.
        for (int k = 0; k < 4; ++k)
            r.item_num(quads[i].x[k]);
        for (int k = 0; k < 4; ++k)
            r.item_num(quads[i].y[k]);
        r.end().begin_list("c");
        for (int k = 0; k < 4; ++k)
            r.item_hex(quads[i].colour[k], 6);
        r.end().end();
    }
}

void handle_a0_history(int id, const char*)
{
    const int n = gpu_get_a0_count();
    DbgReply r(id);
    r.num("count", n).begin_list("uploads");
    for (int i = 0; i < n && r.size() <= kA0Limit; ++i) {
        // Cleared for each upload, so a field that an accessor leaves unset prints as 0 and not as
        // the previous upload's value.
        uint32_t x = 0, y = 0, w = 0, h = 0, w0 = 0, w1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0,
                 a0 = 0, a1 = 0, frame = 0;
        uint32_t stack[GPU_A0_STACK_WORDS] = {};
        // A refused index ends the list, so it can be shorter than "count". The two calls after it
        // add context for the same index, and their results are not checked.
        if (!gpu_get_a0_history(i, &x, &y, &w, &h, &w0, &w1, &words))
            break;
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stack);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        r.begin_object()
            .num("i", i)
            .unum("x", x)
            .unum("y", y)
            .unum("w", w)
            .unum("h", h)
            .hex("fw0", w0)
            .hex("fw1", w1)
            .unum("words", words)
            .hex("func", func)
            .hex("sp", sp)
            .hex("ra", ra)
            .hex("s1", s1)
            .hex("s2", s2)
            .hex("a0", a0)
            .hex("a1", a1)
            .unum("frame", frame)
            .begin_list("stk");
        for (uint32_t word : stack)
            r.item_hex(word);
        r.end().end();
    }
}

void handle_c0_history(int id, const char*)
{
    const int n = gpu_get_c0_count();
    DbgReply r(id);
    r.num("count", n).begin_list("reads");
    for (int i = 0; i < n && r.size() <= kC0Limit; ++i) {
        uint32_t x = 0, y = 0, w = 0, h = 0, func = 0, sp = 0, s1 = 0, w0 = 0, w1 = 0, reads = 0;
        // As with the uploads, the first index refused ends the list.
        if (!gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &w0, &w1, &reads))
            break;
        r.begin_object()
            .num("i", i)
            .unum("x", x)
            .unum("y", y)
            .unum("w", w)
            .unum("h", h)
            .hex("func", func)
            .hex("sp", sp)
            .hex("s1", s1)
            .hex("fw0", w0)
            .hex("fw1", w1)
            .unum("reads", reads)
            .end();
    }
}

void handle_gpu_opcodes(int id, const char*)
{
    DbgReply r(id);
    r.begin_object("opcodes");
    for (int op = 0; op < kOpcodes; ++op) {
        const uint32_t count = gpu_get_opcode_count(op);
        // Opcodes with a zero count are left out, so a missing key means 0.
        if (count == 0)
            continue;
        char key[8];
        // The key is four characters and a terminator, such as 0x02 or 0xFF, since op stays below
        // 256.
        std::snprintf(key, sizeof key, "0x%02X", op);
        r.unum(key, count);
    }
}

void handle_gpu_ring_stats(int id, const char*)
{
    uint32_t oldest = 0, newest = 0;
    // Both start at 0, which is what the reply shows if the call leaves them unset.
    gpu_gp0_ring_frame_span(&oldest, &newest);
    DbgReply(id)
        .unum("total", gpu_gp0_ring_total())
        .unum("capacity", GP0_RING_CAPACITY)
        .num("max_words", GP0_RING_MAX_WORDS)
        .unum("oldest_frame", oldest)
        .unum("newest_frame", newest);
}

void handle_ws_dome_probe(int id, const char* request)
{
    const int on = json_get_int(request, "on", -1);
    const int thr = json_get_int(request, "thr", -1);
    // Without "on" the probe's setting is left alone and "thr" is ignored. An "on" of 0 is passed
    // through too, and an absent "thr" goes along as -1.
    if (on >= 0)
        gte_dome_probe(on, thr);
    int32_t sites[kDomeSlots], counts[kDomeSlots], largest[kDomeSlots];
    // The arrays are not initialised, so just the first n elements may be read.
    const int n = gte_dome_probe_dump(sites, counts, largest, kDomeSlots);
    // Sorting indices keeps the three parallel arrays in step without moving them: counts of 3, 9,
    // 3 give the order 1, 0, 2.
    int order[kDomeSlots];
    for (int i = 0; i < n; ++i)
        order[i] = i;
    // Largest count first; equal counts keep slot order.
    std::stable_sort(order, order + n, [&](int a, int b) { return counts[a] > counts[b]; });
    DbgReply r(id);
    r.num("n", n).begin_list("funcs");
    for (int i = 0; i < n && r.size() <= kDomeLimit; ++i)
        r.begin_object()
            .hex("ra", uint32_t(sites[order[i]]))
            .num("n", counts[order[i]])
            .num("max_sz", largest[order[i]])
            .end();
}

}  // namespace

const DbgCommand kDbgGpuCommands[] = {
    {"capture_quads", handle_capture_quads},
    {"get_quads", handle_get_quads},
    {"a0_history", handle_a0_history},
    {"c0_history", handle_c0_history},
    {"gpu_opcodes", handle_gpu_opcodes},
    {"gpu_ring_stats", handle_gpu_ring_stats},
    {"ws_dome_probe", handle_ws_dome_probe},
    {nullptr, nullptr},
};
