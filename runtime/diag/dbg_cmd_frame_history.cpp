// Debug commands for frames and the pad: the current debug frame, arming the recording of one
// frame's accesses, the records of the frame-history ring, the removed run-control commands (which
// name the ring readers to use instead) and the injection of pad buttons and analog axes.
#include <cstring>

#include "runtime/diag/dbg_input.h"
#include "runtime/diag/debug_server_internal.h"

namespace {

inline constexpr int kAbsent = -1;
inline constexpr int64_t kMaxRangeSpan = 199;  // end - start: 200 frames per request
inline constexpr int kPressFramesDefault = 2;
inline constexpr int kAxisMax = 255;
inline constexpr uint8_t kAxisCentre = 0x80;
inline constexpr int kAxes = 4;

void handle_frame(int id, const char*) { DbgReply(id).unum("frame", s_frame_count); }

void handle_record_frame(int id, const char* request)
{
    debug_server_arm_record_frame(json_get_int(request, "frame", kAbsent));
    DbgReply(id).num("armed_frame", debug_server_record_frame_target()).unum("cur_frame", s_frame_count);
}

// The frame lies in the window of the last frames the ring holds.
bool in_window(int64_t f)
{
    const uint64_t c = g_dbg.history_count;
    return f >= 0 && uint64_t(f) >= dbg_ring_oldest(c, kDbgFrameHistory) && uint64_t(f) < c;
}

// The record of frame f when the ring holds it, else null.
const DbgFrameRecord* available(int64_t f)
{
    if (g_dbg.frame_history == nullptr || !in_window(f))
        return nullptr;
    const DbgFrameRecord& r = g_dbg.frame_history[uint64_t(f) % kDbgFrameHistory];
    return r.frame == uint64_t(f) ? &r : nullptr;
}

void handle_get_frame(int id, const char* request)
{
    const int f = json_get_int(request, "frame", kAbsent);
    if (f < 0)
        return dbg_reply_error(id, "missing frame");
    if (!in_window(f))
        return dbg_reply_error(id, "frame not in buffer");
    const DbgFrameRecord* rec = available(f);
    if (rec == nullptr)
        return dbg_reply_error(id, "frame record mismatch");
    // The function text is escaped like every other text field, so a stray quote cannot break the reply.
    char func[sizeof rec->func + 1] = {};
    std::memcpy(func, rec->func, sizeof rec->func);
    DbgReply r(id);
    r.unum("frame", uint32_t(rec->frame))
        .num("verify_pass", rec->verify)
        .num("diff_count", int32_t(rec->diff_count))
        .hex("cop0_sr", rec->sr)
        .hex("cop0_cause", rec->cause)
        .hex("cop0_epc", rec->epc)
        .hex("i_stat", rec->i_stat)
        .hex("i_mask", rec->i_mask)
        .begin_object("display")
        .num("x", uint16_t(rec->disp_x))
        .num("y", uint16_t(rec->disp_y))
        .num("w", uint16_t(rec->disp_w))
        .num("h", uint16_t(rec->disp_h))
        .num("disabled", uint8_t(rec->disp_off))
        .end()
        .hex("pad_buttons", uint16_t(rec->pad_buttons), 4)
        .hex("sio_stat", uint16_t(rec->sio_stat), 4)
        .hex("sio_ctrl", uint16_t(rec->sio_ctrl), 4)
        .unum("dispatch_count", rec->dispatch_count)
        .unum("total_dispatches", rec->dispatch_total)
        .str("last_func", func)
        .begin_list("gpr");
    for (uint32_t v : rec->gpr)
        r.item_hex(v);
    r.end();
}

// Reads "start" and "end"; on refusal the error is sent and false returned.
bool frame_span(int id, const char* request, int* start, int* end)
{
    *start = json_get_int(request, "start", kAbsent);
    *end = json_get_int(request, "end", kAbsent);
    if (*start < 0 || *end < 0) {
        dbg_reply_error(id, "missing start/end");
        return false;
    }
    if (int64_t(*end) - *start > kMaxRangeSpan) {
        dbg_reply_error(id, "max 200 frames per request");
        return false;
    }
    return true;
}

void handle_frame_range(int id, const char* request)
{
    int start = 0, end = 0;
    if (!frame_span(id, request, &start, &end))
        return;
    DbgReply r(id);
    r.begin_list("frames");
    for (int f = start; f <= end; ++f) {
        r.begin_object().num("frame", f);
        if (const DbgFrameRecord* rec = available(f))
            r.num("verify", rec->verify).hex("sr", rec->sr).hex("i_stat", rec->i_stat).hex("pad", uint16_t(rec->pad_buttons), 4);
        else
            r.boolean("available", false);
        r.end();
    }
}

void handle_frame_timeseries(int id, const char* request)
{
    int start = 0, end = 0;
    if (!frame_span(id, request, &start, &end))
        return;
    DbgReply r(id);
    r.begin_list("ts");
    for (int f = start; f <= end; ++f) {
        const DbgFrameRecord* rec = available(f);
        if (rec == nullptr) {
            r.raw(nullptr, "null");
            continue;
        }
        r.begin_object()
            .num("f", f)
            .num("v", rec->verify)
            .hex("sr", rec->sr)
            .hex("ist", rec->i_stat)
            .hex("imk", rec->i_mask)
            .hex("pad", uint16_t(rec->pad_buttons), 4)
            .unum("dc", rec->dispatch_count)
            .end();
    }
}

template <const char* Message>
void handle_removed(int id, const char*)
{
    dbg_reply_error(id, Message);
}

constexpr char kRunToFrame[] =
    "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead";
constexpr char kStep[] =
    "step is removed; query a ring buffer over the window of interest instead of advancing N frames synchronously";
constexpr char kContinue[] = "continue is removed (pause is removed; nothing to resume)";
constexpr char kPause[] = "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) "
                          "instead of synthesizing a snapshot";

// The four axes: the override is on when any is given; each is its value, 255 above that, or the
// centre when negative or absent.
void set_axes(const char* request)
{
    static const char* const kNames[kAxes] = {"lx", "ly", "rx", "ry"};
    g_dbg_input.axis_valid = 0;
    for (int i = 0; i < kAxes; ++i) {
        const int v = json_get_int(request, kNames[i], kAbsent);
        if (v >= 0)
            g_dbg_input.axis_valid = 1;
        g_dbg_input.axes[i] = v < 0 ? kAxisCentre : v > kAxisMax ? uint8_t(kAxisMax) : uint8_t(v);
    }
}

void handle_press(int id, const char* request)
{
    const int buttons = json_get_int(request, "buttons", kAbsent);
    if (buttons < 0)
        return dbg_reply_error(id, "missing buttons");
    g_dbg_input.button = buttons;
    g_dbg_input.frames = json_get_int(request, "frames", kPressFramesDefault);
    set_axes(request);
    dbg_reply_ok(id);
}

void handle_set_input(int id, const char* request)
{
    uint32_t buttons = 0;
    if (!json_get_hex(request, "buttons", &buttons))
        return dbg_reply_error(id, "missing buttons");
    g_dbg_input.button = int32_t(buttons);
    g_dbg_input.frames = 0;
    set_axes(request);
    dbg_reply_ok(id);
}

}  // namespace

const DbgCommand kDbgFrameHistoryCommands[] = {
    {"frame", handle_frame},
    {"record_frame", handle_record_frame},
    {"set_input", handle_set_input},
    {"press", handle_press},
    {"pause", handle_removed<kPause>},
    {"continue", handle_removed<kContinue>},
    {"step", handle_removed<kStep>},
    {"run_to_frame", handle_removed<kRunToFrame>},
    {"get_frame", handle_get_frame},
    {"frame_range", handle_frame_range},
    {"frame_timeseries", handle_frame_timeseries},
    {nullptr, nullptr},
};
