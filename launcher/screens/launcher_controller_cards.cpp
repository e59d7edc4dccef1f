// The dashboard's controller panel: one card per visible player with the pad picture, the pad-mode
// buttons, the input-source chooser, Configure and the assignment mark; and the source choices
// that the cards and the configuration page share.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/binds/launcher_binds.h"
#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_players.h"
#include "launcher/model/launcher_model_settings.h"
#include "launcher/netplay/launcher_np_room.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

namespace {

constexpr float kCardMin = 300.0f;
constexpr float kPadArtW = 120.0f, kPadArtH = 78.0f;
constexpr float kModeButtonH = 28.0f, kModeGap = 4.0f;
constexpr float kConfigureH = 32.0f;
constexpr float kDotRadius = 5.0f;
constexpr int kMaxCandidates = 32;
constexpr int kMaxModes = 8;
constexpr const char* kGamepadDefaultName = "Gamepad";

// One line of the source chooser. Remembered pads that are not plugged in are listed too, with
// connected set to false.
struct Candidate {
    char guid[40];
    char name[64];
    int32_t instance;
    bool connected;
};

struct CandidateList {
    Candidate items[kMaxCandidates];
    int count = 0;

    bool has(const char* guid) const
    {
        for (int i = 0; i < count; ++i)
            if (std::strcmp(items[i].guid, guid) == 0)
                return true;
        return false;
    }
    // The first entry for a GUID wins and later ones are ignored, so the order of calls in collect
    // decides which name is shown. Pads without a GUID and those beyond 32 are dropped silently.
    void add(const char* guid, const char* name, int32_t instance, bool connected)
    {
        if (guid[0] == '\0' || has(guid) || count >= kMaxCandidates)
            return;
        Candidate& c = items[count++];
        launcher_copy_text(c.guid, sizeof c.guid, guid);
        launcher_copy_text(c.name, sizeof c.name, name);
        c.instance = instance;
        c.connected = connected;
    }
};

// Returns the first live pad with this GUID, or null when it is empty or not plugged in. The
// pointer goes into g_pads, so it is for use within the frame and not for keeping.
const LauncherPadInfo* connected_pad(const char* guid)
{
    for (int i = 0; i < g_pad_count; ++i)
        if (guid[0] != '\0' && std::strcmp(g_pads[i].guid, guid) == 0)
            return &g_pads[i];
    return nullptr;
}

// An empty name and the generic "Gamepad" both tell the player nothing, so either is shown as
// "Controller".
const char* shown_name(const char* name)
{
    return name[0] == '\0' || std::strcmp(name, kGamepadDefaultName) == 0 ? "Controller" : name;
}

// Fills the list in order of priority. On the psx row the remembered pads come first, then the
// player's own pad, then all connected pads; duplicates fall out in add. Other rows run just the
// last step, so an unplugged pad is not offered there.
void collect(const LauncherModel* m, int player, CandidateList* list)
{
    if (on_row(m, "psx")) {
        const int known = launcher_binds_psx_known_count();
        for (int i = 0; i < known; ++i) {
            char guid[40] = {}, name[64] = {};
            if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name) || guid[0] == '\0')
                continue;
            const LauncherPadInfo* pad = connected_pad(guid);
            // The live name replaces the remembered one unless the user chose a custom name, or
            // the live name is empty or just the generic one.
            if (pad != nullptr && !launcher_binds_psx_name_is_custom(guid) && pad->name[0] != '\0' &&
                std::strcmp(pad->name, kGamepadDefaultName) != 0)
                launcher_copy_text(name, sizeof name, pad->name);
            list->add(guid, shown_name(name), pad != nullptr ? pad->instance_id : 0, pad != nullptr);
        }
        const char* own = m->settings.pad_device[player];
        // Keeps the player's current pad selectable even when it is unplugged and not among the
        // remembered ones. Without a live pad, the instance id last held by the model is used.
        if (m->settings.player_source[player] == kSourceGamepad && own[0] != '\0') {
            const LauncherPadInfo* pad = connected_pad(own);
            list->add(own, shown_name(m->pad_name[player]), pad != nullptr ? pad->instance_id : m->pad_instance[player],
                      pad != nullptr);
        }
    }
    for (int i = 0; i < g_pad_count; ++i)
        list->add(g_pads[i].guid, shown_name(g_pads[i].name), g_pads[i].instance_id, true);
}

bool taken_by_other(const LauncherModel* m, int player, const char* guid)
{
    // Only visible players can block a pad; a choice left on a hidden player does not count.
    const int visible = launcher_model_visible_player_count(m);
    for (int p = 0; p < visible && p < kLauncherMaxPlayers; ++p)
        if (p != player && m->settings.player_source[p] == kSourceGamepad &&
            std::strcmp(m->settings.pad_device[p], guid) == 0)
            return true;
    return false;
}

void mode_buttons(LauncherModel* m, const LauncherTheme& t, int player, float width)
{
    const LauncherSystemProfile* row = m->profile;
    struct Mode {
        int32_t id;
        const char* label;
    } modes[kMaxModes];
    int n = 0;
    // The console row may bring its own list of modes, of which the first 8 are shown. Without a
    // usable list, the fixed Analog and D-Pad pair is used, so n is never 0 in the division below.
    const bool row_modes = row != nullptr && row->pad_mode_count > 0 && row->pad_modes != nullptr;
    if (row_modes)
        for (int i = 0; i < row->pad_mode_count && i < kMaxModes; ++i)
            modes[n++] = {row->pad_modes[i].id, row->pad_modes[i].name};
    else {
        modes[n++] = {kPadModeAnalogValue, "Analog"};
        modes[n++] = {kPadModeDigitalValue, "D-Pad"};
    }
    // For two modes in 260 pixels this is (260 - 4) / 2 = 128 each.
    const float w = (width - float(n - 1) * kModeGap) / float(n);
    const bool keyboard = m->settings.player_source[player] == kSourceKeyboard;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            ImGui::SameLine(0, kModeGap);
        const bool current = m->settings.pad_mode[player] == modes[i].id;
        // A keyboard player cannot pick Analog from the fixed pair. Modes supplied by the row stay
        // selectable whatever the source, since their ids carry the row's own meaning.
        const bool disabled = keyboard && !row_modes && modes[i].id == kPadModeAnalogValue;
        ImGui::PushStyleColor(ImGuiCol_Button, theme_color(current ? t.accent : t.control));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color(current ? t.accent : t.control_hover));
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(current ? t.on_accent : disabled ? t.text_dim : t.text));
        ImGui::BeginDisabled(disabled);
        if (ImGui::Button(modes[i].label, ImVec2(w, kModeButtonH)))
            launcher_model_set_pad_mode(m, player, modes[i].id);
        ImGui::EndDisabled();
        // Has to match the three pushes above on every pass, or the colours leak into later
        // widgets.
        ImGui::PopStyleColor(3);
    }
}

// Rows without their own art share the common picture. Otherwise the digital picture appears only
// when the row offers no analog choice and is fixed to digital.
const LauncherTexture& pad_picture(const LauncherModel* m)
{
    const bool row_art = m->profile != nullptr && m->profile->pad_image_analog != nullptr;
    if (!row_art)
        return g_pad;
    if (m->offers_analog)
        return g_pad_analog;
    return m->fixed_pad_mode == kPadModeDigitalValue ? g_pad_digital : g_pad_analog;
}

void assignment_mark(const LauncherTheme& t, bool assigned, float width)
{
    const char* word = assigned ? "connected" : "not assigned";
    const float text_w = ImGui::CalcTextSize(word).x;
    const float total = 2 * kDotRadius + 6 + text_w;
    // Dot, 6 pixel space and word are centred as one group: a 60 pixel word makes 76 in total, so
    // in a width of 136 it starts 30 in.
    const float x0 = ImGui::GetCursorPosX() + std::max(0.0f, (width - total) / 2);
    ImGui::SetCursorPosX(x0);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const ImVec2 c(o.x + kDotRadius, o.y + kConfigureH / 2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (assigned)
        dl->AddCircleFilled(c, kDotRadius, ImGui::GetColorU32(theme_color(t.ok)));
    else
        dl->AddCircle(c, kDotRadius, ImGui::GetColorU32(theme_color(t.text_dim)), 0, 1.5f);
    // Draw-list shapes take up no layout space, so this reserves the room for the dot; without it
    // the word would be drawn over it.
    ImGui::Dummy(ImVec2(2 * kDotRadius + 6, kConfigureH));
    ImGui::SameLine(0, 0);
    // Lowers the word by half the spare height, so that it lines up with the dot and the 32 pixel
    // Configure button beside it.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kConfigureH - ImGui::GetTextLineHeight()) / 2);
    ImGui::TextColored(theme_color(assigned ? t.ok : t.text_dim), "%s", word);
}

void draw_card(LauncherModel* m, const LauncherTheme& t, int player)
{
    char head[48];
    if (player == 0 && m->netplay_ok)
        std::snprintf(head, sizeof head, "PLAYER %d / NETPLAY", np_room_local_player_number(m));
    else
        std::snprintf(head, sizeof head, "PLAYER %d", player + 1);
    eyebrow_tracked(head);
    const float w = ImGui::GetContentRegionAvail().x;
    image_fit_centered(pad_picture(m), kPadArtW, kPadArtH, w);
    ImGui::Dummy(ImVec2(0, 6));
    if (m->offers_pad_modes && m->offers_analog) {
        mode_buttons(m, t, player, w);
        ImGui::Dummy(ImVec2(0, 6));
    }
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##src", launcher_model_player_src_label(m, player))) {
        draw_source_selectables(m, player);
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 4));
    const float half = (w - t.gap) / 2;
    if (ImGui::Button("Configure", ImVec2(half, kConfigureH)))
        launcher_model_open_config(m, player);
    ImGui::SameLine(0, t.gap);
    // The mark follows the chosen source alone. A keyboard counts as assigned, and the pad list is
    // not consulted.
    assignment_mark(t, m->settings.player_source[player] != kSourceNone, half);
}

}  // namespace

void draw_source_selectables(LauncherModel* m, int player)
{
    player = std::clamp(player, 0, kLauncherMaxPlayers - 1);
    const int32_t source = m->settings.player_source[player];
    const bool psx = on_row(m, "psx");
    if (ImGui::Selectable("None", source == kSourceNone)) {
        // On the psx row each change of source made here is followed by a refresh of the bindings,
        // after the model holds the new source.
        launcher_model_set_source(m, player, kSourceNone, 0, nullptr, nullptr);
        if (psx)
            launcher_binds_refresh(m);
    }
    // Mouse input is offered to the first player only. The keyboard then splits into two entries
    // that share one source and differ in mouse_enabled, so the selected mark has to test both.
    if (m->offers_mouse && player == 0) {
        if (ImGui::Selectable("Keyboard + Mouse", source == kSourceKeyboard && m->settings.mouse_enabled != 0))
            launcher_model_set_mouse_source(m, true);
        if (ImGui::Selectable("Keyboard", source == kSourceKeyboard && m->settings.mouse_enabled == 0))
            launcher_model_set_mouse_source(m, false);
    } else if (ImGui::Selectable("Keyboard", source == kSourceKeyboard)) {
        launcher_model_set_source(m, player, kSourceKeyboard, 0, nullptr, nullptr);
        if (psx)
            launcher_binds_refresh(m);
    }
    CandidateList list;
    collect(m, player, &list);
    if (list.count == 0) {
        ImGui::BeginDisabled();
        ImGui::Selectable("(no gamepad connected)", false);
        ImGui::EndDisabled();
        return;
    }
    for (int i = 0; i < list.count; ++i) {
        const Candidate& c = list.items[i];
        char label[96 + 40];
        // ImGui hides the text after ## but uses it in the id, so two pads with equal names stay
        // distinct. Names hold at most 63 characters and GUIDs 39, so even the disconnected form,
        // 63 + 17 + 39 and the terminator, fits in 136.
        std::snprintf(label, sizeof label, c.connected ? "%.95s##%s" : "%.80s (disconnected)##%s", c.name, c.guid);
        const bool selected = source == kSourceGamepad && std::strcmp(m->settings.pad_device[player], c.guid) == 0;
        const bool taken = taken_by_other(m, player, c.guid);
        ImGui::BeginDisabled(taken);
        if (ImGui::Selectable(label, selected) && !taken) {
            launcher_model_set_source(m, player, kSourceGamepad, c.instance, c.name, c.guid);
            if (psx) {
                // The source is stored first, then the profile for the chosen pad is applied, and
                // the refresh comes last so that it follows both.
                launcher_binds_apply_psx_pad_profile(m, player);
                launcher_binds_refresh(m);
            }
        }
        ImGui::EndDisabled();
    }
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* t)
{
    if (m->hide_controller_panel)
        return;
    // At least one card is shown, which also keeps the upper bound of the column clamp below from
    // dropping under its lower bound of 1.
    const int players = std::clamp(launcher_model_visible_player_count(m), 1, kLauncherMaxPlayers);
    const float spacing = t->pad;
    const float avail = ImGui::GetContentRegionAvail().x;
    // One spacing is added to the width because n cards need only n - 1 gaps. With 1000 pixels and
    // a spacing of 20, 1020 / 320 gives 3 columns, and each card is then (1000 - 40) / 3 = 320
    // wide.
    const int columns = std::clamp(int(std::floor((avail + spacing) / (kCardMin + spacing))), 1, players);
    float card_w = (avail - float(columns - 1) * spacing) / float(columns);
    // In a panel too narrow even for the gaps the width could fall to zero or below, so the card
    // takes what is available.
    if (card_w < 1)
        card_w = avail;
    for (int p = 0; p < players; ++p) {
        // Cards stay on one line until the column count is reached; each later line starts with a
        // vertical gap.
        if (p % columns != 0)
            ImGui::SameLine(0, spacing);
        else if (p > 0)
            ImGui::Dummy(ImVec2(0, spacing));
        char outer[kCardIdChars], inner[kCardIdChars];
        std::snprintf(outer, sizeof outer, "pc%d", p);
        std::snprintf(inner, sizeof inner, "player%d", p);
        begin_card(outer, inner, card_w);
        // Every card repeats labels such as "Configure" and "##src", so the player number keeps
        // their ids apart.
        ImGui::PushID(p);
        draw_card(m, *t, p);
        ImGui::PopID();
        end_card();
    }
}
