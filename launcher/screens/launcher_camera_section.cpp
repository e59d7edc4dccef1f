// The controller page's 3D-camera section: the keyboard keys of the live camera a running mod
// feature adds, beside the gamepad defaults. Shown only while such a feature is enabled.
#include <imgui.h>

#include "launcher/binds/launcher_binds_rows.h"
#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_players.h"
#include "launcher/mods/launcher_mods_rules.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

namespace {

// Row numbers index both label tables and camera_text, and are handed to the capture as the action
// to bind. The three orders must therefore agree: a label moved on its own would show one action
// and rebind another.
constexpr int kCameraRows = 12;
const char* const kActionLabels[kCameraRows] = {
    "Look up", "Look down", "Look left",       "Look right",     "Roll left",  "Roll right",
    "Zoom in", "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
const char* const kPadDefaults[kCameraRows] = {
    "Right stick up", "Right stick down", "Right stick left", "Right stick right", "-", "-", "-", "-", "-", "-", "-", "-"};
// Breaks the build if the model gains or loses an action while this page keeps 12 rows. The label
// tables are not covered: an initialiser that is too short still compiles and leaves null labels
// at the end.
static_assert(sizeof LauncherModel::camera_text / sizeof LauncherModel::camera_text[0] == kCameraRows);
constexpr float kActionWeight = 1.2f;
constexpr float kColumnWeight = 1.0f;

void camera_row(LauncherModel* m, const LauncherTheme& t, int row)
{
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(kActionLabels[row]);
    ImGui::TableNextColumn();
    // Several rows can show the same button text, such as two unset or equal keys, so the row
    // number keeps their ImGui ids apart.
    ImGui::PushID(row);
    // Taken once, before the button, so that the colour push and pop stay paired even when the
    // click itself starts a capture.
    const bool listening = m->camera_capture && m->camera_index == row;
    if (listening)
        ImGui::PushStyleColor(ImGuiCol_Button, theme_color(t.accent));
    if (ImGui::Button(listening ? "[ press a key... ]" : m->camera_text[row], ImVec2(-1.0f, 0.0f)))
        launcher_model_begin_camera_capture(m, row);
    if (listening)
        ImGui::PopStyleColor();
    ImGui::PopID();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(t.text_dim), "%s", kPadDefaults[row]);
}

}  // namespace

void draw_camera_section(LauncherModel* m, const LauncherTheme& t)
{
    launcher_binds_refresh_camera(m);
    begin_auto_child("cfg_camera", 0, true);
    eyebrow_tracked("3D CAMERA");
    ImGui::TextColored(theme_color(t.text_dim), "Active while the enabled Voxel mod is running. Right-stick look is "
                                                "the gamepad default; keyboard actions use the numpad.");
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        // The weights 1.2, 1 and 1 give this column 1.2 / 3.2 of the stretch width, or 37.5%.
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, kActionWeight);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, kColumnWeight);
        ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, kColumnWeight);
        ImGui::TableHeadersRow();
        for (int row = 0; row < kCameraRows; ++row)
            camera_row(m, t, row);
        ImGui::EndTable();
    }
    if (ImGui::Button("Reset Camera Bindings"))
        launcher_binds_reset_camera(m);
    // Esc is not read here: launcher_route_event sees it first and cancels the capture.
    if (m->camera_capture) {
        ImGui::SameLine();
        ImGui::TextColored(theme_color(t.warn), "Listening... (Esc cancels)");
    }
    end_auto_child();
}
