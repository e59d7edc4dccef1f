// The small drawing helpers every launcher screen shares.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

namespace {

constexpr float kMarkLine = 2.0f;
constexpr float kEyebrowBarWidth = 3.0f;
constexpr float kEyebrowBarHeight = 0.9f;   // of the line height
constexpr float kEyebrowBarDrop = 0.12f;    // of the line height
constexpr float kEyebrowTextX = 10.0f;
constexpr float kEyebrowTracking = 2.2f;    // pixels between letters
constexpr float kStepperButtonW = 32.0f;
constexpr float kStepperButtonH = 30.0f;
constexpr float kStepperCell = 58.0f;
constexpr float kStepperGap = 6.0f;
constexpr int kStepperStep = 5;
constexpr size_t kElideBytes = 320;
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// GetColorU32 also applies ImGui's global style alpha, so shapes put straight into a draw list
// fade together with the ordinary widgets.
ImU32 u32(const LauncherColor& c) { return ImGui::GetColorU32(theme_color(c)); }

}  // namespace

ImVec4 theme_color(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
ImVec4 theme_color(const LauncherColor& c, float alpha_scale) { return ImVec4(c.r, c.g, c.b, c.a * alpha_scale); }
// The size tests also keep image_fit_centered from dividing by zero.
bool texture_loaded(const LauncherTexture& t) { return t.id != 0 && t.width > 0 && t.height > 0; }

bool on_row(const LauncherModel* m, const char* id)
{
    return m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, id) == 0;
}

// Cuts after whichever separator comes last, so "C:\mods/a.bin" gives "a.bin" and a path ending in
// a separator gives "". The result points into path and lives no longer than it does.
const char* path_file_name(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* cut = slash > back ? slash : back;
    return cut != nullptr ? cut + 1 : path;
}

// Leaves two nested children open, which end_card closes. The transparent background is popped
// before the inner child begins, so it applies to the outer one alone.
void begin_card(const char* outer, const char* inner, float width)
{
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_auto_child(outer, width, false);
    ImGui::PopStyleColor();
    begin_auto_child(inner, 0, true);
}

void end_card()
{
    end_auto_child();
    end_auto_child();
}

const char* media_noun(const LauncherModel* m)
{
    return m->media_noun != nullptr && m->media_noun[0] != '\0' ? m->media_noun : "ROM";
}

// The mark is drawn in a square of one line height. At a height of 20 the tick runs from (3.2, 10)
// through (8, 15.2) to (16.8, 4.8), measured from the cursor.
void state_mark(bool ok, const LauncherTheme& t)
{
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ok) {
        const ImU32 c = u32(t.ok);
        const ImVec2 a(o.x + 0.16f * h, o.y + 0.5f * h), b(o.x + 0.40f * h, o.y + 0.76f * h),
            e(o.x + 0.84f * h, o.y + 0.24f * h);
        dl->AddLine(a, b, c, kMarkLine);
        dl->AddLine(b, e, c, kMarkLine);
    } else {
        const ImU32 c = u32(t.warn);
        const float mid = o.y + h / 2;
        dl->AddLine(ImVec2(o.x + 0.22f * h, mid - 0.24f * h), ImVec2(o.x + 0.78f * h, mid + 0.24f * h), c, kMarkLine);
        dl->AddLine(ImVec2(o.x + 0.78f * h, mid - 0.24f * h), ImVec2(o.x + 0.22f * h, mid + 0.24f * h), c, kMarkLine);
    }
    // Draw list calls do not move the cursor; the dummy item reserves the square so that the next
    // item does not land on the mark.
    ImGui::Dummy(ImVec2(h, h));
}

// Places the characters one by one, because AddText has no letter spacing of its own. Without a
// current theme or a text it draws nothing and takes no space.
void eyebrow_tracked(const char* text)
{
    if (g_th == nullptr || text == nullptr)
        return;
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 c = u32(g_th->link);
    dl->AddRectFilled(ImVec2(o.x, o.y + kEyebrowBarDrop * h),
                      ImVec2(o.x + kEyebrowBarWidth, o.y + (kEyebrowBarDrop + kEyebrowBarHeight) * h), c, 1.5f);
    float x = o.x + kEyebrowTextX;
    for (const char* p = text; *p != '\0';) {
        // One UTF-8 character at a time, so the letter spacing never splits a character.
        const char* next = p + 1;
        while (*next != '\0' && (static_cast<unsigned char>(*next) & 0xC0) == 0x80)
            ++next;
        dl->AddText(ImVec2(x, o.y), c, p, next);
        x += ImGui::CalcTextSize(p, next).x + kEyebrowTracking;
        p = next;
    }
    ImGui::Dummy(ImVec2(x - o.x, h));
    ImGui::Spacing();
}

// Leaves the cursor on the label's line, ready for the control. A positive x puts the control that
// far from the label's start, which lines up several rows; otherwise it follows the text after the
// theme's padding.
void row_label(const char* text, const LauncherTheme& t, float x)
{
    ImGui::AlignTextToFramePadding();
    const float start = ImGui::GetCursorPosX();
    ImGui::TextColored(theme_color(t.text_dim), "%s", text);
    if (x > 0)
        ImGui::SameLine(start + x);
    else
        ImGui::SameLine(0, t.pad);
}

// Writes *delta only on a press, so the caller sets it to 0 beforehand and applies the change and
// its limits itself. The pushed id keeps the "-" and "+" buttons of different steppers apart.
void stepper(const char* id, int value, int* delta)
{
    ImGui::PushID(id);
    if (ImGui::Button("-", ImVec2(kStepperButtonW, kStepperButtonH)) && delta != nullptr)
        *delta = -kStepperStep;
    ImGui::SameLine(0, kStepperGap);
    char text[32];
    std::snprintf(text, sizeof text, "%d%s", value, "%");
    const float cell_x = ImGui::GetCursorPosX();
    const float w = ImGui::CalcTextSize(text).x;
    // Centres the number in its cell: a text 30 pixels wide starts 14 pixels into the 58. The "+"
    // button is placed from cell_x, not from the text, so it stays put when the number gains a
    // digit.
    ImGui::SetCursorPosX(cell_x + (kStepperCell - w) / 2);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine(cell_x + kStepperCell + kStepperGap);
    if (ImGui::Button("+", ImVec2(kStepperButtonW, kStepperButtonH)) && delta != nullptr)
        *delta = kStepperStep;
    ImGui::PopID();
}

// Drops characters from the front until the ellipsis and the remaining tail fit, trying the
// longest tail first. With room for nine characters of equal width, "roms/disc/game.bin" becomes
// an ellipsis and "game.bin".
void elide_left(const char* text, float width, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return;
    if (text == nullptr)
        text = "";
    if (ImGui::CalcTextSize(text).x <= width) {
        launcher_copy_text(out, size, text);
        return;
    }
    char buf[kElideBytes];
    const size_t len = std::strlen(text);
    for (size_t k = 1; k < len; ++k) {
        // Cut only at character starts so the tail stays valid UTF-8.
        if ((static_cast<unsigned char>(text[k]) & 0xC0) == 0x80)
            continue;
        std::snprintf(buf, sizeof buf, "%s%s", kEllipsis, text + k);
        if (ImGui::CalcTextSize(buf).x <= width) {
            launcher_copy_text(out, size, buf);
            return;
        }
    }
    // Not even the last character fits: the ellipsis is given alone, whether or not it fits the
    // width.
    launcher_copy_text(out, size, kEllipsis);
}

void bind_message_line(const LauncherModel* m, const LauncherTheme& t)
{
    if (m->bind_message[0] == '\0')
        return;
    // A wrap position of 0 wraps at the window's right edge.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(theme_color(t.warn), "%s", m->bind_message);
    ImGui::PopTextWrapPos();
}

// Scales by the tighter side to keep the proportions: a 400x200 texture in a 100x100 box gets s =
// min(0.25, 0.5) and is drawn 100x50. With avail at 300 it then moves right by 100. Without a
// texture, an empty item of the full box size holds the place.
void image_fit_centered(const LauncherTexture& t, float w, float h, float avail)
{
    if (texture_loaded(t)) {
        const float s = std::min(w / float(t.width), h / float(t.height));
        const float draw_w = t.height < 1 ? w : float(t.width) * s;
        if (avail - draw_w > 0)
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - draw_w) / 2);
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)),
                     ImVec2(float(t.width) * s, float(t.height) * s), ImVec2(0, 0), ImVec2(1, 1));
        return;
    }
    if (avail - w > 0)
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) / 2);
    ImGui::Dummy(ImVec2(w, h));
}

bool button_enabled(const char* label, float w, float h, bool enabled, const char* tooltip_disabled,
                    const char* tooltip_enabled)
{
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label, ImVec2(w, h));
    ImGui::EndDisabled();
    const char* tip = enabled ? tooltip_enabled : tooltip_disabled;
    // ImGui does not report a disabled item as hovered unless this flag is given, and the disabled
    // tooltip depends on it.
    if (tip != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tip);
    return pressed && enabled;
}
