/*
 * Holds the values that plug-ins choose for display, timing, disc and controllers. There are two
 * main stores: presentation settings and controller policies go through the pointers in s_targets,
 * which lead to s_own until mod_setters_bind replaces them, while load, disc and controller-mode
 * choices go to the words that mod_plugin_choices copies out. A setter tests its arguments before
 * its first write, so a refused call changes nothing. mod_setters_reset_for_activation has to run
 * before the plug-ins do, since it would wipe what they chose.
 */
#include "mods/mod_setters.h"

#include <cstdio>

#include "mods/mod_setters_internal.h"

// kModUnset is -1 and the setters store only values from 0 up, so an unset word can be told from a
// chosen 0.
int g_mod_load_wall_multiplier = kModUnset;
int g_mod_load_release_frames = kModUnset;
int g_mod_disc_speed_divisor = kModUnset;
int g_mod_disc_instant_rate = kModUnset;
int g_mod_controller_mode_override[2] = {kModUnset, kModUnset};
std::string g_bezel_path;

namespace {

constexpr unsigned kMaxAspectTerm = 99;
constexpr unsigned kMinFps = 60;
constexpr unsigned kMaxFps = 1000;
constexpr unsigned kVsyncFps = 60;
constexpr double kMsPerSecond = 1000.0;
constexpr unsigned kMaxLoadMultiplier = 1024;
constexpr unsigned kMaxReleaseFrames = 60;
constexpr unsigned kMaxDiscDivisor = 1024;
constexpr unsigned kMaxInstantBudget = 256;
constexpr unsigned kPlayers = 2;
constexpr unsigned kModeAnalog = 1;
constexpr unsigned kModeDigital = 2;

// The record the setters write until the shell binds its own settings.
struct OwnSettings {
    int aspect_num = 4, aspect_den = 3;
    bool adaptive_view = false;
    int adaptive_max_num = 4, adaptive_max_den = 3;
    bool native_vblank_rate = false;
    double frame_period_ms = 0;
    int vsync = 1, renderer = 0, interpolation = 0, interpolation_fps = 0, interpolation_blend = 0, auto_skip_fmv = 0;
    ModControllerPolicy policy[kPlayers] = {{nullptr, int(kModeAnalog), false}, {nullptr, int(kModeAnalog), false}};
};
OwnSettings s_own;

// Filled by position, so the order must match the fields of ModShellSettings; many neighbours are
// int pointers, and two swapped ones would still compile.
ModShellSettings s_targets = {&s_own.aspect_num,   &s_own.aspect_den,         &s_own.adaptive_view,
                              &s_own.adaptive_max_num, &s_own.adaptive_max_den, &s_own.native_vblank_rate,
                              &s_own.frame_period_ms,  &s_own.vsync,            &s_own.renderer,
                              &s_own.interpolation,    &s_own.interpolation_fps, &s_own.interpolation_blend,
                              &s_own.auto_skip_fmv,    s_own.policy};

// Both terms 1..99 and 4:3 <= num:den <= 32:9, both ends included.
bool aspect_valid(unsigned num, unsigned den)
{
    // Cross-multiplied to avoid division: 4:3 gives 12 >= 12 and passes, 5:4 gives 15 >= 16 and
    // fails, 32:9 gives 288 >= 288 and passes. The limit of 99 is tested first, which keeps the
    // products from overflowing.
    return num >= 1 && num <= kMaxAspectTerm && den >= 1 && den <= kMaxAspectTerm && 3 * num >= 4 * den &&
           32 * den >= 9 * num;
}

bool fps_valid(unsigned fps) { return fps == 0 || (fps >= kMinFps && fps <= kMaxFps); }

}  // namespace

// Copies the pointers, not the values behind them: what was recorded earlier stays in the old
// record. The setters write without a null check, so every pointer must be valid and stay so while
// setters can be called.
void mod_setters_bind(const ModShellSettings& settings) { s_targets = settings; }
const ModShellSettings& mod_setter_targets() { return s_targets; }

ModPluginChoices mod_plugin_choices()
{
    return {g_mod_load_wall_multiplier,
            g_mod_load_release_frames,
            g_mod_disc_speed_divisor,
            g_mod_disc_instant_rate,
            {g_mod_controller_mode_override[0], g_mod_controller_mode_override[1]}};
}

const std::string& mod_bezel_path() { return g_bezel_path; }

void mod_setters_reset_for_activation()
{
    g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = kModUnset;
    // Of the bound settings only the policies are reset; aspect, vsync, renderer and the like keep
    // what was last written.
    for (unsigned p = 0; p < kPlayers; ++p)
        s_targets.controller_policy[p] = ModControllerPolicy{nullptr, int(kModeAnalog), false};
    g_mod_load_wall_multiplier = g_mod_load_release_frames = kModUnset;
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = kModUnset;
}

// Also ends adaptive view, so whichever of the two aspect setters runs last decides.
extern "C" int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den)
{
    if (!aspect_valid(num, den)) {
        std::fprintf(stderr, "corvane: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    *s_targets.video_aspect_num = int(num);
    *s_targets.video_aspect_den = int(den);
    *s_targets.ws_adaptive_view = false;
    std::printf("corvane: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

extern "C" int psx_mod_set_adaptive_display_aspect(unsigned num, unsigned den)
{
    if (!aspect_valid(num, den)) {
        std::fprintf(stderr, "corvane: mod rejected invalid adaptive display aspect %u:%u\n", num, den);
        return 0;
    }
    *s_targets.ws_adaptive_max_num = int(num);
    *s_targets.ws_adaptive_max_den = int(den);
    *s_targets.ws_adaptive_view = true;
    std::printf("corvane: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                *s_targets.video_aspect_num, *s_targets.video_aspect_den, num, den);
    return 1;
}

// Turns the rate into a frame period: 120 FPS gives 1000 / 120 = 8.3333 ms and vsync off, 60 gives
// 16.6667 ms with vsync left as it was, and 0 stores a period of 0 with vsync off. 59 and 1001 are
// refused.
extern "C" int psx_mod_set_native_vblank_rate(unsigned fps)
{
    if (!fps_valid(fps)) {
        std::fprintf(stderr, "corvane: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    *s_targets.native_vblank_rate = true;
    if (fps == 0) {
        *s_targets.frame_period_ms = 0;
        *s_targets.video_vsync = 0;
        std::printf("corvane: mod selected uncapped native guest VBlank pacing\n");
        return 1;
    }
    *s_targets.frame_period_ms = kMsPerSecond / fps;
    if (fps != kVsyncFps)
        *s_targets.video_vsync = 0;
    std::printf("corvane: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps,
                *s_targets.frame_period_ms);
    return 1;
}

// Sets the OpenGL renderer and vsync off along with the rate, but leaves native_vblank_rate and
// frame_period_ms alone, so guest pacing does not change.
extern "C" int psx_mod_set_frame_interpolation(unsigned fps)
{
    if (!fps_valid(fps)) {
        std::fprintf(stderr, "corvane: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    *s_targets.video_renderer = kModRendererOpenGL;
    *s_targets.video_vsync = 0;
    *s_targets.frame_interpolation = 1;
    *s_targets.frame_interpolation_fps = int(fps);
    if (fps == 0)
        std::printf("corvane: mod selected display-refresh presentation-only interpolation; guest timing remains stock\n");
    else
        std::printf("corvane: mod selected presentation-only interpolation at %u FPS; guest timing remains stock\n", fps);
    return 1;
}

// The presenter's interpolation is set up with this blend when the window is made.
extern "C" int psx_mod_set_frame_interpolation_blend(unsigned blend)
{
    if (blend > 1) {
        std::fprintf(stderr, "corvane: mod rejected invalid frame-interpolation blend %u\n", blend);
        return 0;
    }
    *s_targets.frame_interpolation_blend = int(blend);
    std::printf("corvane: frame-interpolation blend = %s\n", blend == 0 ? "linear crossfade" : "motion-adaptive clarity");
    return 1;
}

extern "C" int psx_mod_set_auto_skip_fmv(unsigned on)
{
    if (on > 1) {
        std::fprintf(stderr, "corvane: mod rejected invalid auto-skip-FMV value %d\n", int(on));
        return 0;
    }
    *s_targets.auto_skip_fmv = int(on);
    std::printf("corvane: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    return 1;
}

extern "C" int psx_mod_set_bezel_artwork(const char* path)
{
    if (path == nullptr || path[0] == '\0') {
        std::fprintf(stderr, "corvane: mod rejected empty bezel artwork path\n");
        return 0;
    }
    // The string is copied, so the caller's buffer may go afterwards. Whether the file exists or
    // can be read is not tested here.
    g_bezel_path = path;
    *s_targets.video_renderer = kModRendererOpenGL;
    std::printf("corvane: mod selected bezel artwork %s\n", path);
    return 1;
}

// Both limits are inclusive and 0 is accepted for either value. The pair is stored together or not
// at all, so one bad argument also discards the good one.
extern "C" int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames)
{
    if (multiplier > kMaxLoadMultiplier || release_frames > kMaxReleaseFrames) {
        std::fprintf(stderr, "corvane: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier,
                     release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = int(multiplier);
    g_mod_load_release_frames = int(release_frames);
    return 1;
}

// Two forms are accepted. A divisor of 1 to 1024 picks the divided speed and ignores the budget,
// so (4, 9) stores 4 and unset; a divisor of 0 needs a budget of 1 to 256, so (0, 16) stores 0 and
// 16. (0, 0) is refused.
extern "C" int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget)
{
    const bool divided = divisor >= 1 && divisor <= kMaxDiscDivisor;
    const bool instant = divisor == 0 && instant_budget >= 1 && instant_budget <= kMaxInstantBudget;
    if (!divided && !instant) {
        std::fprintf(stderr, "corvane: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
                     instant_budget);
        return 0;
    }
    g_mod_disc_speed_divisor = int(divisor);
    g_mod_disc_instant_rate = instant ? int(instant_budget) : kModUnset;
    return 1;
}

extern "C" int psx_mod_set_controller_mode_override(unsigned player, unsigned mode)
{
    if (player >= kPlayers || (mode != kModeAnalog && mode != kModeDigital)) {
        std::fprintf(stderr, "corvane: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    g_mod_controller_mode_override[player] = int(mode);
    return 1;
}

extern "C" int psx_mod_set_controller_presentation_policy(unsigned player, ControllerPolicyCallback callback,
                                                          unsigned initial_mode, int config_capable)
{
    if (player >= kPlayers || callback == nullptr || (initial_mode != kModeAnalog && initial_mode != kModeDigital)) {
        std::fprintf(stderr, "corvane: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                     player, initial_mode);
        return 0;
    }
    // The callback is kept until the next policy or reset replaces it, so it must stay callable
    // after this function returns. Any config_capable value but 0 counts as true.
    s_targets.controller_policy[player] = ModControllerPolicy{callback, int(initial_mode), config_capable != 0};
    return 1;
}
