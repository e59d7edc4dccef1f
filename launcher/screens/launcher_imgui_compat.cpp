/*
 * Fills gaps in ImGui with small pieces of state kept between frames. Key releases that come too
 * soon wait in a queue that the next frame's start empties; pad buttons are compared with the
 * previous frame's masks to find new presses; auto-sized children leave their measured height in
 * the parent window for the next frame. The event and pad functions each need their new-frame call
 * once per frame, and the child functions work as a stack. All of it is file-level state without
 * locking, so it belongs to the thread that runs the UI.
 */
#include "launcher/screens/launcher_imgui_compat.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "launcher/screens/launcher_screens.h"
#include "launcher/platform/launcher_input.h"

namespace {

constexpr int kTrackedButtons = 32;

// Masks of the previous frame, one per pad slot, with one bit per button.
uint32_t s_held[kLauncherPadSlots];
uint32_t s_pressed = 0;

// The content height each auto child had, kept in its parent window's state storage.
ImGuiID s_auto_key[16];
ImGuiWindow* s_auto_parent[16];
int s_auto_depth = 0;

constexpr int kHeldKeyUps = 16;
SDL_Event s_held_ups[kHeldKeyUps];
int s_held_count = 0;
SDL_Keycode s_down_this_frame[kHeldKeyUps];
int s_down_count = 0;

}  // namespace

// Down and up of one key within a frame: the down is noted and passes, the up is stored and true
// tells the caller not to deliver it. Once either array has its 16 entries, further events pass
// straight through.
bool compat_hold_early_key_up(const SDL_Event& e)
{
    if (e.type == SDL_KEYDOWN && s_down_count < kHeldKeyUps) {
        s_down_this_frame[s_down_count++] = e.key.keysym.sym;
        return false;
    }
    if (e.type != SDL_KEYUP || s_held_count >= kHeldKeyUps)
        return false;
    for (int i = 0; i < s_down_count; ++i)
        if (s_down_this_frame[i] == e.key.keysym.sym) {
            s_held_ups[s_held_count++] = e;
            return true;
        }
    return false;
}

void compat_new_event_frame(void (*deliver)(const SDL_Event& e))
{
    // Clearing the noted presses lets a key held since an earlier frame be released at once.
    s_down_count = 0;
    const int n = s_held_count;
    s_held_count = 0;
    for (int i = 0; i < n; ++i)
        deliver(s_held_ups[i]);
}

bool begin_auto_child(const char* id, float width, bool border, int32_t window_flags)
{
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    // The id and the parent are taken before BeginChild, which makes the child the current window.
    const ImGuiID key = ImGui::GetID(id);
    const float cached = parent->StateStorage.GetFloat(key, 0.0f);
    const float h = cached > 0.0f ? cached : ImGui::GetFrameHeightWithSpacing();
    const bool shown = ImGui::BeginChild(id, ImVec2(width, h), border,
                                         window_flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (s_auto_depth < 16) {
        s_auto_key[s_auto_depth] = key;
        s_auto_parent[s_auto_depth] = parent;
    }
    // The depth also counts past 16 so that begins and ends stay matched; a child nested deeper is
    // just not measured.
    ++s_auto_depth;
    return shown;
}

void end_auto_child()
{
    --s_auto_depth;
    if (s_auto_depth >= 0 && s_auto_depth < 16) {
        ImGuiWindow* child = ImGui::GetCurrentWindow();
        // The content's bottom in the child's own coordinates, plus the bottom padding.
        const float content = child->DC.CursorMaxPos.y - child->Pos.y + child->WindowPadding.y;
        s_auto_parent[s_auto_depth]->StateStorage.SetFloat(s_auto_key[s_auto_depth], content);
    }
    ImGui::EndChild();
}

void compat_pads_new_frame()
{
    s_pressed = 0;
    uint32_t held[kLauncherPadSlots] = {};
    for (int i = 0; i < g_pad_count && i < kLauncherPadSlots; ++i) {
        held[i] = launcher_input_gamepad_button_mask(uint32_t(g_pads[i].instance_id));
        // Keeps bits set now but not before: from 0101 to 0110 gives 0010. Slots without a pad
        // read as nothing held.
        s_pressed |= held[i] & ~s_held[i];
    }
    for (int i = 0; i < kLauncherPadSlots; ++i)
        s_held[i] = held[i];
}

bool compat_pad_pressed(int32_t sdl_button)
{
    // The range test comes first because shifting by a negative count or by 32 and more is
    // undefined.
    return sdl_button >= 0 && sdl_button < kTrackedButtons && (s_pressed >> sdl_button & 1u) != 0;
}

void compat_keep_nav_cursor_visible()
{
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (g != nullptr)
        g->NavDisableHighlight = false;
}

bool compat_item_enter_pressed()
{
    // The false argument turns key repeat off, so holding Enter counts once.
    return ImGui::IsItemFocused() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
}

bool compat_item_hovered_delay()
{
    constexpr float kNormalDelay = 0.30f;  // seconds, the delay later ImGui releases call normal
    ImGuiContext* g = ImGui::GetCurrentContext();
    return ImGui::IsItemHovered() && g != nullptr && g->HoveredIdTimer >= kNormalDelay;
}

bool compat_open_in_shell(const char* path_or_url)
{
    if (path_or_url == nullptr || path_or_url[0] == '\0')
        return false;
    std::string url = path_or_url;
    if (url.find("://") == std::string::npos)
        url = "file://" + url;
    return SDL_OpenURL(url.c_str()) == 0;
}
