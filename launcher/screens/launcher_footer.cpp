// The footer row under every page: the page's own control on the left (the skip switch on the
// dashboard, Restore Defaults on the settings page) and NETPLAY and PLAY on the right.
#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_media.h"
#include "launcher/model/launcher_model_patch.h"
#include "launcher/model/launcher_model_settings.h"
#include "launcher/mods/launcher_mods_rules.h"
#include "launcher/netplay/launcher_np.h"
#include "launcher/netplay/launcher_np_lobby.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

namespace {

// Draws the strip under the page body: a thin gradient rule, then one row placed by explicit
// cursor positions measured from where the page left the cursor. draw_footer picks the left
// control by view, hands the row to the netplay code on that page, and otherwise sets NETPLAY and
// PLAY from the right edge inward. draw_play asks the model whether a press can do anything, and
// press_play turns a press into a BIOS prompt, an exit code or a change of page. No game is
// started here: a press that succeeds only sets m->exit_code.
constexpr float kRuleHeight = 1.5f;
constexpr float kRowDrop = 22.25f;
constexpr float kRowHeight = 46.0f;
constexpr float kPlayW = 210.0f;
constexpr float kNetplayW = 170.0f;
constexpr float kNetplayGap = 12.0f;
constexpr float kRestoreW = 150.0f, kRestoreH = 34.0f, kRestoreDrop = 6.0f;
constexpr int kGlowRings = 6;
constexpr float kGlowHover = 0.16f, kGlowIdle = 0.10f;
constexpr float kTriangleHalf = 6.05f, kTriangleW = 11.0f, kTriangleToText = 21.0f;
constexpr const char* kNoSize = "--";


ImU32 col(const LauncherColor& c, float alpha_scale = 1.0f) { return ImGui::GetColorU32(theme_color(c, alpha_scale)); }

// Called only while PLAY is disabled. The reasons are tested in order and the first that holds
// wins: BIOS, missing file, unverified disc, running job. The result is either a literal or buf
// itself, so buf must live until the tooltip is drawn.
const char* play_tooltip(const LauncherModel* m, char* buf, size_t size)
{
    const char* noun = media_noun(m);
    if (m->offers_bios && !m->bios_ok)
        return "Select a valid BIOS first (or Use OpenBIOS when this build allows it).";
    // A chosen file whose size text is still the "--" placeholder counts as no file.
    if (!m->rom_chosen || std::strcmp(m->rom_size_text, kNoSize) == 0)
        std::snprintf(buf, size, "Select a valid %s first", noun);
    else if (m->profile != nullptr && m->profile->disc_media == 1 &&
             (m->disc_verdict == kDiscUnknown || m->disc_verdict == kDiscUnusable))
        std::snprintf(buf, size, "Select a verified %s first", noun);
    else if (m->job_busy)
        return "Wait for the current setup job to finish";
    else
        std::snprintf(buf, size, "Select a valid %s first", noun);
    return buf;
}

// Reached only when the model can launch or when the BIOS is what blocks PLAY. The BIOS case must
// be tested first, because PLAY is also enabled for it and the steps below would otherwise run
// with a BIOS that is not ready.
void press_play(LauncherModel* m)
{
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    // Once the patch is prepared, the mods are committed against the effective ROM path. Having no
    // provider or no commit callback counts as success. A commit result of 0 is the failure: the
    // error is noted, exit_code stays as it was and the launcher goes on running.
    if (launcher_model_prepare_rom_patch(m)) {
        const KeelLauncherCModProvider* mods = m->mods;
        if (mods == nullptr || mods->commit == nullptr ||
            mods->commit(mods->user_data, launcher_model_effective_rom_path(m)) != 0)
            m->exit_code = kExitPlay;
        else
            mod_note_error(m);
        return;
    }
    // Preparation failed. With ROM patches offered and enabled the user is taken to the Mods page;
    // otherwise the press has no further effect.
    if (m->offers_rom_patches && m->settings.rom_patch_enabled)
        launcher_model_set_view(m, kViewMods);
}

// Paints over the rectangle of the invisible button, back to front: glow, body, gradient, border,
// focus ring, then triangle and text. A changed order would cover the later parts.
void draw_play_art(const LauncherTheme& t, ImVec2 a, ImVec2 b, bool hovered, bool enabled, bool focused)
{
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = t.frame_rounding;
    const float glow = hovered && enabled ? kGlowHover : kGlowIdle;
    // A PLAY that cannot start has neither glow nor gradient: only its dimmed body.
    for (int n = kGlowRings; enabled && n >= 1; --n) {
        // Rings run from the widest to the narrowest. Ring 6 reaches 12 pixels out at a sixth of
        // the glow and ring 1 reaches 2 pixels at the full glow, so the overlaps add up towards
        // the button.
        const float g = 2.0f * float(n);
        dl->AddRectFilled(ImVec2(a.x - g, a.y - g), ImVec2(b.x + g, b.y + g),
                          col(t.accent, float(kGlowRings + 1 - n) * glow / kGlowRings), r + g);
    }
    dl->AddRectFilled(a, b, col(t.accent_dim), r);
    if (enabled) {
        dl->PushClipRect(a, b, true);
        // Corner colours go clockwise from the upper left, so accent is the top edge and
        // accent_dim the bottom.
        dl->AddRectFilledMultiColor(a, b, col(t.accent), col(t.accent), col(t.accent_dim), col(t.accent_dim));
        dl->PopClipRect();
    }
    dl->AddRect(a, b, ImGui::GetColorU32(ImVec4(t.accent.r, t.accent.g, t.accent.b, hovered ? 0.9f : 0.5f)), r, 0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), col(t.focus), r + 2, 0, t.focus_ring_width);
    const float text_w = ImGui::CalcTextSize("PLAY").x;
    // Triangle and text are centred as one group. With text 40 wide the group is 40 + 21 = 61, so
    // it starts (210 - 61) / 2 = 74.5 from the button's left edge.
    const float left = a.x + (kPlayW - (text_w + kTriangleToText)) / 2;
    const float mid = (a.y + b.y) / 2;
    dl->AddTriangleFilled(ImVec2(left, mid - kTriangleHalf), ImVec2(left, mid + kTriangleHalf),
                          ImVec2(left + kTriangleW, mid), col(t.on_accent));
    dl->AddText(ImVec2(left + kTriangleToText, mid - ImGui::GetTextLineHeight() / 2), col(t.on_accent), "PLAY");
}

void draw_play(LauncherModel* m, const LauncherTheme& t)
{
    // A BIOS that blocks play still leaves the button enabled, since the press is what opens the
    // prompt explaining it.
    const bool enabled = launcher_model_can_launch(m) != 0 || launcher_model_bios_blocks_play(m) != 0;
    ImGui::BeginDisabled(!enabled);
    // The invisible button supplies only the size, click and focus; draw_play_art paints over its
    // rectangle afterwards. The item calls below refer to the last submitted item, so no other
    // widget may come between.
    bool pressed = ImGui::InvisibleButton("##play", ImVec2(kPlayW, kRowHeight));
    pressed = pressed || compat_item_enter_pressed();
    ImGui::SetItemDefaultFocus();
    // ImGui reports a disabled item as not hovered unless this flag is given, and the tooltip
    // below is needed exactly then.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    // Drawn inside the disabled scope, a PLAY that cannot start is dimmed like every disabled control.
    draw_play_art(t, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), hovered, enabled, ImGui::IsItemFocused());
    ImGui::EndDisabled();
    if (pressed && enabled)
        press_play(m);
    if (!enabled && hovered) {
        char buf[128];
        ImGui::SetTooltip("%s", play_tooltip(m, buf, sizeof buf));
        // A disabled button reports no press, so the mouse is read directly. With code generation
        // available, a click on the dimmed PLAY opens the setup wizard.
        if (m->codegen_available && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            m->setup_open = true;
    }
}

// The false argument turns off key repeat, so a held Backspace moves the focus once and not again
// on each repeat.
bool focus_request()
{
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false) ||
           compat_pad_pressed(SDL_CONTROLLER_BUTTON_START) || compat_pad_pressed(SDL_CONTROLLER_BUTTON_B);
}

}  // namespace

void draw_footer(LauncherModel* m, const LauncherTheme& t)
{
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    // Goes straight to the draw list, so the layout cursor does not move and row_y below is still
    // measured from the top of the rule.
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(o, ImVec2(o.x + w, o.y + kRuleHeight), col(t.border, 0.2f),
                                                        col(t.link, 0.7f), col(t.link, 0.7f), col(t.border, 0.2f));
    const float row_y = ImGui::GetCursorPosY() + kRowDrop;
    const float left_x = ImGui::GetCursorPosX();
    ImGui::SetCursorPosY(row_y);

    if (m->view == kViewDashboard) {
        ImGui::SetCursorPosY(row_y + (kRowHeight - ImGui::GetFrameHeight()) / 2);
        // The checkbox edits a local copy. A click only sends a request, and the box shows the
        // stored setting again on the next frame until the model changes it.
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox("Skip launcher on boot", &skip))
            launcher_model_request_skip_toggle(m);
    } else if (m->view == kViewSettings && launcher_model_can_restore_defaults(m)) {
        // A drop of 6 centres the 34 high button in the 46 high row: (46 - 34) / 2 = 6.
        ImGui::SetCursorPosY(row_y + kRestoreDrop);
        if (ImGui::Button("Restore Defaults", ImVec2(kRestoreW, kRestoreH)))
            launcher_model_request_restore_defaults(m);
    }
    // Neither branch above runs for this view, so the netplay row starts with the cursor at row_y.
    if (m->view == kViewNetplay) {
        draw_netplay_footer_row(m, &t);
        return;
    }

    const bool want_focus = focus_request();
    // PLAY ends at the right edge of the content. With 1000 of width it starts at 790 and NETPLAY
    // at 790 - 12 - 170 = 608, both counted from left_x.
    const float play_x = left_x + w - kPlayW;
    // This compares view numbers, so the order of the view constants decides which pages show
    // NETPLAY.
    if (m->netplay_ok && m->view < kViewNetplay) {
        ImGui::SetCursorPos(ImVec2(play_x - kNetplayGap - kNetplayW, row_y));
        // The focus call applies to the next widget submitted, so it has to stand directly before
        // the button.
        if (want_focus)
            ImGui::SetKeyboardFocusHere();
        if (ImGui::Button("NETPLAY", ImVec2(kNetplayW, kRowHeight)))
            np_action_enter_page(m);
    } else if (want_focus) {
        // Without NETPLAY the focus goes to PLAY, the next widget that draw_play submits.
        ImGui::SetCursorPos(ImVec2(play_x, row_y));
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::SetCursorPos(ImVec2(play_x, row_y));
    draw_play(m, t);
}
