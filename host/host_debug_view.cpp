// The host's side of the debug server's host view: its audio output, movie-skip settings, load
// transitions, load turbo, present ring and native-wide switch, and the hardware renderers'
// switches and diagnostics, handed to the runtime as a table.
#include "host/host_debug_view.h"

#include <cstring>

#include "host/audio_pump.h"
#include "host/audio_step.h"
#include "host/audio_step_internal.h"
#include "host/frame_skip.h"
#include "host/host_diag.h"
#include "host/host_settings.h"
#include "host/ws_projection.h"
#include "mods/game_options_persist.h"
#include "mods/text_xlate.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/diag/debug_host_view.h"

namespace {

// The two counts pass through uint64_t locals and are then assigned, so the view's own fields may
// have another integer type.
void audio_out(DebugAudioOut* out)
{
    uint64_t underruns = 0, overruns = 0;
    out->active = psx_audio_out_stats(&out->fill_ms, &out->target_ms, &underruns, &overruns, &out->correction,
                                      &out->legacy, &out->host_rate);
    out->underruns = underruns;
    out->overflow_drops = overruns;
}

// Answers 0 and leaves out as it was when load_transition_get refuses seq. The braces fill
// DebugLoadEdge by position, so the list must keep the order of its fields.
int load_edge(uint64_t seq, DebugLoadEdge* out)
{
    LoadTransitionEntry e{};
    if (!load_transition_get(seq, &e))
        return 0;
    *out = {e.frame, e.ticks, e.load_run, e.data_read, e.loading, e.turbo};
    return 1;
}

static_assert(kDebugGlCohBytes == kGlCohRecordBytes && kDebugGlPresBytes == kGlPresRecordBytes &&
                  kDebugGlPerfBytes == kGlPerfAggregateBytes,
              "the debug view carries the renderer's records unchanged");

// Each shift brings one 16-bit field of sizes to the bottom and the cast drops the rest. With
// sizes 0x0001028000F00140 the display is 0x140 = 320 wide and 0xF0 = 240 high, the present width
// is 0x280 = 640 and the widescreen state is 1.
int present_get(uint64_t seq, DebugPresentRecord* out)
{
    PresentRingEntry e{};
    if (!present_ring_get(seq, &e))
        return 0;
    *out = {e.gpu_frame,
            e.kind,
            uint16_t(e.sizes >> 32),
            uint16_t(e.sizes),
            uint16_t(e.sizes >> 16),
            e.ws_state[0],
            e.ws_state[1],
            e.fallback,
            e.frame_age,
            uint16_t(e.sizes >> 48),
            e.ws_counters[0],
            e.ws_counters[1]};
    return 1;
}

// The renderer hands both rates over as the bits of a double in a uint64_t: 60.0 arrives as
// 0x404E000000000000. They are copied byte for byte, as an ordinary assignment would convert the
// number instead.
void gl_interp(DebugGlInterp* out)
{
    uint64_t host = 0, target = 0;
    gl_renderer_interpolation_diag(&out->enabled, &out->suspended, &out->history, &host, &target, &out->swaps);
    std::memcpy(&out->host_hz, &host, sizeof host);
    std::memcpy(&out->target_hz, &target, sizeof target);
}

// Filled by position, so a new entry must go where DebugHostView declares it; two neighbours of
// the same type would swap without a compile error. The plain addresses let the server reach the
// live variables, so the settings object must stay where it is.
const DebugHostView kView = {
    audio_out,
    debug_get_fmv_config,
    load_transition_total,
    load_edge,
    &host_settings_edit().turbo_loads_enabled,
    &g_turbo_loads_frames,
    &g_turbo_audio_sink_enabled,
    turbo_audio_sink_active,
    &g_turbo_audio_sink_frames,
    psx_ws_set_native_wide,
    psx_ws_get_native_wide,
    present_ring_total,
    present_get,
    stack_profile_json,
    game_options_debug_json,
    text_xlate_debug_json,
    gl_renderer_set_wide_fast,
    gl_renderer_get_wide_fast,
    gl_interp,
    gl_renderer_set_ws_ablate,
    gl_renderer_get_ws_ablate,
    gl_renderer_backdrop_gate,
    gl_renderer_sync_cpu,
    vk_renderer_sync_cpu,
    gl_renderer_coh_total,
    gl_renderer_coh_get,
    gl_renderer_pres_total,
    gl_renderer_pres_get,
    gl_renderer_diag,
    gl_renderer_fbo_peek,
    gl_renderer_vram_diff,
    gl_renderer_perf_aggregate,
    gl_renderer_perf_prim_split,
    gl_renderer_batch_diag,
    vk_perf_json,
};

}  // namespace

void host_debug_view_install() { debug_server_set_host_view(&kView); }
