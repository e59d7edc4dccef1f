// The dashboard's save panel: the two memory-card tiles of the PlayStation row (picture, Enabled
// switch, file name, 15-block usage bar, Browse and New), or the save-file row of the consoles
// that keep saves in the cartridge, with its game-password row.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "launcher/launcher_file_browser.h"
#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_cart_media.h"
#include "launcher/model/launcher_model_players.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

namespace {

constexpr int32_t kSaveKindMemoryCards = 2;
constexpr float kTileWidth = 300.0f;
constexpr float kFillMinHeight = 180.0f;
constexpr float kCardH = 108.0f, kCardW = 97.46f;
constexpr float kCardFillMin = 92.0f, kCardFillMax = 200.0f;
constexpr float kCardAspect = 0.902439f;       // width over height of the drawn card without a picture
constexpr float kCardFillWidthShare = 0.5f * 1.1081082f;
constexpr float kCardFillReserve = 110.0f;
constexpr float kPictureGap = 14.0f;
// The slack of 56 is the 14 gaps of 4 between 15 blocks.
constexpr float kBlockGap = 4.0f, kBlockMax = 18.0f, kBarSlack = 56.0f;
constexpr float kButtonsGap = 16.0f, kButtonH = 32.0f;
constexpr float kSaveKeyX = 76.0f, kSaveButtonW = 84.0f, kSaveButtonH = 30.0f;
constexpr int kCardNameChars = 39;
const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
const char* const kSramPatterns[] = {"*.srm", "*.sav"};
constexpr int kCardPatternCount = int(std::size(kCardPatterns));
constexpr int kSramPatternCount = int(std::size(kSramPatterns));

// One buffer and one flag serve the password row, so an edit in progress lives here between frames
// and not in the model.
char s_pw_buf[128];
bool s_pw_editing = false;

// A count other than 1 or 2, or a missing profile, falls back to two slots.
int slot_count(const LauncherModel* m)
{
    const int n = m->profile != nullptr ? m->profile->memcard_slots : 2;
    return n == 1 || n == 2 ? n : 2;
}

void draw_block_bar(const LauncherTheme& t, const MemcardUsage& u)
{
    // Blocks are square and share the width left after the gaps: 296 wide gives (296 - 56) / 15 =
    // 16, while 400 would give about 22.9 and is capped at 18.
    const float a = std::min((ImGui::GetContentRegionAvail().x - kBarSlack) / kLauncherCardBlocks, kBlockMax);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float alpha = ImGui::GetStyle().Alpha;
    for (int i = 0; i < kLauncherCardBlocks; ++i) {
        const ImVec2 p(o.x + float(i) * (a + kBlockGap), o.y);
        // Bit i of the mask stands for block i. With unknown usage no block is drawn as used.
        const bool used = u.known && (u.mask >> i & 1u) != 0;
        dl->AddRectFilled(p, ImVec2(p.x + a, p.y + a),
                          ImGui::GetColorU32(theme_color(used ? t.accent : t.control, alpha)), 3);
        dl->AddRect(p, ImVec2(p.x + a, p.y + a), ImGui::GetColorU32(theme_color(t.border, alpha)), 3, 0, 1);
    }
    // Draw-list shapes don't move the cursor, so the dummy item reserves their space for what
    // follows.
    ImGui::Dummy(ImVec2(kLauncherCardBlocks * a + kBarSlack, a));
}

// The model's flag decides whether the popup is up: it is opened while the flag is set, and closed
// from inside on the first frame that finds it cleared. The buttons only call the model and don't
// close the popup themselves.
void draw_replace_card_modal(LauncherModel* m)
{
    constexpr const char* kTitle = "Replace memory card?";
    // OpenPopup is called only while the popup is not yet open, so an open one is not reopened
    // each frame.
    if (m->card_replace_open && !ImGui::IsPopupOpen(kTitle))
        ImGui::OpenPopup(kTitle);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    if (!m->card_replace_open) {
        ImGui::CloseCurrentPopup();
        // EndPopup is owed whenever BeginPopupModal returned true, on this early return too.
        ImGui::EndPopup();
        return;
    }
    ImGui::TextUnformatted("A file is already there:");
    ImGui::TextUnformatted(m->card_replace_path);
    ImGui::TextUnformatted("Replace it with a blank memory card? Its saves are lost.");
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120, 0)))
        launcher_model_new_memcard_cancel(m);
    ImGui::SameLine();
    if (ImGui::Button("Replace", ImVec2(120, 0)))
        launcher_model_new_memcard_confirm(m);
    ImGui::EndPopup();
}

}  // namespace

// Sources are tried in order: a card already inspected, a card just created, which is known to be
// empty, then the profile's hook. A hook that returns nonzero is taken to have left the slot's
// mask in card_blocks_used. The slot indexes the arrays unchecked, so the caller must keep it in
// range.
MemcardUsage memcard_slot_usage(LauncherModel* m, int slot)
{
    if (m->card_inspected[slot])
        return {true, m->card_blocks_used[slot]};
    if (m->card_created[slot])
        return {true, 0};
    if (m->profile != nullptr && m->profile->memcard_hook != nullptr && m->profile->memcard_hook(m, slot))
        return {true, m->card_blocks_used[slot]};
    // Nothing has read this card: its usage is unknown, and the panel says so rather than
    // showing blocks that may not be there.
    return {false, 0};
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* t)
{
    // A model without a profile takes this branch too and gets the save-file row.
    if (m->profile == nullptr || m->profile->save_kind != kSaveKindMemoryCards) {
        begin_auto_child("save", 0, true);
        eyebrow_tracked("SAVES");
        draw_save_row(m, *t);
        end_auto_child();
        // The fill request counts for one draw only: both ways out clear it, so the page must set
        // it again before each draw that wants it.
        g_save_fill_h = false;
        return;
    }
    const int slots = slot_count(m);
    const float spacing = t->gap;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Counts how many tiles fit, with one spacing added because the last tile needs none. With
    // spacing 16, a width of 620 gives 636 / 316, so two fit; 610 gives 626 / 316, just under two,
    // and the tiles stack.
    const bool side = slots == 2 && int((avail + spacing) / (kTileWidth + spacing)) >= 2;
    const float tile_w = side ? kTileWidth : std::min(avail, kTileWidth);
    // Filling needs both the request and more than 180 of height; otherwise the tiles keep their
    // natural size.
    const bool fill = g_save_fill_h && ImGui::GetContentRegionAvail().y > kFillMinHeight;
    for (int s = 0; s < slots; ++s) {
        if (s > 0) {
            if (side)
                ImGui::SameLine(0, spacing);
            else
                ImGui::Dummy(ImVec2(0, spacing));
        }
        // The slot number in the ids keeps the child windows of the two tiles apart.
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", s);
        std::snprintf(inner, sizeof inner, "mcp%d", s);
        if (!fill) {
            begin_card(outer, inner, tile_w);
            draw_memcard_slot(m, *t, s);
            end_card();
            continue;
        }
        // Only the outer child is made transparent. The colour is popped before the inner child
        // begins, so that one has the normal background and border.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        ImGui::BeginChild(outer, ImVec2(tile_w, ImGui::GetContentRegionAvail().y), false, ImGuiWindowFlags_NoScrollbar);
        ImGui::PopStyleColor();
        ImGui::BeginChild(inner, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar);
        draw_memcard_slot(m, *t, s);
        ImGui::EndChild();
        ImGui::EndChild();
    }
    g_save_fill_h = false;
    // Drawn once after the tiles, outside their child windows, as one popup serves both slots.
    draw_replace_card_modal(m);
}

void draw_memcard_slot(LauncherModel* m, const LauncherTheme& t, int slot)
{
    // Clamping first makes the array accesses below, and those in memcard_slot_usage, stay in
    // range.
    slot = std::clamp(slot, 0, kLauncherCards - 1);
    const MemcardUsage usage = memcard_slot_usage(m, slot);
    // Counts the set bits: a mask of 0111 gives 3 used blocks.
    int used = 0;
    for (int i = 0; i < kLauncherCardBlocks; ++i)
        used += (usage.mask >> i & 1u) != 0 ? 1 : 0;
    // Tested again because the room inside the tile is smaller than on the page, so a tile may use
    // the fixed sizes although the panel chose to fill. It relies on panel_save_draw clearing the
    // flag only after the last slot.
    const bool fill = g_save_fill_h && ImGui::GetContentRegionAvail().y > kFillMinHeight;
    float h = kCardH, w = kCardW;
    if (fill) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // The tighter of width and height sets the card's size. With 276 by 320 free, the width
        // allows about 153 and the height 210, so h is 153 and w about 138.
        h = std::clamp(std::min(avail.x * kCardFillWidthShare, avail.y - kCardFillReserve), kCardFillMin,
                       kCardFillMax);
        w = kCardAspect * h;
    }
    // A loaded picture keeps its own proportions at the chosen height, replacing the width worked
    // out above.
    if (texture_loaded(g_memcard))
        w = h * float(g_memcard.width) / float(g_memcard.height);
    const bool enabled = m->settings.memcard_enabled[slot] != 0;

    const ImVec2 top = ImGui::GetCursorPos();
    image_fit_centered(g_memcard, w, h, w);
    ImGui::SetCursorPos(ImVec2(top.x + w + kPictureGap, top.y));
    ImGui::PushID(slot);
    // The checkbox writes to a copy and the model does the toggling, so the rest of this frame
    // still draws with the earlier state.
    bool on = enabled;
    if (ImGui::Checkbox("Enabled", &on))
        launcher_model_toggle_memcard(m, slot);
    ImGui::SetCursorPos(ImVec2(top.x + w + kPictureGap, top.y + ImGui::GetFrameHeight() + 10));
    const char* path = m->settings.memcard_path[slot];
    const char* name = path_file_name(path);
    char label[48];
    // An empty file name shows the slot counted from 1. Otherwise at most 39 bytes of the name are
    // used, which fit the 48-byte label.
    if (name[0] == '\0')
        std::snprintf(label, sizeof label, "Memory Card %d", slot + 1);
    else
        std::snprintf(label, sizeof label, "%.*s", kCardNameChars, name);
    ImGui::TextColored(theme_color(enabled ? t.accent : t.text_dim), "%s", label);
    ImGui::SetCursorPosX(top.x + w + kPictureGap);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6);
    char count[32];
    if (usage.known)
        std::snprintf(count, sizeof count, "%d / %d", used, kLauncherCardBlocks);
    else
        std::snprintf(count, sizeof count, "unknown");
    ImGui::TextColored(theme_color(t.text_dim), "%s", count);

    ImGui::SetCursorPos(ImVec2(top.x, top.y + h + kPictureGap));
    // A disabled card is dimmed to 40 percent, yet its buttons still respond.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    draw_block_bar(t, usage);
    // When filling, the spacer takes the height left over beyond 64, twice a button's height,
    // which moves the buttons down: 120 free gives a spacer of 56. It never drops below 16.
    ImGui::Dummy(ImVec2(0, fill ? std::max(kButtonsGap, ImGui::GetContentRegionAvail().y - kButtonH * 2) : kButtonsGap));
    // The two buttons share the width less one gap: 276 with a gap of 16 gives 130 each.
    const float bw = (ImGui::GetContentRegionAvail().x - t.gap) / 2;
    if (ImGui::Button("Browse", ImVec2(bw, kButtonH)))
        request_other_picker(m, "Select memory card image", kCardPatterns, kCardPatternCount,
                             "PS1 memory card (.mcd .mcr .mc)", kPickExistingFile, path,
                             [slot](LauncherModel* model, const char* chosen) {
                                 // The slot is captured by value, so the callback doesn't depend
                                 // on this function's locals still existing when a file is chosen.
                                 launcher_model_set_memcard_path(model, slot, chosen);
                             });
    ImGui::SameLine(0, t.gap);
    // The new card's name is typed into the browser; a file already there opens the replace
    // confirmation of the model.
    if (ImGui::Button("New", ImVec2(bw, kButtonH)))
        request_other_picker(m, "Create new memory card", kCardPatterns, kCardPatternCount, "PS1 memory card (.mcd)",
                             kPickPathToWrite, path, [slot](LauncherModel* model, const char* chosen) {
                                 launcher_model_new_memcard(model, slot, chosen);
                             });
    ImGui::PopStyleVar();
    ImGui::PopID();
}

// Draws up to two rows, each only if the model has its path: the password row first, then the save
// file. With neither path nothing is drawn.
void draw_save_row(LauncherModel* m, const LauncherTheme& t)
{
    const bool password = m->password_record_path != nullptr;
    if (password) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(theme_color(t.text_dim), "Password");
        ImGui::SameLine(kSaveKeyX);
        if (s_pw_editing) {
            // Leaves room for two buttons and their gaps: 400 free with a gap of 16 gives 400 -
            // 200 = 200. The field stays at least 80 wide.
            ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 2 * (kSaveButtonW + t.gap)));
            ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
            ImGui::SameLine(0, t.gap);
            if (ImGui::Button("Save##pw", ImVec2(kSaveButtonW, kSaveButtonH))) {
                // The model gets the text only here. Cancel just leaves edit mode, and the next
                // Edit overwrites the buffer.
                launcher_model_password_commit(m, s_pw_buf);
                s_pw_editing = false;
            }
            ImGui::SameLine(0, t.gap);
            if (ImGui::Button("Cancel##pw", ImVec2(kSaveButtonW, kSaveButtonH)))
                s_pw_editing = false;
        } else {
            if (m->password_text[0] != '\0')
                ImGui::TextUnformatted(m->password_text);
            else
                ImGui::TextColored(theme_color(t.text_dim), "(Not set)");
            ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - kSaveButtonW));
            if (ImGui::Button("Edit##pw", ImVec2(kSaveButtonW, kSaveButtonH))) {
                // Editing starts from a copy, so typing doesn't change the stored password.
                launcher_copy_text(s_pw_buf, sizeof s_pw_buf, m->password_text);
                s_pw_editing = true;
            }
        }
        if (m->save_file_path == nullptr)
            return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (m->save_file_path == nullptr)
        return;
    std::error_code ec;
    // The error_code overload reports a missing file through ec instead of throwing. An empty file
    // counts as no save as well. The size is read on each draw, so a change on disk shows up by
    // itself.
    const auto size = std::filesystem::file_size(m->save_file_path, ec);
    const bool has_save = !ec && size > 0;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(t.text_dim), "Save");
    ImGui::SameLine(kSaveKeyX);
    // Where the button pair starts so that it ends at the right edge: with a gap of 16, 184 before
    // it.
    const float buttons_x = ImGui::GetWindowContentRegionMax().x - 2 * kSaveButtonW - t.gap;
    if (has_save) {
        const char* name = path_file_name(m->save_file_path);
        const float room = buttons_x - ImGui::GetCursorPosX() - t.gap;
        char shown[kLauncherPathBytes];
        int keep = int(std::strlen(name));
        std::snprintf(shown, sizeof shown, "%s", name);
        // Drops one byte from the end per pass and adds an ellipsis, written as its UTF-8 bytes,
        // until the name fits before the buttons. A name that fits at once stays whole, and the
        // loop stops at zero even if there is no room.
        while (keep > 0 && ImGui::CalcTextSize(shown).x > room)
            std::snprintf(shown, sizeof shown, "%.*s\xE2\x80\xA6", --keep, name);
        ImGui::TextUnformatted(shown);
    } else {
        ImGui::TextColored(theme_color(t.text_dim), "no save yet");
    }
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), buttons_x));
    // Import passes the model's function directly as the callback and gives no current path to the
    // picker.
    if (ImGui::Button("Import", ImVec2(kSaveButtonW, kSaveButtonH)))
        request_other_picker(m, "Import SRAM save", kSramPatterns, kSramPatternCount, "Battery save (.srm .sav)",
                             kPickExistingFile, nullptr, launcher_model_import_sram);
    ImGui::SameLine(0, t.gap);
    // Clear can be pressed only when the file exists and is not empty.
    if (button_enabled("Clear##sram", kSaveButtonW, kSaveButtonH, has_save))
        launcher_model_clear_sram(m);
}
