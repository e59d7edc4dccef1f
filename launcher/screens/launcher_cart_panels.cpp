// The panels of sibling console rows: the Transfer Pak tiles and dialog of the N64 row and the
// solar-sensor panel of the GBA row.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_file_browser.h"
#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_cart_media.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

namespace {

constexpr float kCartW = 132.0f, kCartH = 138.0f;
constexpr float kModalWidth = 440.0f;
constexpr int32_t kSolarLive = 0, kSolarFixed = 1;
// The level slider's format text repeats this 8, so both have to change together.
constexpr int32_t kSolarSteps = 8;
constexpr int32_t kFullSunMin = 300, kFullSunMax = 1200, kFullSunDefault = 900;
const char* const kSavPatterns[2] = {"*.sav", "*.srm"};
const char* const kGbPatterns[2] = {"*.gb", "*.gbc"};

// A slot number waiting to be opened, or -1 for none. Tiles only leave the request here because
// ImGui ties a popup to the id stack where it is opened, and a tile sits inside its own card and
// pushed id. The dialog function opens and begins the popup at one level.
int g_tpak_open_req = -1;
// Keeps the dialog on its slot for the frames after the request has been cleared.
int g_tpak_modal_slot = 0;
// Typed text and the editing flag have to survive between frames, so they live outside the draw
// call. The postal code buffer holds 15 characters and the country buffer 7, each plus the
// terminator.
char s_zip_buf[16];
bool s_zip_editing = false;
char s_cc_buf[8];
bool s_cc_editing = false;

// Picture 0 stands in whenever there is no cartridge, its info is not valid, or its colour lies
// outside 1 to kCartPictures - 1, so the lookup stays inside g_cart.
const LauncherTexture& cart_picture(const LauncherModel* m, int slot)
{
    const bool has = m->settings.tpak_rom[slot][0] != '\0' && m->tpak_info_valid[slot];
    const int colour = has ? m->tpak_info[slot].colour : 0;
    return g_cart[colour >= 1 && colour < kCartPictures ? colour : 0];
}

// Text wider than the region starts at the left instead of moving out of it; 100 pixels of text in
// a 300 pixel region is shifted by 100.
void centred_text(const ImVec4& c, const char* text)
{
    const float w = ImGui::CalcTextSize(text).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - w) / 2));
    ImGui::TextColored(c, "%s", text);
}

// Prefers the title read from the cartridge and falls back to the file name. Apart from the
// "Empty" literal, the result points into the model's own text, so use it within the frame and do
// not keep it.
const char* cart_title(const LauncherModel* m, int slot)
{
    const char* rom = m->settings.tpak_rom[slot];
    if (rom[0] == '\0')
        return "Empty";
    if (m->tpak_info_valid[slot] && m->tpak_info[slot].title[0] != '\0')
        return m->tpak_info[slot].title;
    return path_file_name(rom);
}

// The dialog's picks: the browser drawn above the dialog, the answer stored for the dialog's slot.
template <int N>
void pick_for_slot(LauncherModel* m, int slot, const char* title, const char* const (&patterns)[N],
                   const char* description, const char* start,
                   void (*store)(LauncherModel*, int32_t, const char*))
{
    // The answer can arrive long after this call has returned, so the callback holds the slot and
    // store function by value. Capturing locals by reference would leave it with dead ones, and
    // reading g_tpak_modal_slot later could hit another slot.
    request_other_picker(m, title, patterns, N, description, kPickExistingFile, start,
                         [slot, store](LauncherModel* model, const char* path) { store(model, slot, path); });
    g_rom_picker.over_modal = true;
}

void pick_cart(LauncherModel* m, int slot)
{
    pick_for_slot(m, slot, "Select Game Boy cartridge", kGbPatterns, "Game Boy cartridge (.gb .gbc)",
                  m->settings.tpak_rom[slot], launcher_model_set_tpak_rom);
}

// A code shown in view mode with an Edit button, or edited in place with Save and Cancel.
void edit_row(LauncherModel* m, const LauncherTheme& t, const char* label, const char* value, const char* empty,
              char* buf, size_t size, bool* editing, const char* suffix, void (*store)(LauncherModel*, const char*))
{
    // The suffix after ## keeps the two rows' equally named buttons apart. It has to stay short,
    // as a longer id would be cut at 31 characters.
    char id[32];
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(t.text_dim), "%s", label);
    ImGui::SameLine();
    if (*editing) {
        std::snprintf(id, sizeof id, "##solar%s", suffix);
        ImGui::SetNextItemWidth(120);
        const bool enter = ImGui::InputText(id, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        std::snprintf(id, sizeof id, "Save##%s", suffix);
        // Enter in the field and the Save button do the same. The text goes to the store function
        // as typed; nothing is checked here.
        if (ImGui::Button(id) || enter) {
            store(m, buf);
            *editing = false;
        }
        ImGui::SameLine();
        std::snprintf(id, sizeof id, "Cancel##%s", suffix);
        if (ImGui::Button(id))
            *editing = false;
        return;
    }
    if (value[0] != '\0')
        ImGui::TextUnformatted(value);
    else
        ImGui::TextColored(theme_color(t.text_dim), "%s", empty);
    ImGui::SameLine();
    std::snprintf(id, sizeof id, "Edit##%s", suffix);
    if (ImGui::Button(id, ImVec2(78, 28))) {
        // Every Edit starts again from the stored value, which is why Cancel can simply leave its
        // abandoned text in the buffer.
        launcher_copy_text(buf, size, value);
        *editing = true;
    }
}

}  // namespace

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* t)
{
    // The count is held to the size of the slot arrays, and the return on zero also keeps the
    // width below from dividing by zero.
    const int n = std::clamp(m->extra_slot_count, 0, kLauncherExtraSlots);
    if (n == 0)
        return;
    // Gaps lie only between tiles: two tiles in 600 pixels with a gap of 16 get (600 - 16) / 2 =
    // 292 each.
    const float w = (ImGui::GetContentRegionAvail().x - float(n - 1) * t->gap) / float(n);
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            ImGui::SameLine(0, t->gap);
        char outer[kCardIdChars], inner[kCardIdChars];
        std::snprintf(outer, sizeof outer, "tpc%d", i);
        std::snprintf(inner, sizeof inner, "tpp%d", i);
        begin_card(outer, inner, w);
        draw_tpak_tile(m, *t, i);
        end_card();
    }
}

void draw_tpak_tile(LauncherModel* m, const LauncherTheme& t, int slot)
{
    slot = std::clamp(slot, 0, kLauncherExtraSlots - 1);
    char head[32];
    std::snprintf(head, sizeof head, "TRANSFER PAK %d", slot + 1);
    eyebrow_tracked(head);
    ImGui::PushID(slot);
    const float avail = ImGui::GetContentRegionAvail().x;
    // The picture is drawn first, then the cursor goes back so that an invisible button covers the
    // same area. The whole width becomes clickable, and the title continues below the button.
    const ImVec2 at = ImGui::GetCursorPos();
    image_fit_centered(cart_picture(m, slot), kCartW, kCartH, avail);
    ImGui::SetCursorPos(at);
    if (ImGui::InvisibleButton("cart_hit", ImVec2(avail, kCartH)))
        g_tpak_open_req = slot;
    centred_text(theme_color(t.text), cart_title(m, slot));
    if (ImGui::Button(m->settings.tpak_rom[slot][0] != '\0' ? "Configure" : "Insert...", ImVec2(-1, 28)))
        g_tpak_open_req = slot;
    ImGui::PopID();
}

void draw_tpak_modal(LauncherModel* m, const LauncherTheme& t)
{
    constexpr const char* kTitle = "Transfer Pak";
    if (g_tpak_open_req >= 0) {
        g_tpak_modal_slot = g_tpak_open_req;
        g_tpak_open_req = -1;
        ImGui::OpenPopup(kTitle);
        // Height 0 lets the dialog fit its content, which differs between an empty and a filled
        // slot.
        ImGui::SetNextWindowSize(ImVec2(kModalWidth, 0));
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kTitle, nullptr,
                                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove))
        return;
    const int slot = g_tpak_modal_slot;
    // The slot count can shrink while the dialog is open, for instance when another row is chosen.
    // The popup then closes itself, and EndPopup is still required because BeginPopupModal
    // returned true.
    if (slot < 0 || slot >= std::min(m->extra_slot_count, kLauncherExtraSlots)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::TextColored(theme_color(t.link), "TRANSFER PAK  \xC2\xB7  PORT %d", slot + 1);
    ImGui::Separator();
    image_fit_centered(cart_picture(m, slot), kCartW, kCartH, ImGui::GetContentRegionAvail().x);
    const char* rom = m->settings.tpak_rom[slot];
    if (rom[0] == '\0') {
        centred_text(theme_color(t.text_dim), "No cartridge inserted");
        if (ImGui::Button("Insert cartridge...", ImVec2(-1, 32)))
            pick_cart(m, slot);
    } else {
        centred_text(theme_color(t.text), cart_title(m, slot));
        // Stays as it is unless valid info names a trainer; the ID is added only when there is
        // one.
        char line[96] = "No save data";
        if (m->tpak_info_valid[slot] && m->tpak_info[slot].trainer[0] != '\0') {
            if (m->tpak_info[slot].trainer_id[0] != '\0')
                std::snprintf(line, sizeof line, "Trainer %s  \xC2\xB7  ID %s", m->tpak_info[slot].trainer,
                              m->tpak_info[slot].trainer_id);
            else
                std::snprintf(line, sizeof line, "Trainer %s", m->tpak_info[slot].trainer);
        }
        centred_text(theme_color(t.text_dim), line);
        if (ImGui::Button("Change cartridge...", ImVec2(-1, 32)))
            pick_cart(m, slot);
        // The branch was chosen before this click, so the save controls below are still drawn for
        // the rest of the frame. The empty layout can appear from the next one.
        if (ImGui::Button("Remove cartridge", ImVec2(-1, 28)))
            launcher_model_clear_tpak(m, slot);
        ImGui::TextColored(theme_color(t.text_dim), "Battery save");
        const char* save = m->settings.tpak_save[slot];
        ImGui::TextUnformatted(save[0] != '\0' ? path_file_name(save) : "Default (runtime chooses)");
        const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
        if (ImGui::Button("Browse save...", ImVec2(half, 26)))
            pick_for_slot(m, slot, "Select battery save", kSavPatterns, "Battery save (.sav)", save,
                          launcher_model_set_tpak_save);
        ImGui::SameLine();
        // An empty path is how the default is stored; the line above shows it as "Default (runtime
        // chooses)".
        if (ImGui::Button("Use default", ImVec2(half, 26)))
            launcher_model_set_tpak_save(m, slot, "");
    }
    ImGui::Separator();
    if (ImGui::Button("Done", ImVec2(-1, 30)))
        ImGui::CloseCurrentPopup();
    // Drawn before EndPopup so that the file browser nests inside this dialog. ImGui stacks popups
    // by where they are begun, and one begun outside would not belong to the open dialog.
    draw_builtin_picker_modal(m, t, true);
    ImGui::EndPopup();
}

void panel_solar_draw(LauncherModel* m, const LauncherTheme* t)
{
    begin_auto_child("solar", 0, true);
    eyebrow_tracked("SOLAR SENSOR");
    KeelLauncherCSettings& s = m->settings;
    // Any value other than 1 counts as Live. The flag is read once, so a click on either button
    // changes the lower half from the next frame.
    const bool fixed = s.solar_source == kSolarFixed;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(t->text_dim), "Light source");
    // Puts the button pair at the right edge without ever covering the label. With a content edge
    // of 500 and a gap of 12 it starts at 500 - 192 - 12 = 296.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 2 * 96 - t->gap));
    if (ImGui::Button(fixed ? "Live" : "Live \xE2\x9C\x93", ImVec2(96, 28)))
        launcher_model_set_solar_source(m, kSolarLive);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Read the current sunlight where you are.");
    ImGui::SameLine(0, t->gap);
    if (ImGui::Button(fixed ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96, 28)))
        launcher_model_set_solar_source(m, kSolarFixed);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Hold a chosen level. Makes no network request.");
    if (fixed) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Level");
        ImGui::SameLine();
        int level = s.solar_level;
        ImGui::SetNextItemWidth(200);
        if (ImGui::SliderInt("##solarlevel", &level, 0, kSolarSteps, "%d / 8"))
            launcher_model_set_solar_manual_step(m, level);
    } else {
        // The country row's "us" is only the text shown for an empty setting; nothing is stored
        // until Save or Enter.
        edit_row(m, *t, "Postal code", s.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)", s_zip_buf,
                 sizeof s_zip_buf, &s_zip_editing, "zip", launcher_model_set_solar_zip);
        edit_row(m, *t, "Country", s.solar_country, "us", s_cc_buf, sizeof s_cc_buf, &s_cc_editing, "cc",
                 launcher_model_set_solar_country);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Full sun");
        ImGui::SameLine();
        // An unset or negative value shows as 900 but is not written back. The model changes only
        // once the slider is moved, within 300 to 1200.
        int watts = s.solar_full_sun > 0 ? s.solar_full_sun : kFullSunDefault;
        ImGui::SetNextItemWidth(200);
        if (ImGui::SliderInt("##solarfullsun", &watts, kFullSunMin, kFullSunMax, "%d W/m\xC2\xB2"))
            launcher_model_set_solar_full_sun(m, watts);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
    }
    end_auto_child();
}
