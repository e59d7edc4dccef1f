// The controller page: one player's input source, gamepad profile and deadzone, the optional
// mouse, motion, Zapper and Transfer Pak sections of other console rows, the 3D-camera section of a
// camera mod, the binding table and the host-shortcut table. Captures are only started here; the UI loop routes the input to them.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/binds/launcher_binds.h"
#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_cart_media.h"
#include "launcher/model/launcher_model_players.h"
#include "launcher/mods/launcher_mods_rules.h"
#include "launcher/binds/launcher_pad_labels.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"
#include "launcher/platform/launcher_input.h"

namespace {

// The binding table has 8 rows in each of 3 columns and reads kPsxGamepadBindOrder at c * 8 + r,
// so that array must hold at least 24 entries.
constexpr int kBindRows = 8;
constexpr int kBindColumns = 3;
constexpr float kBindButtonW = 140.0f;
constexpr float kSourceComboW = 200.0f;
constexpr float kDeleteRight = 130.0f;
constexpr float kSaveProfileW = 120.0f;
constexpr double kSavedNoteSeconds = 2.5;
// At sensitivity 1 the limit is reached at 12 rad/s, since 128 * 12 = 1536; the minus sign turns a
// positive sensor reading into a bar to the left.
constexpr float kGyroScale = -128.0f, kGyroLimit = 1536.0f;
constexpr float kMeterMaxW = 360.0f, kMeterH = 26.0f;
constexpr int kShortcutRowsMax = 2;
const char* const kMouseRows[3] = {"Left click", "Right click", "Middle click"};

// The Rename button fills this buffer from the pad's current name and rename_modal edits it over
// the following frames, so it has to outlive a single draw call.
char s_rename_buf[64];
bool s_rename_open = false;
// An ImGui time, not a duration: the saved note shows while the clock is below it, and 0 hides the
// note at once.
double s_profile_saved_until = 0.0;

// Returns "?" for a missing profile or an index out of range, so callers can hand the result
// straight to ImGui without a null test.
const char* button_name(const LauncherModel* m, int index)
{
    const LauncherSystemProfile* row = m->profile;
    if (row == nullptr || index < 0 || index >= row->button_count)
        return "?";
    return row->pad_buttons[index].name;
}

// Each section_begin needs its section_end. A function that returns early, as psx_bind_table does,
// may do so only because its caller closes the section.
void section_begin(const char* id) { begin_auto_child(id, 0, true); }
void section_end() { end_auto_child(); }

// Has to run every frame while the dialog is up, because ImGui closes a popup that is no longer
// submitted. s_rename_open is both the request to open it and the flag that the title bar's close
// button clears.
void rename_modal(LauncherModel* m, int player)
{
    constexpr const char* kTitle = "Rename Gamepad";
    // The popup is opened from here and not from the button, so OpenPopup and BeginPopupModal run
    // under the same ID stack. Any path that closes the dialog must also clear s_rename_open, or
    // this line opens it again on the next frame.
    if (s_rename_open && !ImGui::IsPopupOpen(kTitle))
        ImGui::OpenPopup(kTitle);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // EndPopup belongs only to a BeginPopupModal that returned true, so this return must not call
    // it.
    if (!ImGui::BeginPopupModal(kTitle, &s_rename_open, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::TextUnformatted("Display name for this gamepad:");
    ImGui::SetNextItemWidth(320);
    const bool enter =
        ImGui::InputText("##rename_pad", s_rename_buf, sizeof s_rename_buf, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        s_rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool ok = button_enabled("OK", 120, 0, s_rename_buf[0] != '\0');
    // The empty test is repeated because Enter in the text field bypasses the disabled OK button;
    // without it an empty name would be submitted.
    if ((ok || enter) && s_rename_buf[0] != '\0') {
        // The launcher_binds calls that take a player count from 1, while the launcher_model calls
        // and the settings arrays count from 0; hence the + 1 here and in the other binds calls.
        launcher_binds_rename_psx_gamepad(m, player + 1, s_rename_buf);
        s_rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Draws the source combo and the deadzone stepper for every console row, and the rename and delete
// buttons on the "psx" row only.
void source_section(LauncherModel* m, const LauncherTheme& t, int p)
{
    section_begin("cfg_src");
    ImGui::TextColored(theme_color(t.link), "CONTROLLER - PLAYER %d", p + 1);
    ImGui::Spacing();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(t.text_dim), "Input source");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kSourceComboW);
    if (ImGui::BeginCombo("##csrc", launcher_model_player_src_label(m, p))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    if (on_row(m, "psx")) {
        // Renaming and deleting act on a specific gamepad, so both buttons stay disabled until the
        // source is a gamepad and a device is stored for this player.
        const bool pad = m->settings.player_source[p] == kSourceGamepad && m->settings.pad_device[p][0] != '\0';
        ImGui::SameLine();
        if (button_enabled("Rename Gamepad", 0, 0, pad)) {
            launcher_copy_text(s_rename_buf, sizeof s_rename_buf, m->pad_name[p]);
            s_rename_open = true;
        }
        // At least 130 from the edge; wider when the font makes the button wider.
        const float delete_w = ImGui::CalcTextSize("Delete Gamepad").x + 2 * ImGui::GetStyle().FramePadding.x;
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(),
                                 ImGui::GetWindowContentRegionMax().x - std::max(kDeleteRight, delete_w)));
        if (button_enabled("Delete Gamepad", 0, 0, pad))
            launcher_binds_delete_psx_gamepad(m, p + 1);
        // Called whether or not the button was clicked this frame, since the dialog has to be
        // submitted on each frame it stays open.
        rename_modal(m, p);
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(t.text_dim), "Deadzone");
    ImGui::SameLine();
    int delta = 0;
    stepper("dz", m->settings.deadzone_pct[p], &delta);
    if (delta != 0)
        launcher_model_deadzone_delta(m, p, delta);
    section_end();
}

// The widgets work on local copies and each change goes through a launcher_model call, so the
// settings are not written directly here.
void mouse_section(LauncherModel* m, const LauncherTheme& t)
{
    section_begin("cfg_mouse");
    eyebrow_tracked("MOUSE");
    KeelLauncherCSettings& s = m->settings;
    float sens = s.mouse_sensitivity;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("Sensitivity##msens", &sens, 0.01f, 0.5f, "%.2f"))
        launcher_model_set_mouse_sensitivity(m, sens);
    // The checkboxes only report that they were clicked. The model call flips the stored flag
    // itself, so the new values in ix and iy are dropped.
    bool ix = s.mouse_invert_x != 0, iy = s.mouse_invert_y != 0;
    if (ImGui::Checkbox("Invert X", &ix))
        launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine();
    if (ImGui::Checkbox("Invert Y", &iy))
        launcher_model_toggle_mouse_invert_y(m);
    // Without a profile there are no buttons, and each combo below then offers just "None".
    const int buttons = m->profile != nullptr ? m->profile->button_count : 0;
    for (int r = 0; r < 3; ++r) {
        // The three combos share the label "##mbtn", so the row number has to be in the ID to keep
        // them apart.
        ImGui::PushID(r);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(theme_color(t.text_dim), "%s", kMouseRows[r]);
        ImGui::SameLine(120);
        // A negative value means no binding. A value at or above the button count is also shown as
        // "None", which can happen if the stored binding does not fit this profile.
        const int bound = s.mouse_buttons[r];
        ImGui::SetNextItemWidth(200);
        if (ImGui::BeginCombo("##mbtn", bound >= 0 && bound < buttons ? button_name(m, bound) : "None")) {
            if (ImGui::Selectable("None", bound < 0))
                launcher_model_set_mouse_bind(m, r, -1);
            for (int b = 0; b < buttons; ++b)
                if (ImGui::Selectable(button_name(m, b), bound == b))
                    launcher_model_set_mouse_bind(m, r, b);
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    section_end();
}

// Finds the connected pad whose motion data the meter shows, for the first player only. Without a
// stored instance id the GUID decides, without a stored GUID the id decides, and with both set
// either match is enough. With neither set nothing matches and the result is null.
const LauncherPadInfo* gyro_pad(const LauncherModel* m)
{
    if (m->settings.player_source[0] != kSourceGamepad)
        return nullptr;
    const int32_t id = m->pad_instance[0];
    const char* guid = m->settings.pad_device[0];
    // The second bound stops the scan at kLauncherPadSlots even if the count of pads is larger.
    for (int i = 0; i < g_pad_count && i < kLauncherPadSlots; ++i) {
        const bool by_guid = guid[0] != '\0' && std::strcmp(g_pads[i].guid, guid) == 0;
        const bool by_id = id != 0 && g_pads[i].instance_id == id;
        if ((id == 0 && by_guid) || (id != 0 && guid[0] != '\0' && (by_id || by_guid)) || (guid[0] == '\0' && by_id))
            return &g_pads[i];
    }
    return nullptr;
}

// Draws a centred bar for the scaled motion reading, with separate texts for no pad, a pad without
// valid gyro data and a working one. In the first two cases both values stay 0, so the marker
// rests in the middle.
void gyro_meter(LauncherModel* m, const LauncherTheme& t)
{
    const LauncherPadInfo* pad = gyro_pad(m);
    float output = 0, sensor = 0;
    const char* text = "No gyro controller detected";
    if (pad != nullptr && pad->gyro_valid) {
        text = pad->name;
        sensor = pad->gyro_z;
        // For example, 1.5 rad/s at sensitivity 2 gives -128 * 1.5 * 2 = -384. The clamp also
        // keeps the marker below inside the meter's frame.
        output = std::clamp(kGyroScale * sensor * m->settings.gyro_sensitivity, -kGyroLimit, kGyroLimit);
    } else if (pad != nullptr) {
        text = "Selected controller has no gyro sensor";
    }
    ImGui::TextUnformatted(text);
    const float w = std::min(ImGui::GetContentRegionAvail().x, kMeterMaxW);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const auto u = [](const LauncherColor& c) { return ImGui::GetColorU32(theme_color(c)); };
    dl->AddRectFilled(o, ImVec2(o.x + w, o.y + kMeterH), u(t.control));
    dl->AddRect(o, ImVec2(o.x + w, o.y + kMeterH), u(t.border));
    const float cx = o.x + w / 2;
    // Five marks stand 0.2 of the width apart, 72 pixels on a 360 pixel meter, with the centre one
    // thicker. The outer two lie at 80 percent of full output, not at the ends.
    for (int i = -2; i <= 2; ++i) {
        const float x = cx + float(i) * w * 0.2f;
        dl->AddLine(ImVec2(x, o.y - 7), ImVec2(x, o.y + kMeterH + 7), u(i == 0 ? t.text_dim : t.border),
                    i == 0 ? 2.0f : 1.0f);
    }
    // Full output moves the marker by half the width. An output of -384 on a 360 pixel meter gives
    // 360 * -384 / 1536 / 2, which is 45 pixels left of centre.
    const float at = cx + w * output / kGyroLimit / 2;
    // The bar can run either way from the centre, so its corners are sorted with min and max;
    // AddRectFilled expects the upper left corner first.
    if (output != 0)
        dl->AddRectFilled(ImVec2(std::min(cx, at), o.y + 9), ImVec2(std::max(cx, at), o.y + kMeterH - 9), u(t.accent),
                          3);
    dl->AddRectFilled(ImVec2(at - 1.5f, o.y - 3), ImVec2(at + 1.5f, o.y + kMeterH + 3),
                      u(pad != nullptr && pad->gyro_valid ? t.ok : t.warn));
    // Draw list calls do not move the layout cursor. This reserves the meter's area, and without
    // it the text below would be drawn on top of the bar.
    ImGui::Dummy(ImVec2(w, kMeterH));
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", double(output), double(sensor));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t.text_dim));
    ImGui::TextWrapped("A compatible controller motion sensor is used automatically. Mouse drag remains available as "
                       "a fallback.");
    ImGui::PopStyleColor();
}

void motion_section(LauncherModel* m, const LauncherTheme& t)
{
    section_begin("cfg_motion");
    eyebrow_tracked("MOTION");
    float sens = m->settings.gyro_sensitivity;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("Gyro sensitivity##gyrosens", &sens, 0.25f, 4.0f, "%.2fx"))
        launcher_model_set_gyro_sensitivity(m, sens);
    gyro_meter(m, t);
    section_end();
}

// Starts a capture for one button, or for the whole pad when all is set, in which case button is
// ignored. It only sets the state; the prompts in psx_bind_table then follow from the model's
// capture fields.
void begin_pad_capture(LauncherModel* m, int p, int button, bool all)
{
    // Cleared before the model call, so a single capture started during a Map All run does not
    // carry on as part of that run, and anything the call sets itself is kept.
    m->map_all = false;
    m->map_all_wait_release = false;
    if (all)
        launcher_model_begin_map_all(m);
    else
        launcher_model_begin_pad_capture(m, button);
    // A button still held, perhaps the one that pressed this widget, could otherwise be taken as
    // the new binding. The check needs a running capture and a nonzero pad instance, because there
    // is no pad to ask about when it is 0.
    if (m->capturing && m->pad_instance[p] != 0 && !launcher_input_gamepad_at_rest(uint32_t(m->pad_instance[p])))
        m->map_all_wait_release = true;
}

// Draws the gamepad grid for the "psx" row, with its map, reset and save buttons and the capture
// prompt. Without a selected gamepad it shows a hint in place of all of these.
void psx_bind_table(LauncherModel* m, const LauncherTheme& t, int p)
{
    ImGui::TextColored(theme_color(t.link), "GAMEPAD BINDINGS - PLAYER %d", p + 1);
    if (m->settings.player_source[p] != kSourceGamepad || m->settings.pad_device[p][0] == '\0') {
        ImGui::TextColored(theme_color(t.text_dim), "Select a gamepad as Input source to configure bindings.");
        return;
    }
    // Labels get at least 90 pixels and grow to the longest name plus 20, so the buttons line up
    // in every column whatever the font.
    float label_w = 90;
    for (int i = 0; i < kPsxPadButtonCount; ++i)
        label_w = std::max(label_w, ImGui::CalcTextSize(kPsxPadButtons[i].name).x + 20);
    if (ImGui::BeginTable("psx_pad_binds", kBindColumns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < kBindColumns; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, kBindButtonW + label_w + 16);
        for (int r = 0; r < kBindRows; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < kBindColumns; ++c) {
                ImGui::TableSetColumnIndex(c);
                // The order array is read column by column while the table is filled row by row:
                // row 2 of column 1 takes entry 1 * 8 + 2 = 10.
                const int b = kPsxGamepadBindOrder[c * kBindRows + r];
                // Several buttons can show the same text, such as "(unbound)", so the button index
                // is needed to give each its own ID.
                ImGui::PushID(b);
                const float x = ImGui::GetCursorPosX();
                ImGui::AlignTextToFramePadding();
                ImGui::TextColored(theme_color(t.text_dim), "%s", kPsxPadButtons[b].name);
                ImGui::SameLine(x + label_w);
                // Kept in a constant because a click below can start a capture between the style
                // push and pop. Testing the model again at the pop could then remove a colour that
                // was never pushed.
                const bool listening = m->capturing && m->capture_pad && m->capture_button == b;
                const char* text = m->pad_text[p][b][0] != '\0' ? m->pad_text[p][b] : "(unbound)";
                if (listening) {
                    ImGui::PushStyleColor(ImGuiCol_Button, theme_color(t.accent));
                    text = m->map_all_wait_release ? "[ release button... ]" : "[ press a button... ]";
                }
                if (ImGui::Button(text, ImVec2(kBindButtonW, 0)))
                    begin_pad_capture(m, p, b, false);
                if (listening)
                    ImGui::PopStyleColor();
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Map All Bindings"))
        begin_pad_capture(m, p, 0, true);
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults"))
        launcher_binds_reset_player(m, p + 1);
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - kSaveProfileW));
    if (ImGui::Button("Save Profile", ImVec2(kSaveProfileW, 0))) {
        launcher_binds_save_psx_gamepad(m, p + 1);
        // An empty bind_message after the save counts as success. A save at time 10.0 then shows
        // the note until 12.5, while a message clears any note still showing.
        s_profile_saved_until = m->bind_message[0] == '\0' ? ImGui::GetTime() + kSavedNoteSeconds : 0.0;
    }
    if (m->capturing && m->capture_pad) {
        const char* tail = m->map_all ? " \xE2\x80\x94 Map All" : "";
        if (m->map_all_wait_release)
            ImGui::TextColored(theme_color(t.warn), "Release Button (Esc cancels)%s", tail);
        else
            ImGui::TextColored(theme_color(t.warn), "Map an input to %s (Esc cancels)%s",
                               m->capture_button >= 0 && m->capture_button < kPsxPadButtonCount
                                   ? kPsxPadButtons[m->capture_button].name
                                   : "?",
                               tail);
    }
    if (ImGui::GetTime() < s_profile_saved_until)
        ImGui::TextColored(theme_color(t.link), "Input Profile Saved!");
}

// Covers the other console rows in two layouts. With one slot per button it shows a key, plus a
// pad button when host shortcuts are offered; with two or more slots it shows one button per slot
// and takes the texts from the binds module.
void generic_bind_table(LauncherModel* m, const LauncherTheme& t, int p)
{
    const LauncherSystemProfile* row = m->profile;
    int slots = 1;
    // Host shortcuts rule out the slot layout whatever key_slots says. Otherwise the texts are
    // refreshed on each draw before the cells below read them.
    if (!m->offers_host_shortcuts && row != nullptr && row->key_slots >= 2) {
        slots = row->key_slots;
        launcher_binds_refresh(m);
    }
    const bool pad_column = m->offers_host_shortcuts;
    const bool to_pad = launcher_binds_wants_pad_capture(m, p + 1) != 0;
    if (pad_column)
        ImGui::TextColored(theme_color(t.link), "INPUT BINDINGS - PLAYER %d", p + 1);
    else if (to_pad)
        ImGui::TextColored(theme_color(t.link), "CONTROLLER BINDINGS");
    else
        ImGui::TextColored(theme_color(t.link), "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    // The cap keeps b below kLauncherButtons in the per-button lookups that follow.
    const int buttons = std::min(launcher_model_active_button_count(m, p), kLauncherButtons);
    float label_w = 70;
    for (int b = 0; b < buttons; ++b)
        label_w = std::max(label_w, ImGui::CalcTextSize(button_name(m, b)).x + 20);
    const bool wide = slots == 1 && !pad_column;
    const float button_w = wide ? 160 : 118;
    // With a 70 pixel label a single-button column takes 240 pixels and a two-button one 70 + 118
    // + 6 + 118 + 16 = 328. An area 1000 wide thus holds 4 or 3 columns; the clamp below
    // guarantees at least one.
    const float col_w = wide ? 170 + label_w : label_w + 118 + 6 + 118 + 16;
    const int columns = std::clamp(int(ImGui::GetContentRegionAvail().x / col_w), 1, 4);
    if (ImGui::BeginTable("binds", columns)) {
        for (int b = 0; b < buttons; ++b) {
            ImGui::TableNextColumn();
            ImGui::PushID(b);
            const float x = ImGui::GetCursorPosX();
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(theme_color(t.text_dim), "%s", button_name(m, b));
            ImGui::SameLine(x + label_w);
            if (slots == 1) {
                const bool key_listening = m->capturing && !m->capture_pad && m->capture_button == b;
                char key[kLauncherBindTextBytes];
                if (m->offers_host_shortcuts) {
                    const int32_t code = m->settings.key_binds[p][b];
                    // Here the stored scancode is the source of the text, and zero or less means
                    // unbound. Without host shortcuts the ready-made key_text is used.
                    launcher_copy_text(key, sizeof key, code > 0 ? SDL_GetScancodeName(SDL_Scancode(code)) : "(unbound)");
                } else {
                    launcher_copy_text(key, sizeof key, m->key_text[p][b]);
                }
                if (ImGui::Button(key_listening ? "[ press a key... ]" : key, ImVec2(button_w, 0)))
                    launcher_model_begin_capture(m, b);
                if (pad_column) {
                    ImGui::SameLine(0, 6);
                    // Key and pad captures share capture_button, so capture_pad decides which of
                    // the two neighbouring buttons shows the prompt.
                    const bool pad_listening = m->capturing && m->capture_pad && m->capture_button == b;
                    char pad[kPadLabelBytes];
                    settings_pad_label(m->settings.pad_binds[p][b], pad);
                    if (ImGui::Button(pad_listening ? "[ press a button... ]" : pad, ImVec2(button_w, 0)))
                        launcher_model_begin_pad_capture(m, b);
                }
            } else {
                for (int s = 0; s < slots; ++s) {
                    if (s > 0)
                        ImGui::SameLine(0, 6);
                    ImGui::PushID(s);
                    // Two slots of one button differ only by capture_slot, so it has to match too,
                    // or both would show the prompt.
                    const bool listening = m->capturing && m->capture_button == b && m->capture_slot == s;
                    const char* text = s == 0 ? m->key_text[p][b] : m->key_text_2[p][b];
                    if (listening)
                        text = to_pad ? "[ press a key / pad... ]" : "[ press a key... ]";
                    if (ImGui::Button(text[0] != '\0' ? text : "(unbound)", ImVec2(button_w, 0)))
                        launcher_model_begin_capture_slot(m, b, s);
                    ImGui::PopID();
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Reset to Defaults")) {
        // The two layouts keep their bindings in different places, so the reset has to follow the
        // same flag that chose the source of the texts.
        if (m->offers_host_shortcuts)
            launcher_model_reset_player_bindings(m, p);
        else
            launcher_binds_reset_player(m, p + 1);
    }
    if (m->capturing) {
        ImGui::SameLine();
        ImGui::TextColored(theme_color(t.warn), "Listening... (Esc cancels)");
    }
}

// Both checkboxes edit copies, and the model call flips the stored flag on a click, as in the
// mouse section.
void zapper_section(LauncherModel* m, const LauncherTheme& t)
{
    section_begin("cfg_zapper");
    ImGui::TextColored(theme_color(t.accent), "ZAPPER (LIGHT GUN)");
    ImGui::TextColored(theme_color(t.text_dim), "The mouse is the Zapper: move to aim, left-click to fire.");
    bool mouse = m->zapper_mouse, cross = m->zapper_crosshair;
    if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse))
        launcher_model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &cross))
        launcher_model_toggle_zapper_crosshair(m);
    section_end();
}

// Lists the host shortcuts with a pad button each, and a key button as well when assist tools are
// offered.
void shortcut_section(LauncherModel* m, const LauncherTheme& t)
{
    section_begin("cfg_assist_binds");
    const bool assist = m->offers_assist_tools;
    ImGui::TextColored(theme_color(t.link), "%s", assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
    ImGui::SameLine();
    ImGui::TextColored(theme_color(t.text_dim), "%s",
                       assist ? "(global; requires Assist Tools)" : "(button chords supported)");
    // At most two shortcuts are drawn, even if the model reports more.
    const int rows = std::min(m->host_shortcut_count, kShortcutRowsMax);
    // A missing label array skips the whole table, while a single missing label only leaves its
    // text blank.
    if (m->host_shortcut_labels != nullptr && ImGui::BeginTable("controller_assist_binds", 2)) {
        for (int i = 0; i < rows; ++i) {
            ImGui::TableNextColumn();
            ImGui::PushID(i);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(m->host_shortcut_labels[i] != nullptr ? m->host_shortcut_labels[i] : "");
            // capture_button holds a shortcut row here but a console button in the binding tables.
            // Without the assist_capture test, capturing console button 0 or 1 would light up a
            // row here.
            const bool capturing_this = m->capturing && m->assist_capture && m->capture_button == i;
            if (assist) {
                ImGui::SameLine();
                const int32_t key = m->settings.shortcut_keys[i];
                const char* text = capturing_this && !m->capture_pad ? "[ key... ]"
                                   : key > 0 ? SDL_GetScancodeName(SDL_Scancode(key))
                                             : "(unbound)";
                if (ImGui::Button(text, ImVec2(105, 0)))
                    launcher_model_begin_assist_capture(m, i, false);
            }
            ImGui::SameLine();
            char pad[kPadLabelBytes];
            settings_pad_label(m->settings.shortcut_pads[i], pad);
            if (ImGui::Button(capturing_this && m->capture_pad ? "[ button... ]" : pad, ImVec2(assist ? 135 : 170, 0)))
                launcher_model_begin_assist_capture(m, i, true);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (m->capturing && m->assist_capture)
        ImGui::TextColored(theme_color(t.warn), "Listening... (Esc cancels)");
    section_end();
}

}  // namespace

// Matches the form in which a LauncherPanel's draw is called, with the theme as a pointer, which
// must not be null.
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t) { draw_controller_config_view(m, *t); }

// Puts the page together from the sections that the console row, the player and the model's flags
// allow.
void draw_controller_config_view(LauncherModel* m, const LauncherTheme& t)
{
    // The sections index per-player arrays with p directly, so an out of range current player is
    // brought into range once, here.
    const int p = std::clamp(m->current_player, 0, kLauncherMaxPlayers - 1);
    // Runs before source_section, which copies pad_name into the rename dialog. Once the name is
    // filled in, the call is skipped on later frames.
    if (on_row(m, "psx") && m->settings.player_source[p] == kSourceGamepad && m->settings.pad_device[p][0] != '\0' &&
        m->pad_name[p][0] == '\0')
        launcher_binds_hydrate_psx_pad_names(m);
    source_section(m, t, p);
    if (p < m->extra_slot_count) {
        section_begin("cfg_tpak");
        draw_tpak_tile(m, t, p);
        section_end();
    }
    if (m->offers_mouse && m->settings.player_source[p] == kSourceKeyboard)
        mouse_section(m, t);
    // The meter in this section reads the first player's pad, so the section is limited to that
    // player.
    if (m->offers_gyro && p == 0)
        motion_section(m, t);
    if (p == 0 && mod_camera_feature_enabled(m->mods))
        draw_camera_section(m, t);
    // Leaves out the Zapper and shortcut sections too, not just the binding table.
    if (m->hide_bind_tables)
        return;
    section_begin("cfg_binds");
    bind_message_line(m, t);
    if (on_row(m, "psx"))
        psx_bind_table(m, t, p);
    else
        generic_bind_table(m, t, p);
    section_end();
    if (m->offers_zapper)
        zapper_section(m, t);
    if (m->offers_host_shortcuts)
        shortcut_section(m, t);
}
