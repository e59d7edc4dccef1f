/*
 * Steps the launcher's stored option values and turns them into button text, working directly on
 * the LauncherModel passed in. Cycle operations compute the next value from the current one, and
 * many bring a stored value that lies outside the range back into it, while label operations only
 * read the model and often clamp what they display. The view options are the most entangled:
 * view_mode, adaptive_view and widescreen together describe one choice, and cycling and labelling
 * must test them in the same order. The last functions handle page navigation and the two-step
 * request and confirmation for skipping the launcher.
 */
#include "launcher/model/launcher_model_settings.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_tables.h"

namespace {

constexpr int32_t kMaxScale = 6;
// Shown by the size label when no positive width is stored; the cycle operation hands the separate
// fallback below to next_in instead.
constexpr int32_t kDefaultWidth = 960;
constexpr int32_t kFallbackWidth = 1280;
constexpr int32_t kMaxVolume = 100;
// These values serve three purposes: they are stored in view_mode, they index kAspectLabels, and
// they are bit positions in aspect_modes. Renumbering them means changing all three together.
constexpr int32_t kAspectNative = 0, kAspectWide = 1, kAspectUltra = 2;
constexpr int32_t kFullscreenExclusive = 2;
constexpr int32_t kFmvFilters = 4;
constexpr int32_t kVsyncModes = 3;
// Vsync values run from 1 to 3, and the last one, equal to kVsyncModes, is the adaptive mode.
constexpr int32_t kVsyncOff = 2;
constexpr int32_t kShaderDisplayMode = 2;
constexpr int32_t kShaderRenderer = 1;
constexpr size_t kLabelBytes = 64;

// Any nonzero value counts as on, so 5 becomes 0 and the field holds only 0 or 1 afterwards. The
// new value is returned so callers can act on it or pass it on.
int32_t flip(int32_t* v) { return *v = *v ? 0 : 1; }

// Clamps a stored index into the list, so index 7 in a list of three gives entry 2 and a negative
// index gives entry 0. The count must be at least 1, because std::clamp requires its lower bound
// not to exceed its upper one; callers test the count or pass a built-in table.
const char* entry_of(const char* const* list, int32_t count, int32_t index)
{
    return list[std::clamp(index, 0, count - 1)];
}

// The stored flag alone is not enough: a setting left on while the host does not offer adaptive
// view counts as off.
bool adaptive_on(const LauncherModel* m) { return m->offers_adaptive_view && m->settings.adaptive_view; }

// Indexed by the aspect constants, so the order must match their values.
const char* const kAspectLabels[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};

// The next offered aspect after `v`, or -1 when none follows.
int32_t next_offered_aspect(const LauncherModel* m, int32_t v)
{
    // A negative value is treated as native, so the search starts at 16:9. From 0 with only 21:9
    // offered it returns 2; from 2 the loop does not run and the result is -1.
    for (int32_t k = std::max(v, kAspectNative) + 1; k <= kAspectUltra; ++k)
        if (launcher_model_aspect_offered(m, k))
            return k;
    return -1;
}

// Adaptive acts as one extra stop after the host's last listed mode. With three modes and adaptive
// offered the order is 0, 1, 2, Adaptive, 0; view_mode stays at 2 during the adaptive stop.
void cycle_listed_view_mode(LauncherModel* m)
{
    KeelLauncherCSettings& s = m->settings;
    if (s.adaptive_view && m->offers_adaptive_view) {
        s.adaptive_view = 0;
        s.view_mode = 0;
        return;
    }
    if (s.view_mode + 1 < m->view_mode_count)
        ++s.view_mode;
    else if (m->offers_adaptive_view && !s.adaptive_view)
        s.adaptive_view = 1;
    else
        s.view_mode = 0;
}

// Walks the offered aspects, then Adaptive if offered, then returns to native. view_mode keeps the
// last aspect while adaptive is on, which is why the label has to test adaptive first.
void cycle_aspect_view_mode(LauncherModel* m)
{
    KeelLauncherCSettings& s = m->settings;
    if (adaptive_on(m)) {
        s.adaptive_view = 0;
        s.view_mode = kAspectNative;
        return;
    }
    const int32_t next = next_offered_aspect(m, s.view_mode);
    if (next >= 0)
        s.view_mode = next;
    else if (m->offers_adaptive_view)
        s.adaptive_view = 1;
    else
        s.view_mode = kAspectNative;
}

// Native -> 16:9 fixed -> Adaptive -> Native, skipping what is not offered.
void cycle_native_view_mode(LauncherModel* m)
{
    KeelLauncherCSettings& s = m->settings;
    // Tests the raw flag rather than adaptive_on, so a flag left on without the host's offer is
    // also cleared by this press.
    if (s.adaptive_view) {
        s.adaptive_view = s.widescreen = 0;
    } else if (s.widescreen) {
        s.widescreen = 0;
        // Widescreen is cleared first so the two flags are not both left on. Without an adaptive
        // offer this step lands on Native.
        s.adaptive_view = m->offers_adaptive_view ? 1 : 0;
    } else if (m->offers_widescreen) {
        s.widescreen = 1;
    } else if (m->offers_adaptive_view) {
        s.adaptive_view = 1;
    }
}

}  // namespace

void launcher_model_cycle_scale(LauncherModel* m)
{
    // Values from 1 to 5 go up by one; 6 wraps to 1, and anything outside the range, such as 0 or
    // 9, also restarts at 1.
    if (m)
        m->settings.window_scale = m->settings.window_scale >= 1 && m->settings.window_scale < kMaxScale
                                       ? m->settings.window_scale + 1
                                       : 1;
}

const char* launcher_model_scale_label(const LauncherModel* m)
{
    static char label[kLabelBytes];
    std::snprintf(label, sizeof label, "%dx", m && m->settings.window_scale > 0 ? m->settings.window_scale : 1);
    return label;
}

void launcher_model_cycle_window_size(LauncherModel* m)
{
    if (m)
        m->settings.window_width = next_in(kWindowWidths, m->settings.window_width, kFallbackWidth);
}

const char* launcher_model_window_size_label(const LauncherModel* m)
{
    static char label[kLabelBytes];
    const int32_t w = m && m->settings.window_width > 0 ? m->settings.window_width : kDefaultWidth;
    const int32_t mode = m ? m->settings.view_mode : 0;
    // Multiplying before dividing keeps the precision that integer division would lose. A width of
    // 1280 gives 720 at 16:9, 548 at 21:9 (548.57 truncated) and 960 at 4:3. Modes below 1 use
    // 4:3, and modes above 2 use 21:9.
    const int32_t h = mode == kAspectWide ? w * 9 / 16 : mode >= kAspectUltra ? w * 9 / 21 : w * 3 / 4;
    std::snprintf(label, sizeof label, "%d \u00d7 %d", w, h);
    return label;
}

void launcher_model_cycle_fullscreen(LauncherModel* m)
{
    if (m == nullptr)
        return;
    int32_t& f = m->settings.fullscreen;
    // Runs 0, 1, 2, 0. A negative value is treated as off and moves to 1, while a value above 2
    // returns to 0.
    f = f < 0 ? 1 : f >= kFullscreenExclusive ? 0 : f + 1;
}

int32_t launcher_model_toggle_fullscreen(LauncherModel* m)
{
    // Both borderless and exclusive switch to 0, and switching back on gives 1, so exclusive mode
    // is not restored by toggling twice. The new value is returned.
    return m ? (m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0) : 0;
}

const char* launcher_model_fullscreen_label(const LauncherModel* m)
{
    static const char* const kLabels[] = {"Off", "Borderless", "Exclusive"};
    return kLabels[std::clamp(m ? m->settings.fullscreen : 0, 0, kFullscreenExclusive)];
}

void launcher_model_toggle_filter(LauncherModel* m)
{
    // Linear and sharp fractional exclude each other, so turning linear on clears the other.
    // Turning linear off leaves sharp_fractional untouched.
    if (m && flip(&m->settings.linear_filter) && m->offers_sharp_fractional)
        m->settings.sharp_fractional = 0;
}

// Encodes three states in two flags: Nearest (both off), Linear, Sharp fractional, then Nearest
// again. Sharp is tested first, here and in the label, so if both flags are set the state counts
// as sharp and the next press clears both.
void launcher_model_cycle_scaling_filter(LauncherModel* m)
{
    if (m == nullptr || !m->offers_sharp_fractional)
        return;
    KeelLauncherCSettings& s = m->settings;
    if (s.sharp_fractional) {
        s.sharp_fractional = s.linear_filter = 0;
    } else if (s.linear_filter) {
        s.linear_filter = 0;
        s.sharp_fractional = 1;
    } else {
        s.linear_filter = 1;
    }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m)
{
    if (m && m->settings.sharp_fractional)
        return "Sharp fractional";
    return m && m->settings.linear_filter ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* m)
{
    if (m && m->offers_affine_filter)
        flip(&m->settings.affine_filter);
}

void launcher_model_toggle_integer_scale(LauncherModel* m)
{
    if (m && m->offers_integer_scale)
        flip(&m->settings.integer_scale);
}

void launcher_model_toggle_widescreen(LauncherModel* m)
{
    if (m && m->offers_widescreen)
        flip(&m->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel* m)
{
    if (m && m->offers_adaptive_view)
        flip(&m->settings.adaptive_view);
}

// The host's own mode list takes priority, then its aspect bits, then the plain widescreen flag.
// view_mode is a list index in the first case and an aspect constant in the second, and the third
// does not use it. The label function must keep this same priority, or the text would describe a
// different field from the one being cycled.
void launcher_model_cycle_view_mode(LauncherModel* m)
{
    if (m == nullptr)
        return;
    if (m->view_mode_count > 0)
        cycle_listed_view_mode(m);
    else if (m->aspect_modes != 0)
        cycle_aspect_view_mode(m);
    else
        cycle_native_view_mode(m);
}

const char* launcher_model_view_mode_label(const LauncherModel* m)
{
    if (m == nullptr)
        return "Native";
    // Must come before the view_mode lookups, since that field still holds the last fixed mode
    // while adaptive is on.
    if (adaptive_on(m))
        return "Adaptive";
    if (m->view_mode_count > 0)
        return entry_of(m->view_mode_labels, m->view_mode_count, m->settings.view_mode);
    if (m->aspect_modes != 0)
        return kAspectLabels[std::clamp(m->settings.view_mode, kAspectNative, kAspectUltra)];
    return m->settings.widescreen ? "16:9 fixed" : "Native";
}

bool launcher_model_aspect_offered(const LauncherModel* m, int kind)
{
    // Answered before the null test, so native is offered even without a model.
    if (kind == kAspectNative)
        return true;
    if (m == nullptr || kind < kAspectWide || kind > kAspectUltra)
        return false;
    // With aspect_modes equal to 4, kind 2 is offered (4 & 4) and kind 1 is not (4 & 2 is 0).
    return (m->aspect_modes & (1 << kind)) != 0;
}

void launcher_model_cycle_aspect(LauncherModel* m)
{
    // The aspect stays fixed while adaptive view is active in fullscreen; in a window it can still
    // be changed. Unlike cycle_view_mode, this operation never alters adaptive_view.
    if (m == nullptr || (adaptive_on(m) && m->settings.fullscreen != 0))
        return;
    int32_t& v = m->settings.view_mode;
    if (m->view_mode_count > 0) {
        v = v + 1 < m->view_mode_count && v >= 0 ? v + 1 : 0;
        return;
    }
    if (m->aspect_modes == 0)
        return;
    // Clamping first keeps a stray stored value from producing a result outside 0 to 2. The tests
    // below then skip what is not offered: with only 21:9 offered the cycle is 0, 2, 0, and with
    // only 16:9 it is 0, 1, 0.
    int32_t next = (std::clamp(v, kAspectNative, kAspectUltra) + 1) % (kAspectUltra + 1);
    if (next == kAspectWide && !launcher_model_aspect_offered(m, kAspectWide))
        next = launcher_model_aspect_offered(m, kAspectUltra) ? kAspectUltra : kAspectNative;
    else if (next == kAspectUltra && !launcher_model_aspect_offered(m, kAspectUltra))
        next = kAspectNative;
    v = next;
}

const char* launcher_model_aspect_label(const LauncherModel* m)
{
    // Reports view_mode even while adaptive is on, unlike the view mode label.
    if (m && m->view_mode_count > 0)
        return entry_of(m->view_mode_labels, m->view_mode_count, m->settings.view_mode);
    return kAspectLabels[std::clamp(m ? m->settings.view_mode : 0, kAspectNative, kAspectUltra)];
}

void launcher_model_cycle_display_layout(LauncherModel* m)
{
    if (m == nullptr || m->display_layout_count <= 0)
        return;
    int32_t& v = m->settings.display_layout;
    // A negative index counts as the first layout, so it moves on to the second. The modulo keeps
    // the result at 0 when there is just one layout.
    v = v < 0 ? 1 % m->display_layout_count : (v + 1) % m->display_layout_count;
}

const char* launcher_model_display_layout_label(const LauncherModel* m)
{
    if (m == nullptr || m->display_layout_count <= 0)
        return "Default";
    return entry_of(m->display_layouts, m->display_layout_count, m->settings.display_layout);
}

int32_t launcher_model_ws_cells_delta(LauncherModel* m, int32_t delta)
{
    if (m == nullptr || m->profile == nullptr || !m->profile->ws_cells)
        return 0;
    int32_t& cells = m->settings.widescreen_cells;
    // Zero means no width has been chosen, so the step starts from the default rather than from 0.
    // The lower bound of 1 keeps a stored result from being mistaken for that unset state.
    cells = std::clamp((cells == 0 ? kWsCellsDefault : cells) + delta, 1, kWsCellsMax);
    return cells;
}

const char* launcher_model_ws_cells_label(const LauncherModel* m)
{
    static char label[kLabelBytes];
    const int32_t cells = m && m->settings.widescreen_cells != 0 ? m->settings.widescreen_cells : kWsCellsDefault;
    std::snprintf(label, sizeof label, "%d cells", std::clamp(cells, 1, kWsCellsMax));
    return label;
}

void launcher_model_toggle_renderer(LauncherModel* m)
{
    if (m == nullptr)
        return;
    int32_t& r = m->settings.renderer;
    // With a host list of three the order is 0, 1, 2, 0, and an index outside the list restarts at
    // 0. Without a list the field is a plain two-way switch.
    if (m->renderer_label_count > 0)
        r = r >= 0 && r + 1 < m->renderer_label_count ? r + 1 : 0;
    else
        r = r ? 0 : 1;
}

const char* launcher_model_renderer_label(const LauncherModel* m)
{
    const int32_t r = m ? m->settings.renderer : 0;
    // Names come from the host's list first, then from the profile, then from the built-in pair.
    // The profile's array must hold two entries, because any nonzero renderer reads the second.
    if (m && m->renderer_label_count > 0)
        return entry_of(m->renderer_labels, m->renderer_label_count, r);
    if (m && m->profile && m->profile->renderer_labels)
        return m->profile->renderer_labels[r != 0 ? 1 : 0];
    return r == 0 ? "Software" : "OpenGL";
}

void launcher_model_cycle_supersampling(LauncherModel* m)
{
    if (m == nullptr)
        return;
    int32_t& s = m->settings.supersampling;
    // Zero and negative values mean 1x, as the label shows them, so the next step from there is 2.
    // At or above the maximum it wraps to 1.
    s = s <= 0 ? 2 : s < kMaxSupersampling ? s + 1 : 1;
}

const char* launcher_model_supersampling_label(const LauncherModel* m)
{
    static char label[kLabelBytes];
    const int32_t s = m ? m->settings.supersampling : 1;
    std::snprintf(label, sizeof label, "%dx", s > 1 ? std::min(s, kMaxSupersampling) : 1);
    return label;
}

void launcher_model_cycle_aa(LauncherModel* m)
{
    if (m)
        m->settings.antialiasing = next_in(kAaLevels, m->settings.antialiasing, 0);
}

const char* launcher_model_aa_label(const LauncherModel* m)
{
    switch (m ? m->settings.antialiasing : 0) {
    case 0:
        return "Off";
    case 2:
        return "2x";
    case 4:
        return "4x";
    case 8:
        return "8x";
    // A level other than the listed ones is still reported as enabled.
    default:
        return "On";
    }
}

void launcher_model_toggle_texture_filter(LauncherModel* m)
{
    if (m)
        flip(&m->settings.texture_filter);
}

const char* launcher_model_texture_filter_label(const LauncherModel* m)
{
    return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel* m)
{
    if (m == nullptr || !m->offers_fmv_filter)
        return;
    int32_t& f = m->settings.fmv_filter;
    // Runs 1 to 4 and back to 1. The label shows 0 as Bicubic, the same as 4, and both move to
    // Nearest (1) on the next press.
    f = f >= 1 && f < kFmvFilters ? f + 1 : 1;
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m)
{
    switch (m ? m->settings.fmv_filter : 0) {
    case 1:
        return "Nearest";
    case 2:
        return "Bilinear";
    case 3:
        return "Sharp";
    default:
        return "Bicubic";
    }
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path)
{
    if (m == nullptr || !m->offers_shader_presets)
        return;
    launcher_copy_text(m->settings.shader_preset, sizeof m->settings.shader_preset, path);
    // Tests the stored copy, not the argument. Choosing a preset also switches display mode and
    // renderer to the values paired with it here; an empty result leaves both alone, and clearing
    // the preset later does not switch them back.
    if (m->settings.shader_preset[0] != '\0') {
        m->settings.display_mode = kShaderDisplayMode;
        m->settings.renderer = kShaderRenderer;
    }
}

void launcher_model_clear_shader_path(LauncherModel* m)
{
    if (m && m->offers_shader_presets)
        m->settings.shader_preset[0] = '\0';
}

int32_t launcher_model_toggle_geometry_correction(LauncherModel* m)
{
    return m ? flip(&m->settings.geometry_correction) : 0;
}

bool launcher_model_geometry_correction_inert(const LauncherModel* m)
{
    // True when correction is switched on but supersampling is below 2, so values 0 and 1 both
    // count as inert.
    return m && m->settings.geometry_correction && m->settings.supersampling < 2;
}

void launcher_model_toggle_perspective_texturing(LauncherModel* m)
{
    if (m)
        flip(&m->settings.perspective_texturing);
}

int32_t launcher_model_cycle_screen_kind(LauncherModel* m)
{
    if (m == nullptr)
        return 0;
    // The profile's list replaces the built-in kinds only when it is present.
    const int32_t count =
        m->profile && m->profile->screen_kinds ? m->profile->screen_kind_count : int32_t(kScreenKindCount);
    int32_t& k = m->settings.screen_kind;
    // A negative kind is treated as the first one, so this moves to the second and reports no
    // wrap.
    if (k < 0) {
        k = 1;
        return 0;
    }
    if (k + 1 < count) {
        ++k;
        return 0;
    }
    // Reached from the last kind, and also from an index beyond the list. With three kinds, 2 goes
    // to 0 and the caller receives 1.
    k = 0;
    return 1;
}

const char* launcher_model_screen_kind_label(const LauncherModel* m)
{
    const int32_t k = m ? m->settings.screen_kind : 0;
    // The count is tested as well as the pointer because entry_of cannot take an empty list.
    if (m && m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0)
        return entry_of(m->profile->screen_kinds, m->profile->screen_kind_count, k);
    return entry_of(kScreenKindNames, kScreenKindCount, k);
}

int32_t launcher_model_toggle_frame_interp(LauncherModel* m) { return m ? flip(&m->settings.frame_interp) : 0; }

void launcher_model_cycle_interp_fps(LauncherModel* m)
{
    if (m)
        m->settings.frame_interp_fps = next_in(kInterpFpsTable, m->settings.frame_interp_fps, kInterpFpsTable[1]);
}

const char* launcher_model_interp_fps_label(const LauncherModel* m)
{
    static char label[kLabelBytes];
    const int32_t fps = m ? m->settings.frame_interp_fps : 0;
    // Zero is the stored value for following the display, so it needs no number formatted; a null
    // model gives the same text.
    if (fps == 0)
        return "Display refresh";
    std::snprintf(label, sizeof label, "%d fps", fps);
    return label;
}

void launcher_model_toggle_spu_hq(LauncherModel* m)
{
    if (m)
        flip(&m->settings.spu_hq);
}

void launcher_model_cycle_rewind_depth(LauncherModel* m)
{
    if (m && m->offers_rewind)
        m->settings.rewind_depth = next_in(kRewindDepths, m->settings.rewind_depth, kRewindDepths[1]);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m)
{
    static char label[kLabelBytes];
    // A depth missing from the table is shown as the first entry, while the stored setting keeps
    // its value.
    const int32_t d = m && in_table(kRewindDepths, m->settings.rewind_depth) ? m->settings.rewind_depth : kRewindDepths[0];
    std::snprintf(label, sizeof label, "%d", d);
    return label;
}

void launcher_model_cycle_rewind_interval(LauncherModel* m)
{
    // The fallback is the sixth entry, so the table must keep at least six.
    if (m && m->offers_rewind)
        m->settings.rewind_interval = next_in(kRewindIntervals, m->settings.rewind_interval, kRewindIntervals[5]);
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m)
{
    static char label[kLabelBytes];
    const int32_t i =
        m && in_table(kRewindIntervals, m->settings.rewind_interval) ? m->settings.rewind_interval : kDefaultRewindInterval;
    std::snprintf(label, sizeof label, "%d", i);
    return label;
}

void launcher_model_cycle_vsync(LauncherModel* m)
{
    if (m == nullptr || !m->offers_vsync)
        return;
    int32_t& v = m->settings.vsync;
    // The modulo gives 1 to 2, 2 to 3 and 3 to 1. Any other value goes to Off, because the label
    // shows such a value as On and the press should visibly change it.
    v = v >= 1 && v <= kVsyncModes ? v % kVsyncModes + 1 : kVsyncOff;
}

const char* launcher_model_vsync_label(const LauncherModel* m)
{
    const int32_t v = m ? m->settings.vsync : 1;
    return v == kVsyncOff ? "Off" : v == kVsyncModes ? "Adaptive" : "On";
}

int32_t launcher_model_toggle_skip_fmv(LauncherModel* m) { return m ? flip(&m->settings.skip_fmv) : 0; }
int32_t launcher_model_toggle_turbo_loads(LauncherModel* m) { return m ? flip(&m->settings.turbo_loads) : 0; }

void launcher_model_cycle_freq(LauncherModel* m)
{
    if (m)
        m->settings.audio_rate = next_in(kAudioRates, m->settings.audio_rate, kAudioRates[0]);
}

const char* launcher_model_freq_label(const LauncherModel* m)
{
    static char label[kLabelBytes];
    std::snprintf(label, sizeof label, "%d Hz", m ? m->settings.audio_rate : kAudioRates[0]);
    return label;
}

void launcher_model_volume_delta(LauncherModel* m, int32_t delta)
{
    // Steps saturate at the ends: 95 plus 10 gives 100, and 5 minus 10 gives 0.
    if (m)
        m->settings.volume = std::clamp(m->settings.volume + delta, 0, kMaxVolume);
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name)
{
    if (m)
        launcher_copy_text(m->settings.audio_device, sizeof m->settings.audio_device, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* m)
{
    // An empty name stands for the system default. Otherwise the returned pointer refers to the
    // model's own buffer, so the text changes when another device is set and must not outlive the
    // model.
    return m && m->settings.audio_device[0] != '\0' ? m->settings.audio_device : "(system default)";
}

void launcher_model_cycle_language(LauncherModel* m)
{
    if (m == nullptr || m->language_count <= 0)
        return;
    int32_t& l = m->settings.language;
    // An index outside the list, negative or too large, restarts at the first language.
    l = l >= 0 && l + 1 < m->language_count ? l + 1 : 0;
}

const char* launcher_model_language_label(const LauncherModel* m)
{
    if (m == nullptr || m->language_count <= 0)
        return "";
    const char* name = entry_of(m->languages, m->language_count, m->settings.language);
    // A list entry may be null, so it is replaced with empty text.
    return name ? name : "";
}

int32_t launcher_model_cycle_deadzone_pct(LauncherModel* m)
{
    if (m == nullptr)
        return 0;
    // The value is clamped, rounded down to a multiple of the step, then raised by one step, so a
    // value between two multiples moves to the next one up. If the step were 5, 12 would become 10
    // and then 15.
    int32_t next = std::clamp(m->settings.deadzone_pct[0], 0, kDeadzoneCoarseMax) / kDeadzoneStep * kDeadzoneStep + kDeadzoneStep;
    if (next > kDeadzoneCoarseMax)
        next = 0;
    // Both entries receive the result computed from the first, so any separate value in the second
    // is overwritten. The label reads only the first.
    m->settings.deadzone_pct[0] = m->settings.deadzone_pct[1] = next;
    return next;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m)
{
    static char label[kLabelBytes];
    std::snprintf(label, sizeof label, "%d%%", std::clamp(m ? m->settings.deadzone_pct[0] : 0, 0, kDeadzoneCoarseMax));
    return label;
}

void launcher_model_set_view(LauncherModel* m, int32_t view)
{
    if (m == nullptr || view < kViewDashboard || view > kViewCredits)
        return;
    // Selecting Netplay again while already there keeps the room open.
    if (m->view == kViewNetplay && view != kViewNetplay)
        m->np_room_open = false;
    m->view = view;
}

void launcher_model_open_config(LauncherModel* m, int32_t player)
{
    if (m == nullptr)
        return;
    // Goes through set_view rather than assigning the view, so opening this page from Netplay also
    // closes the room.
    launcher_model_set_view(m, kViewController);
    m->current_player = std::clamp(player, 0, kLauncherMaxPlayers - 1);
}

// Switching the skip off takes effect at once. Switching it on only raises the confirmation flag;
// skip_launcher stays 0 until launcher_model_skip_confirm sets it, and cancelling lowers the flag
// without touching the setting.
void launcher_model_request_skip_toggle(LauncherModel* m)
{
    if (m == nullptr)
        return;
    if (m->settings.skip_launcher)
        m->settings.skip_launcher = 0;
    else
        m->confirm_skip_launcher = true;
}

void launcher_model_skip_confirm(LauncherModel* m)
{
    if (m == nullptr)
        return;
    m->settings.skip_launcher = 1;
    m->confirm_skip_launcher = false;
}

void launcher_model_skip_cancel(LauncherModel* m)
{
    if (m)
        m->confirm_skip_launcher = false;
}
