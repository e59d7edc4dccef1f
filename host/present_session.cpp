/*
 * Clears the pacing deadline, frame skip, movie cut-over, audio fade-in, smoothing and blank-frame
 * flags together, so that a new session inherits none of them from the last.
 */
#include "host/present_session.h"

#include "host/audio_pump.h"
#include "host/frame_skip.h"
#include "host/host_diag.h"
#include "host/present.h"
#include "host/present_cadence.h"
#include "host/smooth_60.h"
#include "host/sw_present.h"

void host_present_state_reset()
{
    fps_readout_reset_session();
    s_frame_pacer.deadline = 0;
    frame_skip_reset();
    s_d24_prev_mdec = 0;
    s_d24_saw_gap = 0;
    s_d24_cutover_blank = 0;
    sdl_audio_fadein_left = 0;
    smooth_60_reset();
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    sw_present_forget_hold();
}
