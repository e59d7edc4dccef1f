// The host's side of the debug server's host view: its audio output, movie-skip settings, load
// transitions and load turbo, handed to the runtime as a table.
#include "host/host_debug_view.h"

#include "host/audio_step.h"
#include "host/frame_skip.h"
#include "host/host_diag.h"
#include "host/host_settings.h"
#include "runtime/diag/debug_host_view.h"

namespace {

void audio_out(DebugAudioOut* out)
{
    uint64_t underruns = 0, overruns = 0;
    out->active = psx_audio_out_stats(&out->fill_ms, &out->target_ms, &underruns, &overruns, &out->correction,
                                      &out->legacy, &out->host_rate);
    out->underruns = underruns;
    out->overflow_drops = overruns;
}

int load_edge(uint64_t seq, DebugLoadEdge* out)
{
    LoadTransitionEntry e{};
    if (!load_transition_get(seq, &e))
        return 0;
    *out = {e.frame, e.ticks, e.load_run, e.data_read, e.loading, e.turbo};
    return 1;
}

const DebugHostView kView = {
    audio_out,
    debug_get_fmv_config,
    load_transition_total,
    load_edge,
    &g_turbo_loads_enabled,
    &g_turbo_loads_frames,
    &g_turbo_audio_sink_enabled,
    turbo_audio_sink_active,
    &g_turbo_audio_sink_frames,
};

}  // namespace

void host_debug_view_install() { debug_server_set_host_view(&kView); }
