// The settings page: the display panel on the left, the audio panel and the smaller panels (input,
// system, hotkeys) on the right.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/screens/launcher_panels.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

// Places two columns by hand from a shared top, tracks the bottom of each and continues below the
// taller one. With a null panel list the loop over the remaining panels does not run.
void draw_settings(LauncherModel* m, const LauncherTheme& t)
{
    const char* const* list = m->profile != nullptr ? m->profile->panels_settings : nullptr;
    const LauncherPanel* video = find_composed(list, "video", m);
    const LauncherPanel* audio = find_composed(list, "audio", m);
    const bool psx = on_row(m, "psx");
    const float g = t.pad;
    // Two equal columns with one pad between them: 820 pixels with a pad of 20 give 400 each.
    const float col_w = (ImGui::GetContentRegionAvail().x - g) / 2;
    const float top = ImGui::GetCursorPosY();
    float left_bottom = top;
    // Stays pushed to the end of the page, so children opened inside the panels inherit it too.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (video != nullptr) {
        const bool grows = video_panel_grows(m);
        if (grows)
            begin_auto_child("set_l", col_w, false);
        else
            ImGui::BeginChild("set_l", ImVec2(col_w, kSettingsPanelHeight), false);
        video->draw(m, &t);
        if (grows)
            end_auto_child();
        else
            ImGui::EndChild();
        left_bottom = ImGui::GetCursorPosY();
    }
    const float right_x = video != nullptr ? ImGui::GetCursorPosX() + col_w + g : ImGui::GetCursorPosX();
    float right_bottom = top;
    if (audio != nullptr) {
        // The video child has left the cursor below itself, so it goes back up to the shared top.
        if (video != nullptr)
            ImGui::SetCursorPos(ImVec2(right_x, top));
        if (audio_panel_grows(m))
            begin_auto_child("set_r", col_w, false);
        else
            ImGui::BeginChild("set_r", ImVec2(col_w, kSettingsPanelHeight), false);
        audio->draw(m, &t);
        if (audio_panel_grows(m))
            end_auto_child();
        else
            ImGui::EndChild();
        right_bottom = ImGui::GetCursorPosY();
    }
    const LauncherPanel* held_hotkeys = nullptr;
    for (const char* const* id = list; id != nullptr && *id != nullptr; ++id) {
        if (std::strcmp(*id, "video") == 0 || std::strcmp(*id, "audio") == 0)
            continue;
        const LauncherPanel* p = find_composed(list, *id, m);
        if (p == nullptr)
            continue;
        const bool hotkeys = std::strcmp(p->id, "hotkeys") == 0;
        // Away from psx the hotkeys wait until both columns are closed and then follow below them;
        // on psx they stack in the right column, whatever their column number.
        if (hotkeys && !psx) {
            held_hotkeys = p;
            continue;
        }
        if (p->column != 1 && !hotkeys)
            continue;
        // With no audio panel there is no stack to join, so the panel draws at the current cursor.
        if (audio == nullptr) {
            p->draw(m, &t);
            continue;
        }
        char child[48];
        std::snprintf(child, sizeof child, "set_r_%s", p->id);
        ImGui::SetCursorPos(ImVec2(right_x, right_bottom + g));
        begin_auto_child(child, col_w, false);
        p->draw(m, &t);
        end_auto_child();
        right_bottom = ImGui::GetCursorPosY();
    }
    // Bottoms of 500 and 620 with a pad of 20 put the cursor at 640.
    if (audio != nullptr)
        ImGui::SetCursorPos(ImVec2(ImGui::GetWindowContentRegionMin().x, std::max(left_bottom, right_bottom) + g));
    if (held_hotkeys != nullptr)
        held_hotkeys->draw(m, &t);
    ImGui::PopStyleColor();
}
