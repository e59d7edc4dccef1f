/*
 * Draws the assist page in ImGui's immediate mode: a switch for the assist tools, a speed slider
 * and a table of shortcut bindings. draw_assist_page edits the model's settings in place and calls
 * draw_binds when the model offers shortcuts. A click on a binding only starts a capture in the
 * model; the table then shows a prompt in that cell for as long as the model's capture fields
 * point to it.
 */
#include "launcher/screens/launcher_assist.h"

#include <SDL.h>
#include <imgui.h>

#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_players.h"
#include "launcher/netplay/launcher_np_widgets.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/binds/launcher_pad_labels.h"

namespace {

constexpr float kGapSmall = 6.0f, kGap = 8.0f;
constexpr float kSliderWidth = 360.0f;
constexpr float kActionColumn = 150.0f, kBindColumn = 180.0f, kBindButton = 170.0f;
constexpr int kPadLabelBytes = 48;

const char* key_name(int32_t code)
{
    // Codes of 0 or less count as no key. SDL returns an empty name for a code it does not know,
    // and that shows as unbound too.
    const char* name = code > 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
    return name != nullptr && name[0] != '\0' ? name : "(unbound)";
}

void draw_binds(LauncherModel* m, const LauncherTheme& t)
{
    const bool assist = m->offers_assist_tools;
    ui_text(t.link, assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
    ui_text(t.text_dim, assist ? "Global controls; they only operate while Assist Tools is enabled."
                               : "Press a controller button or chord.");
    const ImGuiTableFlags flags = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg;
    if (ImGui::BeginTable("assist_binds", 3, flags)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, kActionColumn);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, kBindColumn);
        ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, kBindColumn);
        ImGui::TableHeadersRow();
        // A capture with assist_capture clear belongs to something else and marks no row here. The
        // flag is read once before the rows, so a newly started capture shows its prompt from the
        // next frame.
        const bool listening = m->capturing && m->assist_capture;
        // Capped at kLauncherShortcuts, whatever count the model reports.
        for (int32_t i = 0; i < m->host_shortcut_count && i < kLauncherShortcuts; ++i) {
            // ImGui derives a button's identity from its text, so equal labels in different rows
            // need the row index to stay apart.
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(m->host_shortcut_labels[i] != nullptr ? m->host_shortcut_labels[i] : "");
            ImGui::TableSetColumnIndex(1);
            const bool key_capture = listening && !m->capture_pad && m->capture_button == i;
            if (ImGui::Button(key_capture ? "[ press a key... ]" : key_name(m->settings.shortcut_keys[i]),
                              ImVec2(kBindButton, 0.0f)))
                launcher_model_begin_assist_capture(m, i, false);
            ImGui::TableSetColumnIndex(2);
            const bool pad_capture = listening && m->capture_pad && m->capture_button == i;
            char pad[kPadLabelBytes];
            settings_pad_label(m->settings.shortcut_pads[i], pad);
            if (ImGui::Button(pad_capture ? "[ press a button... ]" : pad, ImVec2(kBindButton, 0.0f)))
                launcher_model_begin_assist_capture(m, i, true);
            ImGui::PopID();
        }
        // EndTable may be called only when BeginTable returned true.
        ImGui::EndTable();
    }
    if (ImGui::Button(assist ? "Reset Assist Controls" : "Reset Host Shortcuts"))
        launcher_model_reset_assist_bindings(m);
    if (m->capturing && m->assist_capture)
        ui_text(t.warn, "Listening... (Esc cancels)");
}

}  // namespace

void draw_assist_page(LauncherModel* m, const LauncherTheme* theme)
{
    if (m == nullptr || theme == nullptr)
        return;
    const LauncherTheme& t = *theme;
    if (begin_auto_child("assist_tools_page", 0.0f, true)) {
        eyebrow_tracked("ASSIST TOOLS / CHEATS");
        // Checkbox works on a bool, so the setting is copied out and written back as exactly 0 or
        // 1 on a click.
        bool enabled = m->settings.assist_enabled != 0;
        if (ImGui::Checkbox("Enable Assist Tools / Cheats", &enabled))
            m->settings.assist_enabled = enabled ? 1 : 0;
        ImGui::Dummy(ImVec2(0.0f, kGapSmall));
        ui_text_wrapped(t.text_dim, m->assist_description != nullptr && m->assist_description[0] != '\0'
                                        ? m->assist_description
                                        : "This optional host mode enables game-specific convenience features. The "
                                          "game window should disclose when it is active.");
        // With equal limits there is nothing to choose, so the whole section is left out.
        if (m->fast_forward_min < m->fast_forward_max) {
            ImGui::Dummy(ImVec2(0.0f, kGap));
            ui_text(t.link, "FAST-FORWARD SPEED");
            ui_text(t.text_dim, "Target emulation speed while Fast-forward is held or latched.");
            ImGui::SetNextItemWidth(kSliderWidth);
            ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.fast_forward_speed, m->fast_forward_min,
                             m->fast_forward_max, "%dx");
        }
        if (m->offers_host_shortcuts) {
            ImGui::Dummy(ImVec2(0.0f, kGap));
            // draw_binds indexes the label array without testing it, so the null check has to
            // happen here.
            if (m->host_shortcut_count > 0 && m->host_shortcut_labels != nullptr)
                draw_binds(m, t);
        }
    }
    // Stands outside the if, so the child is ended even when begin_auto_child returned false.
    end_auto_child();
}
