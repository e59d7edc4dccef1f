// Small drawing helpers shared by the netplay and mods screens: a coloured text line, hover texts that also show over disabled widgets, and a centred modal that is
// opened every frame while the model asks for it.
#pragma once

#include <imgui.h>

#include <algorithm>

#include <cfloat>

#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

inline void ui_text(const LauncherColor& c, const char* text) { ImGui::TextColored(theme_color(c), "%s", text); }

inline void ui_text_wrapped(const LauncherColor& c, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(c));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// The hover text of the last widget, also while it is disabled; wrapped at `wrap` pixels when above 0.
inline void ui_tooltip(const char* text, float wrap = 0.0f)
{
    if (text == nullptr || text[0] == '\0' || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        return;
    ImGui::BeginTooltip();
    if (wrap > 0.0f)
        ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text);
    if (wrap > 0.0f)
        ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Opens the modal `name` (unless another dialog is open at this level) and begins it, centred, `width` wide (at most the
// window's width; 0: its content's width) and as tall as its content. `open` (may be null) gives it a close button that clears the flag.
inline bool ui_begin_modal(const char* name, float width, bool* open = nullptr,
                           ImGuiWindowFlags extra = ImGuiWindowFlags_None)
{
    // Another dialog open at this level is left to finish first: opening over it would replace it.
    if (!ImGui::IsPopupOpen(name)) {
        if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
            return false;
        ImGui::OpenPopup(name);
    }
    // Kept centred, and no wider than the window, also after the window is made smaller.
    constexpr float kModalMargin = 16.0f;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    if (width > 0.0f) {
        const float fitted = std::max(0.0f, std::min(width, vp->Size.x - 2 * kModalMargin));
        ImGui::SetNextWindowSizeConstraints(ImVec2(fitted, 0.0f), ImVec2(fitted, FLT_MAX));
    }
    return ImGui::BeginPopupModal(name, open, ImGuiWindowFlags_AlwaysAutoResize | extra);
}

// Closes the modal `name` when it is still open although the model no longer asks for it.
inline void ui_close_modal_if_open(const char* name)
{
    if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}
