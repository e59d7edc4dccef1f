// Debug commands of the sound path: the SPU's registers, voices, sound RAM and key-event ring, the
// audio trace with its taps and events, the host's audio output, and a WAV dump of one tap.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "runtime/diag/debug_host_view.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_diag.h"
#include "runtime/spu/spu_events.h"

namespace {

// Answers debug requests about sound by copying state out of the SPU, the audio trace or the host
// into local structs and arrays, then printing those copies as reply fields. Handlers that take
// parameters read them from the request first and clamp list sizes, so a buffer is never smaller
// than the count passed with it. Failure paths return before a DbgReply is built, which keeps an
// error and a normal reply from both going out for one id. The handlers share no state of their
// own, and the table at the end binds them to command names.
inline constexpr int kEventsDefault = 256;
inline constexpr int kAudioEventsMax = 8192;
inline constexpr int kSpuEventsMax = 4096;
inline constexpr int kSpuRamLenDefault = 16;
inline constexpr int kSpuRamLenMax = 4096;
inline constexpr int kSpuVoices = 24;
// One bit per voice, 24 in all, so the masks print as six hex digits with voice 0 in the lowest
// bit and voice 23 at 0x800000.
inline constexpr uint32_t kMask24 = 0xFFFFFF;
// Keeps sound RAM addresses to the five hex digits they are printed with.
inline constexpr uint32_t kMask20 = 0xFFFFF;
inline constexpr uint32_t kMask12 = 0xFFF;
inline constexpr size_t kPathField = 512;
// Sizes the name table and bounds the loop in handle_audio_stats, so a further tap needs both a
// new name and a larger value here.
inline constexpr int kListedTaps = 3;
// Voice register order as the SPU keeps them.
enum { kVoiceVolL, kVoiceVolR, kVoicePitch, kVoiceStart, kVoiceAdsrLo, kVoiceAdsrHi, kVoiceEnv, kVoiceRepeat };
// The start and repeat registers count in units of 8 bytes: a register value of 0x0202 stands for
// byte address 0x01010.
inline constexpr uint32_t kSpuAddrUnit = 8;

void handle_audio_events(int id, const char* request)
{
    // A count of zero or below becomes 1 and 100000 becomes 8192, so the allocation below has a
    // fixed upper bound and is never empty.
    const int count = std::clamp(json_get_int(request, "count", kEventsDefault), 1, kAudioEventsMax);
    // The nothrow form yields null when memory runs out, which lets the handler answer with an
    // error instead of throwing out of the command.
    std::unique_ptr<AudioTraceEvent[]> events(new (std::nothrow) AudioTraceEvent[size_t(count)]);
    if (!events) {
        dbg_reply_err(id, "alloc");
        return;
    }
    // The reply's "count" is the number of events copied, while "total" comes from the trace's own
    // counter, so the two can differ.
    const int n = audio_trace_events_get(events.get(), count);
    DbgReply r(id);
    r.unum("total", audio_trace_events_total()).num("count", n).begin_list("events");
    for (int i = 0; i < n; ++i) {
        const AudioTraceEvent& e = events[size_t(i)];
        // The value is converted to unsigned before printing, so a value of -1 would appear as
        // 0xFFFFFFFF.
        r.begin_object()
            .unum("seq", e.seq)
            .unum("smp", e.tap0_total)
            .unum("frame", e.frame)
            .str("kind", audio_trace_event_name(e.type))
            .fmt("a", "0x%X", uint32_t(e.value))
            .fmt("b", "0x%X", e.argument)
            .end();
    }
}

void handle_audio_wav(int id, const char* request)
{
    char name[kPathField];
    if (json_get_str(request, "path", name, sizeof name) == nullptr) {
        dbg_reply_err(id, "missing path");
        return;
    }
    char path[kPathField * 2];
    // Nothing is sent here on failure; the helper receives the request id for that. The resolved
    // path serves only as a check, since the dump below is given the plain name.
    if (!dbg_output_path(id, name, path, sizeof path))
        return;
    const int tap = json_get_int(request, "tap", 0);
    // Set before the reads because the results of json_get_i64 are not looked at: a field that is
    // not written leaves start at -1 and count at 0, and these go to the dump as they are.
    int64_t start = -1, count = 0;
    json_get_i64(request, "start", &start);
    json_get_i64(request, "count", &count);
    // The trace writes into the diagnostics folder itself, under the plain name.
    const int64_t frames = audio_trace_dump_wav(tap, name, start, count);
    // Only a negative result is an error; a dump of zero frames still gets the normal reply.
    if (frames < 0) {
        dbg_reply_err(id, "dump failed (bad tap/path or empty ring)");
        return;
    }
    DbgReply(id)
        .num("tap", tap)
        .num("frames", frames)
        .unum("rate", audio_trace_tap_rate(tap))
        .unum("tap_total", audio_trace_tap_total(tap));
}

void handle_audio_stats(int id, const char*)
{
    // The order must follow the trace's tap numbers, because the same index picks the name, the
    // counters in s.taps and the rate.
    static const char* const kTapNames[kListedTaps] = {"spu_out", "cd_in", "host"};
    AudioTraceStats s{};
    audio_trace_get_stats(&s);
    DbgReply r(id);
    r.begin_list("taps");
    for (int t = 0; t < kListedTaps; ++t)
        r.begin_object()
            .str("name", kTapNames[t])
            .unum("frames", s.taps[t].frames)
            .unum("nonzero", s.taps[t].nonzero)
            .unum("audible", s.taps[t].audible)
            .unum("peak", s.taps[t].peak)
            .unum("rate", audio_trace_tap_rate(t))
            .end();
    // Closes the tap list, so that the counters that follow become members of the reply itself and
    // not of the list.
    r.end()
        .unum("pump_calls", s.pump_calls)
        .unum("pump_skips", s.pump_skips)
        .unum("underruns", s.underruns)
        .unum("queue_hiwater", s.queue_high)
        .unum("queue_lowater", s.queue_low)
        .unum("mutes", s.mutes)
        .unum("unmutes", s.unmutes)
        .unum("events_total", s.events_total);
    // Zeroed first, so without a host view or its audio_out callback the "out" object is still
    // sent, with zeros and the mode "bridge-pull".
    DebugAudioOut out{};
    const DebugHostView* host = debug_server_host_view();
    if (host != nullptr && host->audio_out != nullptr)
        host->audio_out(&out);
    // The nested object keeps the host's "underruns" apart from the trace counter of the same name
    // above.
    r.begin_object("out")
        .num("active", out.active)
        .str("mode", out.legacy ? "legacy-push" : "bridge-pull")
        .num("host_rate", out.host_rate)
        .fmt_bare("fill_ms", "%.1f", out.fill_ms)
        .fmt_bare("target_ms", "%.1f", out.target_ms)
        .unum("underruns", out.underruns)
        .unum("overflow_drops", out.overflow_drops)
        .fmt_bare("correction", "%.5f", out.correction)
        .end();
}

void handle_spu_events(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kEventsDefault), 1, kSpuEventsMax);
    std::unique_ptr<SpuEvent[]> events(new (std::nothrow) SpuEvent[size_t(count)]);
    if (!events) {
        dbg_reply_err(id, "alloc");
        return;
    }
    // Fewer events than asked for may come back, so the loop runs to n and not to count.
    const int n = spu_event_get(events.get(), count);
    DbgReply r(id);
    r.unum("total", spu_event_total()).num("count", n).begin_list("events");
    for (int i = 0; i < n; ++i) {
        const SpuEvent& e = events[size_t(i)];
        // The adsr word packs both envelope registers: 0x5FC080FF prints as adsr_lo 80FF and
        // adsr_hi 5FC0. The event's value is cut to 20 bits for "addr", so 0x12345 prints whole
        // and higher bits are dropped.
        r.begin_object()
            .unum("seq", e.seq)
            .unum("frame", e.frame)
            .str("kind", spu_event_name(e.type))
            .unum("v", e.voice)
            .hex("pitch", e.pitch, 4)
            .hex("addr", uint32_t(e.value) & kMask20, 5)
            .hex("adsr_lo", e.adsr & 0xFFFF, 4)
            .hex("adsr_hi", e.adsr >> 16, 4)
            .hex("vol_l", e.vol_l, 4)
            .hex("vol_r", e.vol_r, 4)
            .end();
    }
}

void handle_spu_ram(int id, const char* request)
{
    // The address goes to the SPU unmasked, and a negative number turns into a large unsigned one;
    // only the address echoed in the reply is cut to 20 bits.
    const uint32_t addr = uint32_t(json_get_int(request, "addr", 0));
    const int len = std::clamp(json_get_int(request, "len", kSpuRamLenDefault), 1, kSpuRamLenMax);
    // Sized to the largest length the clamp above lets through, so the peek cannot be asked for
    // more than fits.
    uint8_t bytes[kSpuRamLenMax];
    // The returned n, not the requested length, drives the hex text and the "len" field.
    const uint32_t n = spu_ram_peek(addr, bytes, uint32_t(len));
    std::string hex;
    hex.reserve(size_t(n) * 2);
    for (uint32_t i = 0; i < n; ++i) {
        // Two digits and the terminating zero; the bytes 0x0A and 0xFF append "0AFF".
        char two[3];
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        hex += two;
    }
    DbgReply(id).hex("addr", addr & kMask20, 5).unum("len", n).str("hex", hex.c_str());
}

void handle_spu_voices(int id, const char*)
{
    SpuGlobalState g{};
    spu_get_global_state(&g);
    DbgReply r(id);
    // The voice masks are trimmed to 24 bits so that stray upper bits cannot widen the six-digit
    // fields.
    r.hex("ctrl", g.ctrl, 4)
        .hex("main_l", g.main_vol_l, 4)
        .hex("main_r", g.main_vol_r, 4)
        .hex("kon", g.kon & kMask24, 6)
        .hex("koff", g.koff & kMask24, 6)
        .hex("pmon", g.pmon & kMask24, 6)
        .hex("non", g.non & kMask24, 6)
        .hex("eon", g.eon & kMask24, 6)
        .hex("endx", g.endx & kMask24, 6)
        .hex("active_mask", g.active_mask & kMask24, 6)
        .begin_list("voices");
    for (int v = 0; v < kSpuVoices; ++v) {
        SpuVoiceState s{};
        spu_get_voice_state(v, &s);
        // "start" and "loop" are scaled from the voice registers, while "cur_addr" and
        // "repeat_addr" come from separate state fields and are printed without scaling. Comparing
        // "loop" with "repeat_addr" therefore shows whether the register and the running state
        // agree.
        r.begin_object()
            .num("v", v)
            .num("active", s.on)
            .hex("vol_l", s.regs[kVoiceVolL], 4)
            .hex("vol_r", s.regs[kVoiceVolR], 4)
            .hex("pitch", s.regs[kVoicePitch], 4)
            .hex("start", (uint32_t(s.regs[kVoiceStart]) * kSpuAddrUnit) & kMask20, 5)
            .hex("loop", (uint32_t(s.regs[kVoiceRepeat]) * kSpuAddrUnit) & kMask20, 5)
            .hex("adsr_lo", s.regs[kVoiceAdsrLo], 4)
            .hex("adsr_hi", s.regs[kVoiceAdsrHi], 4)
            .hex("cur_addr", s.cur_addr & kMask20, 5)
            .hex("repeat_addr", s.repeat_addr & kMask20, 5)
            .hex("flags", s.block_flags, 2)
            .unum("sample_idx", s.sample_index)
            .hex("phase", s.phase & 0xFFFF, 4)
            .hex("env", s.env_level, 4)
            .unum("env_phase", s.env_phase)
            .num("vol_cur_l", s.vol_cur_l)
            .num("vol_cur_r", s.vol_cur_r)
            .end();
    }
}

void handle_spu_status(int id, const char*)
{
    SpuDebugInfo d{};
    spu_debug_info(&d);
    SpuGlobalState g{};
    spu_get_global_state(&g);
    // Merges two snapshots taken one after the other: the volumes, counters and peaks come from
    // the debug info, the effect masks, IRQ, reverb, noise and sweep fields from the global state.
    DbgReply(id)
        .hex("ctrl", d.ctrl, 4)
        .hex("active_mask", d.active_mask & kMask24, 6)
        .num("main_l", d.main_l)
        .num("main_r", d.main_r)
        .num("cd_l", d.cd_l)
        .num("cd_r", d.cd_r)
        .unum("key_on_count", d.key_on_count)
        .unum("render_frames", d.render_frames)
        .unum("nonzero_frames", d.nonzero_frames)
        .num("last_peak", d.last_peak)
        .num("peak", d.peak)
        .unum("cd_frames", d.cd_frames)
        .unum("cd_push_frames", d.cd_push_frames)
        .unum("cd_overflow_frames", d.cd_overflow_frames)
        .unum("cd_underflow_frames", d.cd_underflow_frames)
        .hex("pmon", g.pmon & kMask24, 6)
        .hex("non", g.non & kMask24, 6)
        .hex("eon", g.eon & kMask24, 6)
        .hex("endx", g.endx & kMask24, 6)
        .unum("irq_flag", g.irq_flag)
        .hex("irq_addr", g.irq_addr & kMask20, 5)
        .unum("reverb_on", g.reverb_on)
        .hex("reverb_mbase", g.reverb_base & kMask20, 5)
        .hex("reverb_cur", g.reverb_cur & kMask20, 5)
        .hex("capture_pos", g.capture_pos & kMask12, 3)
        .hex("noise_lfsr", g.noise_lfsr, 4)
        .hex("sweep_l_mask", g.sweep_l_mask & kMask24, 6)
        .hex("sweep_r_mask", g.sweep_r_mask & kMask24, 6)
        .unum("sweep_main", g.sweep_main);
}

}  // namespace

// The array carries no length, so the null row marks its end and new commands must go before it.
const DbgCommand kDbgAudioCommands[] = {
    {"audio_events", handle_audio_events},
    {"audio_wav", handle_audio_wav},
    {"audio_stats", handle_audio_stats},
    {"spu_events", handle_spu_events},
    {"spu_ram", handle_spu_ram},
    {"spu_voices", handle_spu_voices},
    {"spu_status", handle_spu_status},
    {nullptr, nullptr},
};
