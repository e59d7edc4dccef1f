/*
 * Draws two dialogs that nest inside the room, one for the lobby's mods and one for the host's
 * match settings. Both are rebuilt each frame from the model and the host's callback records. Each
 * entry point first tests its open flag in the model, closes a leftover popup when the dialog must
 * not show, and only then begins the modal and fills it. The mods dialog splits by role: a host's
 * switches go to the mod provider and are then announced to the netplay side, while a guest reads
 * the host's plan and can start a download. Failures from either role share the model's
 * `mod_status` line.
 */
#include "launcher/netplay/launcher_np_lobby_modals.h"

#include <cstdio>
#include <cstring>

#include "launcher/mods/keel_launcher_mods.h"
#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_players.h"
#include "launcher/mods/launcher_mods.h"
#include "launcher/mods/launcher_mods_rules.h"
#include "launcher/netplay/launcher_np_record.h"
#include "launcher/netplay/launcher_np_room.h"
#include "launcher/netplay/launcher_np_rules.h"
#include "launcher/netplay/launcher_np_widgets.h"

namespace {

constexpr float kCloseWidth = 120.0f;
constexpr float kListWidth = 520.0f, kHostListHeight = 300.0f, kPlanListHeight = 260.0f;
constexpr float kOptionIndent = 24.0f;
constexpr float kDownloadWidth = 200.0f, kProgressWidth = 320.0f, kCancelWidth = 100.0f;
constexpr float kFieldWidth = 140.0f;
constexpr float kTooltipWrap = 360.0f;
// Progress counts in percent: 0 to 99 is a running download, while a negative value or 100 and
// above brings the download button back.
constexpr int kProgressDone = 100;

const char* const kRollbackTip =
    "Off (default): invent missing remote inputs and correct with rollback episodes (match_caps.rollback=1).\n\nOn: "
    "force delay-sync for the match. Manual Input Prediction is locked out; only Input Delay applies.";
const char* const kManualDelayTip =
    "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: use "
    "the frame value to the right for every player.";
// Display text: nothing in these dialogs computes the figures, so a change to the delay rule must
// be repeated here by hand. By the delay-sync formula, 90 ms gives ceil(2.70) + 3 = 6 frames.
const char* const kDelayHelp =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer RTT "
    "(WAN-aware):\n  0–50 ms → 3, 50–80 → 4, 80–120 → 6,\n  120–160 → 7, then steps up (floor 3).\nForced "
    "TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto D "
    "covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo "
    "low stalls when packets arrive late. Too high adds input lag for everyone.";
const char* const kManualPredictionTip =
    "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value to "
    "the right.\n\nLocked when Disable Rollback is on (delay-sync).";
// Also display text. By its formula a delay of 3 gives a prediction of 7, a delay of 1 is raised
// from 5 to 6, and a delay of 14 is cut from 18 to 16.
const char* const kPredictionHelp =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";
const char* const kMultitapTip =
    "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = faithful "
    "digital taps. Peers apply the host setting at launch.";

// The dialog's hover texts show after the normal hover delay and wrap at 360 pixels.
void hover_tip(const char* text)
{
    // Tests the item submitted last, so a call must directly follow the widget it explains.
    if (compat_item_hovered_delay())
        ui_tooltip(text, kTooltipWrap);
}

void draw_host_feature(LauncherModel* m, const LauncherTheme& t, const KeelLauncherCNetplayCallbacks* np,
                       const KeelLauncherCModFeature& f)
{
    const KeelLauncherCModProvider* mods = m->mods;
    // The checkbox has the same "##en" label in each row, so the package id and the feature id
    // together keep the rows' widget state apart. Both are popped at the end.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    // A copy of the provider's state. When a switch is refused, the copy is dropped and the next
    // frame shows what the provider reports again.
    bool enabled = f.enabled != 0;
    if (ImGui::Checkbox("##en", &enabled)) {
        // A nonzero return means the switch was accepted. The lobby is told only then, so a
        // refused change is never announced; a missing slot counts as a refusal.
        if (mods->feature_enable != nullptr && mods->feature_enable(mods->user_data, f.package_id, f.id, enabled) != 0) {
            if (np != nullptr && np->lobby_mods_changed != nullptr)
                np->lobby_mods_changed(np->user);
        } else {
            mod_note_error(m);
        }
    }
    if (f.has_diagnostic != 0) {
        ImGui::SameLine();
        ui_text(t.warn, "!");
        ui_tooltip(f.diagnostic);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(f.name);
    if (f.package_name[0] != '\0' || f.package_version[0] != '\0') {
        char origin[192];
        // The package id stands in for an empty package name: id "abc" with version "1.2" shows as
        // "(abc 1.2)".
        std::snprintf(origin, sizeof origin, "(%s %s)", f.package_name[0] != '\0' ? f.package_name : f.package_id,
                      f.package_version);
        ImGui::SameLine();
        ui_text(t.text_dim, origin);
    }
    // Options of a feature just enabled show in the same frame.
    if (enabled && f.option_count > 0 && mods->feature_option_get != nullptr) {
        ImGui::Indent(kOptionIndent);
        for (unsigned i = 0; i < f.option_count; ++i) {
            KeelLauncherCModOption o{};
            // Options are fetched anew each frame, and one the provider cannot supply (a zero
            // return) is left out without ending the loop.
            if (mods->feature_option_get(mods->user_data, f.package_id, f.id, int(i), &o) != 0)
                draw_mod_feature_option(m, f, o);
        }
        ImGui::Unindent(kOptionIndent);
    }
    ImGui::Separator();
    ImGui::PopID();
    ImGui::PopID();
}

void draw_host_list(LauncherModel* m, const LauncherTheme& t, const KeelLauncherCNetplayCallbacks* np)
{
    const KeelLauncherCModProvider* mods = m->mods;
    if (np_room_match_runs_mods(m)) {
        ui_text(t.text_dim, "Everyone in this lobby runs the mods you pick here.");
    } else {
        ui_text(t.text_dim, kNoModsInMatch);
        ui_text(t.text_dim, "The mods you pick here are for your own games.");
    }
    // ImGui requires EndChild even when BeginChild returns false, hence the call before the early
    // return.
    if (!ImGui::BeginChild("##lobby_mod_list", ImVec2(kListWidth, kHostListHeight), true)) {
        ImGui::EndChild();
        return;
    }
    const int count = mods->feature_count != nullptr ? mods->feature_count(mods->user_data) : 0;
    if (count == 0) {
        ImGui::TextUnformatted("No mod features installed.");
    } else {
        int listed = 0;
        for (int i = 0; i < count && mods->feature_get != nullptr; ++i) {
            KeelLauncherCModFeature f{};
            // A hidden feature is skipped only while it is off. One that is on stays listed, so
            // the host can see it and switch it off.
            if (mods->feature_get(mods->user_data, i, &f) == 0 || (f.hidden != 0 && f.enabled == 0))
                continue;
            // Both ids are passed on as C strings, for widget ids and provider calls, so their
            // last byte is forced to zero first.
            f.id[sizeof f.id - 1] = f.package_id[sizeof f.package_id - 1] = '\0';
            draw_host_feature(m, t, np, f);
            ++listed;
        }
        // Features exist but none was drawn, for instance because the rest are hidden and off.
        // That differs from the empty provider above.
        if (listed == 0)
            ImGui::TextUnformatted("No mods enabled — vanilla match.");
    }
    ImGui::EndChild();
}

void draw_guest_plan(LauncherModel* m, const LauncherTheme& t, const KeelLauncherCNetplayCallbacks* np)
{
    ui_text(t.text_dim, np_room_match_runs_mods(m) ? "The host picks this lobby's mods. You will run this set when the match starts."
                                                   : kNoModsInMatch);
    // A missing record or slot reads as no plan, nothing missing and no download (-1). The lines
    // below rely on this: a plan or missing count above zero proves that `np` is not null.
    const int32_t plan = np != nullptr && np->lobby_mod_plan_count != nullptr ? np->lobby_mod_plan_count(np->user) : 0;
    const int32_t missing = np != nullptr && np->lobby_mods_missing != nullptr ? np->lobby_mods_missing(np->user) : 0;
    const int32_t progress =
        np != nullptr && np->lobby_mods_download_progress != nullptr ? np->lobby_mods_download_progress(np->user) : -1;
    bool other_image = false;
    if (ImGui::BeginChild("##lobby_plan_list", ImVec2(kListWidth, kPlanListHeight), true)) {
        if (plan == 0)
            ImGui::TextUnformatted("The host has not enabled any mods — vanilla match.");
        for (int32_t i = 0; i < plan && np->lobby_mod_plan_get != nullptr; ++i) {
            KeelLauncherCLobbyModPlanEntry e{};
            if (np->lobby_mod_plan_get(np->user, i, &e) == 0)
                continue;
            e.id[sizeof e.id - 1] = e.name[sizeof e.name - 1] = e.status[sizeof e.status - 1] = '\0';
            ui_text(e.available != 0 ? t.ok : t.warn, e.available != 0 ? "OK" : "--");
            ImGui::SameLine();
            ImGui::TextUnformatted(e.name);
            char line[256];
            // An available built-in "abc" reads "abc  [built-in]". An unavailable one with an
            // empty status reads "abc  — not installed".
            std::snprintf(line, sizeof line, "%s%s%s%s", e.id, e.available != 0 ? "" : "  — ",
                          e.available != 0 ? "" : (e.status[0] != '\0' ? e.status : "not installed"),
                          e.builtin != 0 ? "  [built-in]" : "");
            ui_text(t.text_dim, line);
            // The wrong-disc case is recognised by the word "image" in the status text,
            // case-sensitively. Rewording that status on the host side would silently drop the
            // warning below.
            if (e.available == 0 && std::strstr(e.status, "image") != nullptr)
                other_image = true;
            ImGui::Separator();
        }
    }
    ImGui::EndChild();
    if (plan > 0 && missing == 0)
        ui_text(t.ok, "You have every mod this lobby needs.");
    // Past this point at least one mod is missing, so `np` is valid and the download controls make
    // sense.
    if (missing <= 0)
        return;
    char text[128];
    std::snprintf(text, sizeof text, "%d mod(s) unavailable. The match cannot start until they are.", missing);
    ui_text_wrapped(t.warn, text);
    if (other_image)
        ui_text_wrapped(t.warn, "One or more mods target a different dump of this game than yours. Downloading will "
                                "not help — the host and you need the same disc image.");
    ui_text_wrapped(t.text_dim, "Downloading runs the host's code on your machine. Only accept mods from a host you trust.");
    if (progress < 0 || progress >= kProgressDone) {
        if (ImGui::Button("Download from host", ImVec2(kDownloadWidth, 0))) {
            // Here zero means success, the reverse of the plan and feature getters above. A
            // successful start also clears the previous message.
            if (np->lobby_mods_download_start == nullptr || np->lobby_mods_download_start(np->user) != 0)
                launcher_copy_text(m->mod_status, sizeof m->mod_status,
                                   "Could not start the download — ask the host to re-open the lobby, or install the "
                                   "mods manually.");
            else
                m->mod_status[0] = '\0';
        }
    } else {
        ImGui::ProgressBar(float(progress) / float(kProgressDone), ImVec2(kProgressWidth, 0));
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(kCancelWidth, 0)) && np->lobby_mods_download_cancel != nullptr)
            np->lobby_mods_download_cancel(np->user);
    }
    // The comma expression terminates the buffer before testing it for emptiness. The prefix of 17
    // characters plus at most 159 of error text fits the 192-byte line.
    char error[160] = {};
    if (np->lobby_mods_transfer_error != nullptr && np->lobby_mods_transfer_error(np->user, error, int32_t(sizeof error)) &&
        (error[sizeof error - 1] = '\0', error[0] != '\0')) {
        char line[192];
        std::snprintf(line, sizeof line, "Transfer failed: %s", error);
        ui_text(t.warn, line);
    }
}

// An integer field of the settings dialog: every change and the end of an edit are stored clamped.
void frames_field(const char* id, int32_t* value, void (*store)(LauncherModel*, int32_t), LauncherModel* m)
{
    ImGui::SetNextItemWidth(kFieldWidth);
    // The widget edits a copy, so a raw typed number reaches the model only through `store`, which
    // applies the limits.
    int v = *value;
    const bool changed = ImGui::InputInt(id, &v, 1, 1);
    if (changed || ImGui::IsItemDeactivatedAfterEdit())
        store(m, v);
}

void help_button(const char* id, const char* text)
{
    ImGui::SameLine();
    const float square = ImGui::GetFrameHeight();
    // The click result is ignored, as the button exists to be hovered. In an id such as
    // "?##input_delay_help" only the "?" is shown; the rest keeps the two help buttons distinct.
    ImGui::Button(id, ImVec2(square, square));
    hover_tip(text);
}

}  // namespace

void draw_lobby_mods_modal(LauncherModel* m, const LauncherTheme* theme, bool is_host)
{
    // Must be called while the dialog is closed too, since this branch is what removes a popup
    // left open. It also guarantees a non-null `mods` for the host's list, which uses it
    // unchecked.
    if (m == nullptr || theme == nullptr || m->mods == nullptr || !m->np_mods_open) {
        ui_close_modal_if_open("Lobby Mods");
        return;
    }
    bool open = true;
    if (!ui_begin_modal("Lobby Mods", 0.0f, &open)) {
        // Whatever the helper left in `open` becomes the flag, so a dialog dismissed through its
        // own close control is not opened again next frame. EndPopup is due only after a
        // successful begin.
        m->np_mods_open = open;
        return;
    }
    const LauncherTheme& t = *theme;
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (is_host)
        draw_host_list(m, t, np);
    else
        draw_guest_plan(m, t, np);
    if (m->mod_status[0] != '\0')
        ui_text_wrapped(t.warn, m->mod_status);
    if (ImGui::Button("Close", ImVec2(kCloseWidth, 0))) {
        // The flag and the popup go together: with the flag still set, the next frame would open
        // the dialog again.
        m->np_mods_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_lobby_settings_modal(LauncherModel* m, const LauncherTheme* theme, bool is_host)
{
    // A player who is not the host loses the dialog at once, even if the flag is still set.
    if (m == nullptr || theme == nullptr || !is_host || !m->np_settings_open) {
        ui_close_modal_if_open("Lobby Settings");
        return;
    }
    bool open = true;
    if (!ui_begin_modal("Lobby Settings", 0.0f, &open)) {
        m->np_settings_open = open;
        return;
    }
    const LauncherTheme& t = *theme;
    // The box shows the inverse of the stored setting: rollback on draws it clear, and ticking it
    // stores rollback off.
    bool disable_rollback = !np_lobby_rollback(m);
    if (ImGui::Checkbox("Disable Rollback", &disable_rollback))
        np_lobby_set_rollback(m, !disable_rollback);
    hover_tip(kRollbackTip);

    ImGui::TextUnformatted("Manual Input Delay");
    ImGui::SameLine();
    ui_text(t.text_dim, "(frames)");
    // The tick goes straight into the model and merely unlocks the field beside it; the frame
    // count itself is left as it was.
    ImGui::Checkbox("##manual_input_delay", &m->np_manual_delay);
    hover_tip(kManualDelayTip);
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->np_manual_delay);
    frames_field("##lobby_input_delay", &m->np_input_delay, np_lobby_set_input_delay, m);
    ImGui::EndDisabled();
    help_button("?##input_delay_help", kDelayHelp);

    // Rollback is read again after its checkbox, so ticking "Disable Rollback" locks this block in
    // the same frame.
    ImGui::BeginDisabled(!np_lobby_rollback(m));
    ImGui::TextUnformatted("Manual Input Prediction");
    ImGui::SameLine();
    ui_text(t.text_dim, "(frames)");
    ImGui::Checkbox("##manual_input_prediction", &m->np_manual_prediction);
    hover_tip(kManualPredictionTip);
    ImGui::SameLine();
    // Disabled blocks nest, so the field is live only with rollback on and the manual box ticked.
    // Each BeginDisabled needs its EndDisabled even when its argument was false.
    ImGui::BeginDisabled(!m->np_manual_prediction);
    frames_field("##lobby_input_prediction", &m->np_input_prediction, np_lobby_set_input_prediction, m);
    ImGui::EndDisabled();
    help_button("?##input_prediction_help", kPredictionHelp);
    ImGui::EndDisabled();

    // The row is absent, not greyed, where the model reports no multitap analog support.
    if (launcher_model_multitap_analog_available(m)) {
        bool analog = np_lobby_multitap_analog(m);
        if (ImGui::Checkbox("Multitap analog (hack)", &analog))
            np_lobby_set_multitap_analog(m, analog);
        hover_tip(kMultitapTip);
    }
    if (ImGui::Button("Close", ImVec2(kCloseWidth, 0))) {
        m->np_settings_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
