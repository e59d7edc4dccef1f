// The audio step's state that the host's debug view edits in place.
#pragma once

// Whether the turbo-load sink is enabled (see turbo_audio_sink_enabled).
extern int g_turbo_audio_sink_enabled;
