/*
 * Decides whether the frame is shown as plain 4:3 by going from the strongest evidence to the
 * weakest. A configured gameplay word is asked first, then the switches that keep widescreen
 * engaged, then recent GTE work, sprite tags and sustained overhang. Each path that would allow
 * widescreen still ends in the movie test, whose answer is cached per frame.
 */
#include "runtime/widescreen/ws_gate.h"

#include "platform/env_switch.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/widescreen/ws_internal.h"
#include "runtime/mdec/mdec.h"

int32_t s_ws_fmv_frame_cache = -1;
int32_t s_ws_fmv_cached = 0;

namespace {

inline constexpr uint32_t kOverhangSustainFrames = 6;
inline constexpr int kMovieRecentFrames = 30;

platform::EnvSwitch s_force_2d_switch("PSX_WS_FORCE_2D");
// Negative until the switch has been read.
int32_t s_force_2d = -1;

// A 24-bit display or a recent MDEC decode is a movie; computed once per frame.
int movie_test()
{
    const int32_t f = int32_t(ws_frame());
    if (s_ws_fmv_frame_cache != f) {
        // The first caller in a frame fixes the answer; a display depth change later in that frame
        // shows only in the next.
        s_ws_fmv_frame_cache = f;
        s_ws_fmv_cached = (g_gpu.display_depth & 1) || mdec_recently_active(kMovieRecentFrames) ? 1 : 0;
    }
    return s_ws_fmv_cached;
}

uint32_t age(int32_t stamp) { return ws_frame() - uint32_t(stamp); }

bool gameplay_value_matches(uint32_t word)
{
    for (int i = 0; i < ws_gameplay_state_value_count; ++i)
        if (uint32_t(ws_gameplay_state_values[i]) == word)
            return true;
    return false;
}

}  // namespace

int ws_force_2d()
{
    if (s_force_2d < 0) {
        const std::string& text = s_force_2d_switch.text();
        s_force_2d = s_force_2d_switch.is_set() && !text.empty() && text[0] == '1' ? 1 : 0;
    }
    return s_force_2d;
}

void ws_gate_reset_cache()
{
    s_ws_fmv_frame_cache = -1;
    s_ws_fmv_cached = 0;
}

int gpu_ws_present_native_43()
{
    if (ws_mode == 0)
        return 0;
    const bool keep_engaged = ws_full_2d || ws_force_2d();
    if (ws_gameplay_state_addr != 0 && ws_gameplay_state_value_count > 0) {
        // A mismatch forces 4:3 even when the switches ask to stay engaged.
        if (!gameplay_value_matches(psx_read_word(ws_gameplay_state_addr)))
            return 1;
        if (!keep_engaged && !ws_gte_game_mode_cfg && age(ws_sust_ovh_stamp) > kOverhangSustainFrames)
            return 1;
        return movie_test();
    }
    if (keep_engaged)
        return movie_test();
    // Recent projections are enough by themselves and bypass the tag test below.
    if (ws_gte_game_mode_cfg && age(ws_last_gte_stamp) <= kGteRecentFrames)
        return movie_test();
    if (age(ws_last_tag_stamp) > kTagRecentFrames)
        return 1;
    // Reached when GTE work is stale but a tag is at most two frames old; overhang is not required
    // here.
    if (ws_gte_game_mode_cfg)
        return movie_test();
    if (age(ws_sust_ovh_stamp) > kOverhangSustainFrames)
        return 1;
    return movie_test();
}

int ws_native_wide_active() { return ws_mode == 2 && !gpu_ws_present_native_43() ? 1 : 0; }

int gpu_ws_precise_nclip_enabled()
{
    return ws_precise_nclip_cfg && ws_xnum != ws_xden && !gpu_ws_present_native_43() ? 1 : 0;
}
