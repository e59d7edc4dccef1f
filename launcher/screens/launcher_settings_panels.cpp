// The settings page's own panels: audio (with the language), system (the BIOS choice and the FMV
// optimization), hotkeys and input; and the dashboard's identity panel of the consoles that go
// online under a player name.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_file_browser.h"
#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_cart_media.h"
#include "launcher/model/launcher_model_jobs.h"
#include "launcher/model/launcher_model_media.h"
#include "launcher/model/launcher_model_players.h"
#include "launcher/model/launcher_model_settings.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

namespace {

constexpr float kLabelGap = 18.0f;
constexpr float kRowH = 30.0f;
constexpr float kBrowseW = 78.0f;
constexpr float kBiosBrowseW = 96.0f, kBiosRowH = 34.0f;
constexpr float kHotkeyCell = 280.0f, kHotkeyButtonW = 130.0f, kHotkeyLabelGap = 16.0f;
constexpr int kHotkeyColumnsMax = 3;
// Bits 11 to 13, just above the eleven bits of kAllHotkeys, so the two masks do not overlap.
constexpr uint32_t kSolarHotkeys = 0x3800;
constexpr uint32_t kAllHotkeys = 0x7FF;
constexpr float kTooltipWrap = 320.0f;
const char* const kBiosPatterns[2] = {"*.bin", "*.rom"};

// Belongs to the item submitted last, so it must be called straight after the widget it explains.
// The wrap position breaks long text at 320 pixels instead of letting the tooltip grow to one wide
// line.
void wrapped_tooltip(const char* text)
{
    if (!compat_item_hovered_delay())
        return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(kTooltipWrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Keeps the next item on the current line with its right edge at the content edge: an edge at 400
// and a width of 78 start it at 322. The maximum stops it from starting left of the line's
// beginning when the window is too narrow.
void right_aligned(float w) { ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - w)); }

}  // namespace

// Any one of these optional rows makes the panel size itself to its content. The settings page
// asks the same question for the column around the panel, so both levels grow together or both
// stay at the fixed height.
bool audio_panel_grows(const LauncherModel* m)
{
    return m->offers_spu_hq || m->language_count > 0 || m->audio_device_count > 0;
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* t)
{
    if (audio_panel_grows(m)) {
        begin_auto_child("audio", 0, true);
        draw_audio_controls(m, *t);
        end_auto_child();
        return;
    }
    // The fixed panel has no scrollbar, so rows that reach past its height are cut off.
    ImGui::BeginChild("audio", ImVec2(0, kSettingsPanelHeight), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    draw_audio_controls(m, *t);
    ImGui::EndChild();
}

// Measures the label column first, then draws the rows against it. Widgets work on local copies or
// labels, and a change goes to the model through its own function, so a row shows the new value
// when the model next reports it.
void draw_audio_controls(LauncherModel* m, const LauncherTheme& t)
{
    eyebrow_tracked("AUDIO");
    float x = ImGui::CalcTextSize("Sample rate").x;
    // The longer label counts only when its row is drawn; otherwise the controls stay closer to
    // the shorter labels.
    if (m->offers_spu_hq)
        x = std::max(x, ImGui::CalcTextSize("High-quality SPU").x);
    x += kLabelGap;
    KeelLauncherCSettings& s = m->settings;
    // A non-zero audio_flag in the profile hides the sample rate row; with no profile at all the
    // row is shown.
    if (m->profile == nullptr || m->profile->audio_flag == 0) {
        row_label("Sample rate", t, x);
        if (ImGui::Button(launcher_model_freq_label(m), ImVec2(120, kRowH)))
            launcher_model_cycle_freq(m);
    }
    row_label("Volume", t, x);
    // The stepper gets the volume by value and reports a press through step, where zero means
    // there is nothing to apply.
    int step = 0;
    stepper("vol", s.volume, &step);
    if (step != 0)
        launcher_model_volume_delta(m, step);
    if (m->audio_device_count > 0 && m->audio_devices != nullptr) {
        row_label("Output device", t, x);
        ImGui::SetNextItemWidth(-1);
        if (ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) {
            // An empty saved name stands for the system default, and choosing that entry passes
            // null instead of a name.
            if (ImGui::Selectable("(system default)", s.audio_device[0] == '\0'))
                launcher_model_set_audio_device(m, nullptr);
            for (int i = 0; i < m->audio_device_count; ++i) {
                const char* name = m->audio_devices[i];
                // An empty name cannot be offered as a device, because an empty setting already
                // selects the default entry above.
                if (name == nullptr || name[0] == '\0')
                    continue;
                if (ImGui::Selectable(name, std::strcmp(name, s.audio_device) == 0))
                    launcher_model_set_audio_device(m, name);
            }
            ImGui::EndCombo();
        }
    }
    if (m->offers_spu_hq) {
        row_label("High-quality SPU", t, x);
        // The check box flips this copy only; the toggle function is what changes the setting.
        bool hq = s.spu_hq != 0;
        if (ImGui::Checkbox("##spuhq", &hq))
            launcher_model_toggle_spu_hq(m);
    }
    if (m->offers_msu1_patch) {
        bool on = s.msu1_enabled != 0;
        if (ImGui::Checkbox("Enable MSU-1 music", &on))
            launcher_model_toggle_msu1(m);
        ImGui::SameLine(0, 14);
        char buf[kLauncherPathBytes];
        // Leaves room for the button and one gap, but never less than 50 pixels: with 400 left and
        // a gap of 8, the path gets 400 - 78 - 8 = 314.
        elide_left(s.msu1_dir[0] != '\0' ? s.msu1_dir : "(not set)",
                   std::max(50.0f, ImGui::GetContentRegionAvail().x - kBrowseW - t.gap), buf, sizeof buf);
        ImGui::TextColored(theme_color(t.text_dim), "%s", buf);
        right_aligned(kBrowseW);
        // The picker is handed the model's setter, so the chosen folder is stored by that function
        // and not here. The part after ## is not displayed and only tells this button apart from
        // other Browse buttons.
        if (ImGui::Button("Browse##msu1", ImVec2(kBrowseW, kRowH)))
            request_other_picker(m, "Select MSU-1 music folder", nullptr, 0, nullptr, kPickFolder, s.msu1_dir,
                                 launcher_model_set_msu1_dir);
    }
    if (m->language_count >= 1) {
        ImGui::Dummy(ImVec2(0, 6));
        eyebrow_tracked("LOCALIZATION");
        row_label("Language", t, x);
        if (ImGui::Button(launcher_model_language_label(m), ImVec2(140, kRowH)))
            launcher_model_cycle_language(m);
    }
}

void panel_system_draw(LauncherModel* m, const LauncherTheme* t)
{
    begin_auto_child("system", 0, true);
    draw_system_controls(m, *t);
    end_auto_child();
}

// An empty bios_path means that no file is chosen, and every branch below follows from that and
// from the console row. The gba row asks for a file, the psx row can return to OpenBIOS, and other
// rows can clear their choice. The frame padding pushed here lasts until the last line, so an
// early return would leave ImGui's style stack unbalanced.
void draw_system_controls(LauncherModel* m, const LauncherTheme& t)
{
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    eyebrow_tracked("SYSTEM");
    const bool gba = on_row(m, "gba");
    const bool psx = on_row(m, "psx");
    const char* bios = m->settings.bios_path;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(t.text_dim), "BIOS");
    ImGui::SameLine(0, t.pad);
    char shown[kLauncherPathBytes];
    // The chosen path comes first; without one, the gba row shows that a file is required and any
    // other row shows OpenBIOS.
    elide_left(bios[0] != '\0' ? bios : gba ? "Retail GBA BIOS required" : "OpenBIOS",
               std::max(50.0f, ImGui::GetContentRegionAvail().x - kBiosBrowseW - t.gap), shown, sizeof shown);
    ImGui::TextColored(theme_color(bios[0] != '\0' ? t.text : t.text_dim), "%s", shown);
    right_aligned(kBiosBrowseW);
    if (ImGui::Button("Browse##bios", ImVec2(kBiosBrowseW, kBiosRowH)))
        request_file_picker(m, kPickBios, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file",
                            kBiosPatterns, 2, "BIOS image (.bin .rom)", false);
    // The psx row keeps its second line even with no file chosen, while the others need it only
    // when there is something to clear.
    if (psx || bios[0] != '\0') {
        // Lines the button up under the path by skipping the label and its gap: a label 30 wide
        // and a pad of 20 move it 50 to the right.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize("BIOS").x + t.pad);
        if (psx) {
            // An empty path is the request for OpenBIOS, so the button is disabled while the path
            // is already empty.
            if (button_enabled("Use OpenBIOS", 0, kBiosRowH, bios[0] != '\0', "OpenBIOS is already selected.",
                               "Switch to bundled OpenBIOS (no rebuild)."))
                launcher_model_request_bios_path(m, "");
            if (m->cg_optimize != nullptr) {
                ImGui::Dummy(ImVec2(0, 14));
                ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t.text_dim));
                ImGui::TextWrapped("Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
                                   "Safe for rollback netplay \xE2\x80\x94 each peer may optimize independently.");
                ImGui::PopStyleColor();
                ImGui::Dummy(ImVec2(0, 8));
                // A chosen path is not enough: a size text of "--" also counts as having no disc.
                const bool disc = m->rom_chosen && m->rom_path[0] != '\0' && std::strcmp(m->rom_size_text, "--") != 0;
                // The disabled tooltip tests the running job first, so with a job running and no
                // disc chosen it names the job.
                const bool can = disc && !m->job_busy;
                if (button_enabled("Optimize FMV Playback", 0, kBiosRowH, can,
                                   m->job_busy ? "A build job is already running." : "Select a disc image first.",
                                   "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses "
                                   "existing generated C (no setup wizard)."))
                    launcher_model_request_pgo_optimize(m);
            }
        } else if (ImGui::Button("Clear##bios", ImVec2(0, kBiosRowH))) {
            launcher_model_request_bios_path(m, "");
        }
        // The hover test refers to the item submitted last, which is the Clear button on this
        // path. On psx the last item is a different one with its own tooltips, hence the
        // exclusion.
        if (!psx && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", gba ? "Remove this selection. A retail GBA BIOS is required before the game can "
                                          "launch."
                                        : "Stop using this BIOS and go back to the one included with this build.");
    }
    ImGui::PopStyleVar();
}

// Bit i of the mask decides whether hotkey i is shown. The list is walked twice with the same
// test, first to find the widest name and then to fill the table, so both walks must skip the same
// hotkeys.
void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* t)
{
    begin_auto_child("hotkeys", 0, true);
    eyebrow_tracked("HOTKEYS");
    bind_message_line(m, *t);
    // Without a profile, hotkeys 0 to 10 are shown; the solar offer adds 11 to 13 in either case.
    uint32_t mask = m->profile != nullptr ? m->profile->hotkey_mask : kAllHotkeys;
    if (m->offers_solar)
        mask |= kSolarHotkeys;
    // As many cells as fit, between one and three: 600 pixels give 2, 900 give 3, and 200 would
    // give 0 but are raised to 1, since a table needs at least one column.
    const int columns = std::clamp(int(ImGui::GetContentRegionAvail().x / kHotkeyCell), 1, kHotkeyColumnsMax);
    float label_w = 0;
    for (int i = 0; i < kLauncherHotkeyCount; ++i)
        if ((mask >> i & 1u) != 0)
            label_w = std::max(label_w, ImGui::CalcTextSize(launcher_hotkey_name(i)).x);
    if (ImGui::BeginTable("hk", columns)) {
        for (int i = 0; i < kLauncherHotkeyCount; ++i) {
            if ((mask >> i & 1u) == 0)
                continue;
            ImGui::TableNextColumn();
            // ImGui derives a button's identity from its text, so two hotkeys that both read
            // "(unbound)" would clash without the index.
            ImGui::PushID(i);
            const float x = ImGui::GetCursorPosX();
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(theme_color(t->text_dim), "%s", launcher_hotkey_name(i));
            ImGui::SameLine(x + label_w + kHotkeyLabelGap);
            // Read once before the button, because a press may change the capture state and the
            // colour must be popped exactly when it was pushed.
            const bool listening = m->hotkey_capture && m->hotkey_index == i;
            if (listening)
                ImGui::PushStyleColor(ImGuiCol_Button, theme_color(t->accent));
            // The prompt takes precedence over the stored binding while this hotkey is being
            // captured.
            const char* text = listening ? "[ press... ]" : m->hotkey_text[i][0] != '\0' ? m->hotkey_text[i]
                                                                                         : "(unbound)";
            if (ImGui::Button(text, ImVec2(kHotkeyButtonW, 0)))
                launcher_model_begin_hk_capture(m, i);
            if (listening)
                ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    end_auto_child();
}

// The two check boxes appear independently of each other, each when the model reports it as
// available. The theme parameter is unused, so the gap between them comes from the shared g_th.
void panel_input_draw(LauncherModel* m, const LauncherTheme*)
{
    begin_auto_child("input", 0, true);
    eyebrow_tracked("INPUT");
    const bool tap = launcher_model_multitap_available(m);
    if (tap) {
        bool on = launcher_model_multitap_enabled(m);
        // The model offers a toggle rather than a setter, so it is called only when the box and
        // the model disagree; a toggle while they agree would turn the option the wrong way.
        if (ImGui::Checkbox("Multitap", &on) && on != launcher_model_multitap_enabled(m))
            launcher_model_toggle_multitap(m);
        wrapped_tooltip("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native "
                        "controller ports. Netplay lobbies with 3 or more players always use multitap.");
    }
    if (launcher_model_multitap_analog_available(m)) {
        // The gap is needed only below a first check box, and falls to zero when no theme is set.
        if (tap)
            ImGui::Dummy(ImVec2(0, g_th != nullptr ? g_th->gap : 0));
        bool on = launcher_model_multitap_analog_enabled(m);
        if (ImGui::Checkbox("Multitap analog (hack)", &on) && on != launcher_model_multitap_analog_enabled(m))
            launcher_model_toggle_multitap_analog(m);
        wrapped_tooltip("Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect "
                        "digital taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
    }
    end_auto_child();
}

void panel_identity_draw(LauncherModel* m, const LauncherTheme* t)
{
    begin_auto_child("identity", 0, true);
    eyebrow_tracked("ONLINE");
    ImGui::TextUnformatted("Player name");
    ImGui::SetNextItemWidth(-1);
    // Typing goes straight into the settings' own buffer, whose size, including the terminating
    // null, limits the name. The hint is visible while the buffer is empty.
    ImGui::InputTextWithHint("##identity_name", "console default", m->settings.identity_name,
                             sizeof m->settings.identity_name);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("The name other players see online (the console nickname). Leave empty for the default.");
    if (m->identity_text != nullptr && m->identity_text[0] != '\0') {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t->text_dim));
        // Passed as an argument and not as the format, so a percent sign in the text is printed as
        // it is.
        ImGui::TextWrapped("%s", m->identity_text);
        ImGui::PopStyleColor();
    }
    end_auto_child();
}
