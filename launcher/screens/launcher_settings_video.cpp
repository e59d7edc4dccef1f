// The settings page's display panel: the controls the host offers, each a button with the model's
// label of the current value or a check box, and the shader preset row.
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "launcher/launcher_file_browser.h"
#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_cart_media.h"
#include "launcher/model/launcher_model_settings.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_shader_presets.h"
#include "launcher/launcher_theme.h"

namespace {

constexpr float kRowH = 30.0f;
constexpr float kBrowseW = 78.0f, kFolderW = 72.0f, kClearW = 64.0f, kComboMin = 120.0f;
constexpr float kCompactLabelGap = 18.0f;
constexpr float kHdGap = 14.0f;
constexpr const char* kShaderFolder = "assets/shaders";
const char* const kShaderPatterns[] = {"*.glsl", "*.glslp"};
constexpr int kShaderPatternCount = int(std::size(kShaderPatterns));

// Any of these offers selects the long layout. Integer scaling, sharp scaling, affine smoothing,
// shaders, the HD pack and screen layouts are left out because the compact layout can draw them
// itself. An offer whose row exists only in the long layout has to be listed here, or its row will
// not appear when it is the only one.
bool full_list(const LauncherModel* m)
{
    return m->offers_window_size || m->offers_renderer || m->offers_supersampling || m->offers_antialiasing ||
           m->offers_texture_filter || m->offers_screen_kind || m->offers_fmv_filter || m->offers_frame_interp ||
           m->offers_skip_fmv || m->offers_perspective || m->offers_rewind || m->offers_vsync;
}

// A labelled button showing the model's label; true when pressed.
bool cycle_row(const LauncherTheme& t, const char* label, const char* scope, float w, const char* value, float x = 0,
               const char* tip = nullptr)
{
    row_label(label, t, x);
    // A button is identified by its text, here the current value, so two rows that show the same
    // word would clash. The scope separates them; a row without one relies on its value text being
    // unique in the panel.
    if (scope != nullptr)
        ImGui::PushID(scope);
    // Kept in a local so that the tooltip and the matching PopID still run before the result is
    // returned.
    const bool pressed = ImGui::Button(value, ImVec2(w, kRowH));
    if (tip != nullptr && compat_item_hovered_delay())
        ImGui::SetTooltip("%s", tip);
    if (scope != nullptr)
        ImGui::PopID();
    return pressed;
}

// Returns true in the frame in which the box is clicked. The ticked state lives in a copy that is
// dropped afterwards, so the caller has to toggle the model or the box falls back on the next
// frame. The ids begin with ## because row_label already draws the visible text.
bool check_row(const LauncherTheme& t, const char* label, const char* id, int32_t value, float x = 0,
               const char* tip = nullptr)
{
    row_label(label, t, x);
    bool v = value != 0;
    const bool changed = ImGui::Checkbox(id, &v);
    if (tip != nullptr && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tip);
    return changed;
}

void dim_elided(const LauncherTheme& t, const char* text, float width)
{
    char buf[kLauncherPathBytes];
    elide_left(text, width, buf, sizeof buf);
    // Lowers the text to the baseline of framed widgets, so it lines up with the check box and
    // button on its line.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(t.text_dim), "%s", buf);
}

// Measures every label it may show, then draws the rows with one shared label width. The HD pack
// line comes last, which lets the function return early when it is not offered.
void draw_compact(LauncherModel* m, const LauncherTheme& t)
{
    float x = ImGui::CalcTextSize("Linear filtering").x;
    // Labels of rows that are not offered do not widen the column. "Linear filtering" is the
    // starting width, even where the scaling filter takes its place.
    const auto widen = [&](bool shown, const char* label) {
        if (shown)
            x = std::max(x, ImGui::CalcTextSize(label).x);
    };
    widen(m->offers_sharp_fractional, "Scaling filter");
    widen(m->offers_affine_filter, "Affine background smoothing");
    widen(m->offers_shader_presets, "Shader");
    widen(m->offers_integer_scale, "Integer scaling");
    x += kCompactLabelGap;
    KeelLauncherCSettings& s = m->settings;
    if (cycle_row(t, "Window scale", "window_scale", 120, launcher_model_scale_label(m), x))
        launcher_model_cycle_scale(m);
    if (cycle_row(t, "Fullscreen", "fullscreen", 120, launcher_model_fullscreen_label(m), x))
        launcher_model_cycle_fullscreen(m);
    // The offer is tested before the row is drawn, so short-circuit evaluation leaves out the
    // whole row. With the operands swapped the row would appear and merely ignore its presses. The
    // other optional rows depend on the same order.
    if (m->display_layout_count > 0 &&
        cycle_row(t, "Screen layout", "screen_layout", 180, launcher_model_display_layout_label(m), x))
        launcher_model_cycle_display_layout(m);
    if (m->offers_integer_scale && check_row(t, "Integer scaling", "##intscale", s.integer_scale, x))
        launcher_model_toggle_integer_scale(m);
    // The scaling filter replaces the linear check box, so just one of the two is shown.
    if (m->offers_sharp_fractional) {
        if (cycle_row(t, "Scaling filter", nullptr, 180, launcher_model_scaling_filter_label(m), x))
            launcher_model_cycle_scaling_filter(m);
    } else if (check_row(t, "Linear filtering", "##filter", s.linear_filter, x)) {
        launcher_model_toggle_filter(m);
    }
    if (m->offers_affine_filter && check_row(t, "Affine background smoothing", "##affine_filter", s.affine_filter, x))
        launcher_model_toggle_affine_filter(m);
    draw_shader_row(m, t, x);
    if (!m->offers_hd_pack)
        return;
    bool hd = s.hd_pack_enabled != 0;
    if (ImGui::Checkbox("HD texture pack", &hd))
        launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, kHdGap);
    // The path gets what the button and one gap leave over, and at least 50 pixels: 400 available
    // with a gap of 8 give 314.
    const float text_w = std::max(50.0f, ImGui::GetContentRegionAvail().x - kBrowseW - t.gap);
    dim_elided(t, s.hd_pack_dir[0] != '\0' ? s.hd_pack_dir : "(not set)", text_w);
    // Measured from the right content edge, so the button stays in place however short the path
    // is.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - kBrowseW);
    // The picker stores the chosen folder through the setter it is given, not through this
    // function.
    if (ImGui::Button("Browse", ImVec2(kBrowseW, kRowH)))
        request_other_picker(m, "Select HD pack folder (contains hires.txt)", nullptr, 0, nullptr, kPickFolder,
                             s.hd_pack_dir, launcher_model_set_hdpack_dir);
}

}  // namespace

// Covers the offers of full_list and the extra rows of the compact layout, so the panel keeps its
// fixed height only when the basic rows are all there is. An optional row added to either layout
// belongs here as well, or it may be cut off at that height.
bool video_panel_grows(const LauncherModel* m)
{
    return m->offers_window_size || m->offers_renderer || m->offers_supersampling || m->offers_antialiasing ||
           m->offers_texture_filter || m->offers_screen_kind || m->offers_fmv_filter || m->offers_frame_interp ||
           m->offers_skip_fmv || m->offers_perspective || m->offers_rewind || m->offers_vsync ||
           m->offers_shader_presets || m->offers_sharp_fractional || m->offers_affine_filter ||
           m->offers_integer_scale || m->offers_hd_pack || m->display_layout_count > 0;
}

// The page wraps this panel in a column child chosen by the same test, so the test must give one
// answer for both within a frame.
void panel_video_draw(LauncherModel* m, const LauncherTheme* t)
{
    if (video_panel_grows(m)) {
        begin_auto_child("disp", 0, true);
        draw_display_controls(m, *t);
        end_auto_child();
        return;
    }
    // Scrolling is switched off, so the fixed height has to hold every row drawn in this case.
    ImGui::BeginChild("disp", ImVec2(0, kSettingsPanelHeight), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    draw_display_controls(m, *t);
    ImGui::EndChild();
}

// Chooses between the compact and the long layout. The long one passes 0 to its rows instead of a
// measured label width, and draws each optional row only when the host offers it; where several
// offers concern the same choice, the first match replaces the others.
void draw_display_controls(LauncherModel* m, const LauncherTheme& t)
{
    eyebrow_tracked("DISPLAY");
    if (!full_list(m)) {
        draw_compact(m, t);
        return;
    }
    KeelLauncherCSettings& s = m->settings;
    // The window size takes the place of the window scale, so the two are not shown together.
    if (m->offers_window_size) {
        if (cycle_row(t, "Window size", nullptr, 150, launcher_model_window_size_label(m)))
            launcher_model_cycle_window_size(m);
    } else if (cycle_row(t, "Window scale", "window_scale", 120, launcher_model_scale_label(m))) {
        launcher_model_cycle_scale(m);
    }
    if (m->offers_integer_scale && check_row(t, "Integer scaling", "##intscale", s.integer_scale))
        launcher_model_toggle_integer_scale(m);
    if (m->offers_renderer && cycle_row(t, "Renderer", nullptr, 220, launcher_model_renderer_label(m)))
        launcher_model_toggle_renderer(m);
    if (m->offers_supersampling &&
        cycle_row(t, "Supersampling", "supersampling", 120, launcher_model_supersampling_label(m), 0,
                  "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present "
                  "quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests."))
        launcher_model_cycle_supersampling(m);
    if (cycle_row(t, "Fullscreen", "fullscreen", 120, launcher_model_fullscreen_label(m)))
        launcher_model_cycle_fullscreen(m);
    if (m->display_layout_count > 0 &&
        cycle_row(t, "Screen layout", "screen_layout", 180, launcher_model_display_layout_label(m)))
        launcher_model_cycle_display_layout(m);
    // One filter row at most, in this order: scaling filter, texture filter, linear check box. A
    // host that offers both of the first two shows the scaling filter alone.
    if (m->offers_sharp_fractional) {
        if (cycle_row(t, "Scaling filter", nullptr, 180, launcher_model_scaling_filter_label(m)))
            launcher_model_cycle_scaling_filter(m);
    } else if (m->offers_texture_filter) {
        if (cycle_row(t, "Texture filtering", nullptr, 120, launcher_model_texture_filter_label(m)))
            launcher_model_toggle_texture_filter(m);
    } else if (check_row(t, "Linear filtering", "##filter", s.linear_filter)) {
        launcher_model_toggle_filter(m);
    }
    if (m->offers_antialiasing && cycle_row(t, "Antialiasing", "antialiasing", 90, launcher_model_aa_label(m)))
        launcher_model_cycle_aa(m);
    if (m->offers_fmv_filter) {
        row_label("FMV filtering", t, 0);
        ImGui::PushID("fmv_filter");
        // The choice can be changed when antialiasing is on or is not offered at all. When it is
        // offered and off, a disabled "Nearest" button explains why, and the stored filter is left
        // as it was for when antialiasing returns.
        if (!m->offers_antialiasing || s.antialiasing != 0) {
            if (ImGui::Button(launcher_model_fmv_filter_label(m), ImVec2(120, kRowH)))
                launcher_model_cycle_fmv_filter(m);
        } else {
            button_enabled("Nearest", 120, kRowH, false, "Antialiasing is off, so video is presented with hard pixels.");
        }
        ImGui::PopID();
    }
    if (m->offers_affine_filter) {
        if (check_row(t, "Affine background smoothing", "##affine_filter", s.affine_filter))
            launcher_model_toggle_affine_filter(m);
    }
    draw_shader_row(m, t, 0);
    if (m->offers_perspective &&
        check_row(t, "Perspective textures", "##persptex", s.perspective_texturing, 0,
                  "Interpolates textures with perspective, which stops large floors and walls from warping as the "
                  "camera moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D "
                  "art and menus are left alone."))
        launcher_model_toggle_perspective_texturing(m);
    if (m->offers_screen_kind && cycle_row(t, "Screen model", nullptr, 220, launcher_model_screen_kind_label(m)))
        launcher_model_cycle_screen_kind(m);
    // Needs a non-zero renderer setting as well as the offer, so switching the renderer can make
    // both rows below disappear without changing their settings.
    if (m->offers_frame_interp && s.renderer != 0) {
        if (check_row(t, "Frame interpolation", "##fi", s.frame_interp))
            launcher_model_toggle_frame_interp(m);
        // s is a reference to the model's settings, so this test sees the value as the toggle just
        // above left it.
        if (s.frame_interp != 0 &&
            cycle_row(t, "Presentation target", nullptr, 150, launcher_model_interp_fps_label(m)))
            launcher_model_cycle_interp_fps(m);
    }
    if (m->offers_vsync &&
        cycle_row(t, "VSync", nullptr, 120, launcher_model_vsync_label(m), 0,
                  "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
                  "display latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops "
                  "below the refresh rate.\n\nThe runtime still paces frames to the console's own rate either way, "
                  "so Off does not run the game fast."))
        launcher_model_cycle_vsync(m);
    if (m->offers_skip_fmv && check_row(t, "Skip FMVs", "##skipfmv", s.skip_fmv))
        launcher_model_toggle_skip_fmv(m);
    // One offer brings both rows, the number of snapshots and the frames between them.
    if (m->offers_rewind) {
        if (cycle_row(t, "Rewind buffer", nullptr, 100, launcher_model_rewind_depth_label(m), 0,
                      "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nTakes effect on the next "
                      "launch."))
            launcher_model_cycle_rewind_depth(m);
        if (cycle_row(t, "Rewind interval", nullptr, 100, launcher_model_rewind_interval_label(m), 0,
                      "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when "
                      "this is sparser.\nTakes effect on the next launch."))
            launcher_model_cycle_rewind_interval(m);
    }
    if (m->offers_hd_pack) {
        bool hd = s.hd_pack_enabled != 0;
        if (ImGui::Checkbox("HD textures", &hd))
            launcher_model_toggle_hdpack(m);
        ImGui::SameLine(0, kHdGap);
        // Shows the folder's last component only: a path ending in "packs/forest" reads "forest".
        // The tooltip below carries the full path.
        dim_elided(t, s.hd_pack_dir[0] != '\0' ? path_file_name(s.hd_pack_dir) : "(none selected)",
                   ImGui::GetContentRegionAvail().x);
        // The hover test refers to the text just drawn, so nothing may be submitted between the
        // two.
        if (s.hd_pack_dir[0] != '\0' && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", s.hd_pack_dir);
    }
}

// Checks the offer itself, which lets both layouts call it unconditionally. The row consists of
// the preset list, a file picker, a button for the preset folder and a clear button, and all of
// them act on the one stored shader path.
void draw_shader_row(LauncherModel* m, const LauncherTheme& t, float x)
{
    if (!m->offers_shader_presets)
        return;
    row_label("Shader", t, x);
    // Comes before the search, so that the stored path is compared with the refreshed list.
    refresh_shader_presets();
    const char* current = m->settings.shader_preset;
    // No path reads "None", a path found in the list reads as that preset's name, and any other
    // path reads "Custom".
    const char* preview = current[0] != '\0' ? "Custom" : "None";
    bool matched = false;
    for (const ShaderPresetEntry& p : g_shader_presets)
        if (p.path == current) {
            // Points into the list entry, so the pointer is good only until the list is next
            // changed.
            preview = p.name.c_str();
            matched = true;
            break;
        }
    // Subtracts the three buttons and the three gaps between the four controls: 600 available with
    // a gap of 8 leave 600 - 78 - 72 - 64 - 24 = 362. The list does not shrink below 120.
    ImGui::SetNextItemWidth(std::max(kComboMin, ImGui::GetContentRegionAvail().x - kBrowseW - kFolderW - kClearW -
                                                    3 * t.gap));
    if (ImGui::BeginCombo("##shader_preset", preview)) {
        // BeginCombo has already used preview by now. It must not be read after this refresh,
        // which may replace the entry it points into.
        refresh_shader_presets();
        if (ImGui::Selectable("None", current[0] == '\0'))
            launcher_model_clear_shader_path(m);
        for (const ShaderPresetEntry& p : g_shader_presets) {
            if (ImGui::Selectable(p.name.c_str(), p.path == current))
                launcher_model_set_shader_path(m, p.path.c_str());
            if (compat_item_hovered_delay())
                ImGui::SetTooltip("%s", p.path.c_str());
        }
        // A path from outside the list gets a selected but disabled entry, so the open list still
        // shows that something is active without offering it as a choice.
        if (current[0] != '\0' && !matched) {
            ImGui::BeginDisabled();
            ImGui::Selectable("Custom", true);
            ImGui::EndDisabled();
        }
        // Called only when BeginCombo returned true, as ImGui requires.
        ImGui::EndCombo();
    } else if (current[0] != '\0' && ImGui::IsItemHovered()) {
        // The list is closed here, so the hovered item is the box itself, and the tooltip gives
        // the whole path that the box shortens to a name.
        ImGui::SetTooltip("%s", current);
    }
    ImGui::SameLine(0, t.gap);
    if (ImGui::Button("Browse##shader", ImVec2(kBrowseW, kRowH)))
        request_other_picker(m, "Select GLSL shader", kShaderPatterns, kShaderPatternCount,
                             "GLSL shader (.glsl .glslp)", kPickExistingFile, current, launcher_model_set_shader_path);
    ImGui::SameLine(0, t.gap);
    if (ImGui::Button("Folder", ImVec2(kFolderW, kRowH))) {
        // The error_code overloads keep a file system failure from throwing out of the middle of a
        // frame. A folder that already exists is not an error.
        std::error_code ec;
        std::filesystem::create_directories(kShaderFolder, ec);
        // The folder is relative, so it resolves against the working directory. The temporary path
        // lives until the call returns, which keeps the pointer valid for that long and no longer.
        compat_open_in_shell(std::filesystem::absolute(kShaderFolder, ec).c_str());
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Open assets/shaders to add presets.");
    ImGui::SameLine(0, t.gap);
    // Disabled while no path is stored, since there is nothing to clear.
    if (button_enabled("Clear##shader", kClearW, kRowH, current[0] != '\0'))
        launcher_model_clear_shader_path(m);
}
