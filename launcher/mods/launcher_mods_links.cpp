// Web links of the mods screens: the author line with its named links and the source link. A link
// opens in the desktop's browser only when it is an http or https address.
#include <imgui.h>

#include <cstring>
#include <string>

#include "launcher/mods/launcher_mods.h"
#include "launcher/mods/launcher_mods_links.h"
#include "launcher/netplay/launcher_np_widgets.h"
#include "launcher/platform/launcher_url.h"

// Draws plain text that behaves as a link. Text items have no click of their own, so hover and
// mouse button are tested by hand. `theme` must not be null.
void draw_mod_link(const char* label, const char* url, const LauncherTheme* theme)
{
    ImGui::PushID(url);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme->link));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    // The text's rectangle, read before another item replaces it as the last one. The underline
    // runs along its bottom edge, from (a.x, b.y) to b.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(theme_color(theme->link)));
        ui_tooltip(url);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            launcher_open_url(url);
    }
    ImGui::PopID();
}

void draw_mod_source_link(const char* label, const char* url, const LauncherTheme* theme)
{
    if (url == nullptr || url[0] == '\0')
        return;
    ui_text(theme->text_dim, "Source: ");
    // Zero spacing makes the prefix and the link read as one line of text.
    ImGui::SameLine(0.0f, 0.0f);
    draw_mod_link(label != nullptr && label[0] != '\0' ? label : "Project page", url, theme);
}

// Walks the author text, alternating plain pieces and links. With links for "blue" and "red", the
// text "red and blue" gives the link "red" (pos 3), the plain " and ", then the link "blue" at 8,
// which ends at 12, the text's length.
void draw_linkified_mod_author(const char* author, const KeelLauncherCModAuthorLink* links, int count,
                               const LauncherTheme* theme)
{
    if (author == nullptr || author[0] == '\0' || theme == nullptr)
        return;
    ui_text(theme->text_dim, "by: ");
    ImGui::SameLine(0.0f, 0.0f);
    const std::string text = author;
    if (links == nullptr || count < 1) {
        ui_text(theme->text_dim, author);
        return;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        // The link whose name occurs earliest from here; the first listed wins a tie.
        size_t best_at = std::string::npos;
        int best = -1;
        // Two bounds: a count above the array's capacity must not read past it.
        for (int i = 0; i < count && i < kKeelModAuthorLinks; ++i) {
            // strnlen copes with a name that fills its 64 bytes without a terminator.
            const std::string name(links[i].name, strnlen(links[i].name, sizeof links[i].name));
            // An empty name would match at `pos` itself and advance by nothing, so the loop would
            // never end.
            if (name.empty() || links[i].url[0] == '\0')
                continue;
            const size_t at = text.find(name, pos);
            if (at != std::string::npos && at < best_at) {
                best_at = at;
                best = i;
            }
        }
        // No link name occurs in the remainder, so it is drawn as one plain piece.
        if (best < 0) {
            ui_text(theme->text_dim, text.substr(pos).c_str());
            return;
        }
        if (best_at > pos) {
            ui_text(theme->text_dim, text.substr(pos, best_at - pos).c_str());
            ImGui::SameLine(0.0f, 0.0f);
        }
        const std::string name(links[best].name, strnlen(links[best].name, sizeof links[best].name));
        const std::string url(links[best].url, strnlen(links[best].url, sizeof links[best].url));
        draw_mod_link(name.c_str(), url.c_str(), theme);
        pos = best_at + name.size();
        // Joins the next piece to this one. After the last piece it is left out, or the following
        // widget would land on the author line.
        if (pos < text.size())
            ImGui::SameLine(0.0f, 0.0f);
    }
}
