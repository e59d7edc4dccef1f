// The page frame: one full-window ImGui window per frame with the painted background, the header
// (brand mark, title, page buttons), the body of the current page, the footer and the modal popups
// the model asks for.
#include <imgui.h>

#include <algorithm>

#include "launcher/screens/launcher_assist.h"
#include "launcher/screens/launcher_credits.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_jobs.h"
#include "launcher/model/launcher_model_media.h"
#include "launcher/model/launcher_model_settings.h"
#include "launcher/mods/launcher_mods.h"
#include "launcher/netplay/launcher_np.h"
#include "launcher/screens/launcher_panels.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

namespace {

// Builds the launcher's whole interface anew each frame from the model. draw_ui opens one
// transparent window over the viewport, paints the background behind it, then lays out header,
// body and footer from top to bottom with a shared layout cursor, the body leaving a fixed height
// for the footer. The confirmation popups follow flags in the model: begin_modal opens a popup
// while its flag is set and closes it once the flag is cleared, and their buttons call model
// functions. The current page is m->view, which the header's buttons change before the body reads
// it.
constexpr float kBgAltAt = 0.42f;           // of the viewport height
constexpr float kGlowHeight = 90.0f;
constexpr float kGlowAlpha = 0.1f;
constexpr float kScanlineStep = 3.0f;
constexpr float kBrandHeight = 32.0f;
constexpr float kBrandMaxWidth = 130.0f;
constexpr float kBrandMarkW = 44.0f, kBrandMarkH = 33.0f;
constexpr float kBrandGap = 12.0f;
constexpr float kTitleScale = 1.55f;
// In text lines: one title line at scale 1.55 plus one normal line for the subtitle. A change to
// kTitleScale needs the same change here, or the brand mark is no longer centred on the title.
constexpr float kTitleBlockLines = 2.55f;
constexpr float kWordmarkW = 240.0f, kWordmarkH = 20.0f;
constexpr float kPageButtonW = 110.0f, kPageButtonH = 34.0f, kPageButtonGap = 6.0f;
constexpr float kPageButtonsDrop = 6.0f;
constexpr float kRuleGapAbove = 8.0f, kRuleGapBelow = 12.0f, kRuleHeight = 2.0f;
constexpr float kBodyMinHeight = 80.0f;
// Height left free under the body. The footer's row ends 22.25 + 46 = 68.25 below its start, so
// this value must stay above that, with room for item spacing.
constexpr float kFooterReserve = 92.0f;
constexpr float kPopupButtonH = 32.0f;

const char* const kNoCodegenTip =
    "Generate is unavailable (project/SDK not found).\nLaunch from Tidewell, or run the game from its source "
    "tree (src/current).";

// One header button: its text, which ImGui also uses as its id, and the view it switches to.
struct PageButton {
    const char* label;
    int32_t view;
};

ImU32 col(const LauncherColor& c, float alpha_scale = 1.0f) { return ImGui::GetColorU32(theme_color(c, alpha_scale)); }

void draw_background(const LauncherTheme& t)
{
    // The background list is drawn behind every window, so the paint shows through only because
    // the launcher window and the body child are transparent.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 a = vp->Pos;
    const ImVec2 b(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
    // For a viewport 1000 high the split lies 420 below its top.
    const float split = a.y + vp->Size.y * kBgAltAt;
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    // The two gradients meet at the split in the same colour, bg_alt, so no seam shows; bg is at
    // the top and bottom edges.
    bg->AddRectFilledMultiColor(a, ImVec2(b.x, split), col(t.bg), col(t.bg), col(t.bg_alt), col(t.bg_alt));
    bg->AddRectFilledMultiColor(ImVec2(a.x, split), b, col(t.bg_alt), col(t.bg_alt), col(t.bg), col(t.bg));
    // An accent tint over the top 90 pixels, fading from alpha 0.1 to nothing.
    bg->AddRectFilledMultiColor(a, ImVec2(b.x, a.y + kGlowHeight), col(t.accent, kGlowAlpha), col(t.accent, kGlowAlpha),
                                col(t.accent, 0), col(t.accent, 0));
    if (t.scanlines != 0) {
        // The foreground list is drawn over every window, so the lines also cover popups. One line
        // in each 3 pixels is darkened.
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        for (float y = a.y; y < b.y; y += kScanlineStep)
            fg->AddLine(ImVec2(a.x, y), ImVec2(b.x, y), col(t.shadow), 1.0f);
    }
}

// With no brand texture it returns before moving the cursor, and the title starts at the left
// edge. Otherwise it leaves the cursor to the right of the mark, at the height where it began.
void draw_brand(const LauncherModel* m, float title_block_h)
{
    if (g_brand.id == 0 || g_brand.width == 0)
        return;
    // An image named by the profile is sized from its own proportions; any other mark gets the
    // fixed 44 by 33 box.
    const bool named = m->profile != nullptr && m->profile->brand_image != nullptr && m->profile->brand_image[0] != '\0';
    float w = kBrandMarkW, h = kBrandMarkH;
    if (named && g_brand.height > 0) {
        h = kBrandHeight;
        // At height 32 a 400 by 100 image becomes 128 wide. A 600 by 100 image would need 192 and
        // is held to 130.
        w = std::min(kBrandMaxWidth, float(g_brand.width) * kBrandHeight / float(g_brand.height));
    }
    const float y = ImGui::GetCursorPosY();
    // Centres the mark on the title block; the max keeps a mark taller than the block from
    // starting above it.
    ImGui::SetCursorPosY(y + std::max(0.0f, (title_block_h - h) / 2));
    ImGui::BeginGroup();
    image_fit_centered(g_brand, w, h, w);
    ImGui::EndGroup();
    ImGui::SameLine(0, kBrandGap);
    // The centring moved the cursor down, and SameLine continues on the mark's line. Going back to
    // y puts the title at the top of the block again.
    ImGui::SetCursorPosY(y);
}

void draw_title_block(const LauncherModel* m, const LauncherTheme& t)
{
    // The group keeps the second line aligned under the title; without it that line would return
    // to the window's left edge, under the brand mark.
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(kTitleScale);
    ImGui::TextUnformatted(m->title != nullptr ? m->title : "(null)");
    // The font scale belongs to the window, so leaving it set would enlarge all the text drawn
    // later in it.
    ImGui::SetWindowFontScale(1.0f);
    // A wordmark takes the place of the subtitle. If its height is 0, an empty space of the same
    // 240 by 20 is kept instead of an image.
    if (texture_loaded(g_wordmark) || g_wordmark.id != 0) {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);
        if (g_wordmark.height == 0)
            ImGui::Dummy(ImVec2(kWordmarkW, kWordmarkH));
        else
            image_fit_centered(g_wordmark, kWordmarkW, kWordmarkH, 0);
    } else if (m->subtitle != nullptr && m->subtitle[0] != '\0') {
        ImGui::TextColored(theme_color(t.text_dim), "%s", m->subtitle);
    }
    ImGui::EndGroup();
}

void draw_page_buttons(LauncherModel* m, float title_top)
{
    // Four is the most the dashboard branch can add, so a further button there needs a larger
    // array. Views other than the dashboard get Back alone.
    PageButton buttons[4];
    int n = 0;
    if (m->view == kViewDashboard) {
        buttons[n++] = {"Settings", kViewSettings};
        if (m->mods != nullptr)
            buttons[n++] = {"Mods", kViewMods};
        if (m->offers_assist_tools)
            buttons[n++] = {"Assist Tools", kViewAssist};
        if (m->credits_text != nullptr && m->credits_text[0] != '\0')
            buttons[n++] = {"Credits", kViewCredits};
    } else {
        buttons[n++] = {"< Back", kViewDashboard};
    }
    // The width is worked out first so the row can end at the right edge: four buttons take 4 *
    // 110 + 3 * 6 = 458, Back alone 110.
    const float total = float(n) * kPageButtonW + float(n - 1) * kPageButtonGap;
    const float right = ImGui::GetWindowContentRegionMax().x;
    if (m->view == kViewNetplay) {
        // The name button goes to the left of the page buttons. The cursor is then set again for
        // the row itself, so drawing it does not shift them.
        ImGui::SetCursorPos(ImVec2(right - total - kPageButtonGap - kNetplayNameButtonWidth, title_top + kPageButtonsDrop));
        draw_netplay_name_button(m, g_th);
    }
    ImGui::SetCursorPos(ImVec2(right - total, title_top + kPageButtonsDrop));
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            ImGui::SameLine(0, kPageButtonGap);
        // The buttons array was filled before this call, so a view change cannot alter the row
        // being drawn. The body comes later and reads m->view again.
        if (ImGui::Button(buttons[i].label, ImVec2(kPageButtonW, kPageButtonH)))
            launcher_model_set_view(m, buttons[i].view);
    }
}

void draw_rule(const LauncherTheme& t)
{
    ImGui::Dummy(ImVec2(0, kRuleGapAbove));
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Three growing rectangles form a soft glow, from 6 pixels out at alpha 0.017 to 2 pixels out
    // at 0.05. They cover only the left half, where the rule is bright.
    for (int n = 3; n >= 1; --n) {
        const float grow = float(n) * 2.0f;
        dl->AddRectFilled(ImVec2(o.x - grow, o.y - grow), ImVec2(o.x + w / 2 + grow, o.y + kRuleHeight + grow),
                          col(t.link, float(4 - n) * 0.05f / 3), grow);
    }
    // The colours go clockwise from the upper left, so the rule fades from 0.9 on the left to 0.15
    // on the right.
    dl->AddRectFilledMultiColor(o, ImVec2(o.x + w, o.y + kRuleHeight), col(t.link, 0.9f), col(t.link, 0.15f),
                                col(t.link, 0.15f), col(t.link, 0.9f));
    // Drawing to the list takes no layout space; this item reserves the rule's height so that the
    // body starts below it.
    ImGui::Dummy(ImVec2(w, kRuleHeight));
    ImGui::Dummy(ImVec2(0, kRuleGapBelow));
}

void draw_header(LauncherModel* m, const LauncherTheme& t)
{
    const float title_top = ImGui::GetCursorPosY();
    // The brand mark is drawn before the title, so the title's height has to be estimated here and
    // cannot be measured.
    const float block_h = ImGui::GetStyle().ItemSpacing.y + kTitleBlockLines * ImGui::GetTextLineHeight();
    draw_brand(m, block_h);
    draw_title_block(m, t);
    // Saved because draw_page_buttons moves the cursor back up to title_top. The max below then
    // starts the rule under whichever side reaches lower, so it crosses neither.
    const float below_title = ImGui::GetCursorPosY();
    draw_page_buttons(m, title_top);
    ImGui::SetCursorPosY(std::max(below_title, ImGui::GetCursorPosY()));
    draw_rule(t);
}

void draw_body(LauncherModel* m, const LauncherTheme& t, float window_width)
{
    // With 600 left the body gets 600 - 92 = 508. With 150 left the result would be 58, so it is
    // raised to 80 and the footer moves further down.
    const float h = std::max(kBodyMinHeight, ImGui::GetContentRegionAvail().y - kFooterReserve);
    // A clear child background lets the painted gradients show through; the pop must stay after
    // EndChild on every path.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("body", ImVec2(0, h), false);
    switch (m->view) {
    case kViewDashboard:
        draw_dashboard(m, t, window_width);
        break;
    case kViewSettings:
        draw_settings(m, t);
        break;
    case kViewController:
        // The controller page is a panel looked up through the profile. Without a profile, or when
        // the lookup gives null, the body stays empty.
        if (m->profile != nullptr)
            if (const LauncherPanel* p = find_composed(m->profile->panels_controller, "controller_config", m))
                p->draw(m, &t);
        break;
    case kViewNetplay:
        draw_netplay(m, &t);
        break;
    case kViewMods:
        draw_mods_page(m, &t);
        break;
    case kViewAssist:
        draw_assist_page(m, &t);
        break;
    case kViewCredits:
        draw_credits_page(m, &t);
        break;
    // An unknown view draws an empty body, but control still reaches EndChild, which ImGui
    // requires after every BeginChild.
    default:
        break;
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// True means the popup is open and the caller must draw it and call EndPopup. On false the caller
// must return at once, since any needed EndPopup has been called already.
bool begin_modal(const char* title, bool wanted)
{
    // Tested first so that OpenPopup runs once per opening and not on each frame the flag is set.
    if (wanted && !ImGui::IsPopupOpen(title))
        ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The centre is applied only when the popup appears, so the user can drag it afterwards. The
    // 0.5 pivot places the popup's middle there, not its corner.
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return false;
    if (!wanted) {
        // The model cleared the flag: the popup goes.
        ImGui::CloseCurrentPopup();
        // BeginPopupModal returned true, so it has to be paired here; the caller sees false and
        // will not do it.
        ImGui::EndPopup();
        return false;
    }
    return true;
}

// Prints the text unformatted, so a percent sign in a path is shown as it is. A null colour keeps
// the current one, and the same test guards push and pop so the style stack stays balanced.
void wrapped(float width, const LauncherColor* c, const char* text)
{
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    if (c != nullptr)
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(*c));
    ImGui::TextUnformatted(text);
    if (c != nullptr)
        ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

// Needs a prepare callback, either of the two, and a chosen disc with a path. The tip is written
// on every call, even when the result is true; a missing callback is named before a missing disc.
bool generate_enabled(const LauncherModel* m, const char** tip)
{
    const bool callbacks = m->cg_prepare_disc != nullptr || m->cg_prepare_disc_progress != nullptr;
    const bool disc = m->rom_chosen && m->rom_path[0] != '\0';
    *tip = !callbacks ? kNoCodegenTip : !disc ? "Select a disc image first" : "Generate is unavailable.";
    return callbacks && disc;
}

void bios_selection(const LauncherTheme& t, const char* label, const char* path, float width)
{
    ImGui::Dummy(ImVec2(0, 8));
    // An empty path stands for OpenBIOS, so the name is printed on the label's line in place of a
    // path.
    if (path[0] == '\0') {
        ImGui::TextColored(theme_color(t.text_dim), "%s OpenBIOS", label);
    } else {
        ImGui::TextColored(theme_color(t.text_dim), "%s", label);
        wrapped(width, nullptr, path);
    }
}

void bios_message(const LauncherModel* m, const LauncherTheme& t, float width)
{
    // With no message it adds no spacing either, so the popup does not keep an empty gap.
    if (m->bios_message[0] == '\0')
        return;
    ImGui::Dummy(ImVec2(0, 6));
    wrapped(width, &t.warn, m->bios_message);
}

// Shows the BIOS waiting to be confirmed, bios_pending_path, not the one in the settings. The
// popup stays up until the model clears bios_confirm_open.
void draw_switch_bios(LauncherModel* m, const LauncherTheme& t)
{
    constexpr float kWidth = 420.0f;
    if (!begin_modal("Switch BIOS?", m->bios_confirm_open))
        return;
    wrapped(kWidth, nullptr,
            "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C "
            "and rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this "
            "\xE2\x80\x94 use Use OpenBIOS instead.");
    bios_selection(t, "Selected:", m->bios_pending_path, kWidth);
    bios_message(m, t, kWidth);
    ImGui::Dummy(ImVec2(0, 12));
    const char* tip = nullptr;
    const bool can = generate_enabled(m, &tip);
    if (button_enabled("Generate & rebuild\xE2\x80\xA6", 200, kPopupButtonH, can, tip))
        launcher_model_bios_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button("Use OpenBIOS", ImVec2(130, kPopupButtonH))) {
        // The pending switch is dropped first, then the empty path that means OpenBIOS is
        // requested.
        launcher_model_bios_confirm_cancel(m);
        launcher_model_request_bios_path(m, "");
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, kPopupButtonH)))
        launcher_model_bios_confirm_cancel(m);
    ImGui::EndPopup();
}

// Differs from draw_switch_bios in showing the path already in the settings, and each of its
// buttons makes a single model call.
void draw_bios_play_prompt(LauncherModel* m, const LauncherTheme& t)
{
    constexpr float kWidth = 440.0f;
    if (!begin_modal("BIOS not ready to Play", m->bios_play_prompt))
        return;
    wrapped(kWidth, nullptr,
            "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
            "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.");
    bios_selection(t, "Current selection:", m->settings.bios_path, kWidth);
    bios_message(m, t, kWidth);
    ImGui::Dummy(ImVec2(0, 12));
    const char* tip = nullptr;
    const bool can = generate_enabled(m, &tip);
    if (button_enabled("Generate & rebuild\xE2\x80\xA6", 200, kPopupButtonH, can, tip))
        launcher_model_bios_play_generate(m);
    ImGui::SameLine();
    if (ImGui::Button("Use OpenBIOS", ImVec2(130, kPopupButtonH)))
        launcher_model_bios_play_use_openbios(m);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, kPopupButtonH)))
        launcher_model_bios_play_cancel(m);
    ImGui::EndPopup();
}

// The wording of one rebuild confirmation. The title doubles as the popup's ImGui id, so it must
// differ from every other popup's. The constants below fill the fields by position, so a new or
// moved field means editing both.
struct RebuildConfirm {
    const char* title;
    const char* text;
    const char* warning;
    const char* note;
    const char* accept;
    float accept_width;
};

constexpr RebuildConfirm kPgoConfirm = {
    "Optimize FMV Playback?",
    "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open \xE2\x80\x94 "
    "do not close or interact with it), then rebuild the game with those profiles. Existing generated C is reused; "
    "the setup wizard is not run.",
    "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary relaunches.",
    "Each peer may run this independently for rollback netplay. Digests must still match.",
    "Start training",
    160};
constexpr RebuildConfirm kFmvTimingConfirm = {
    "Apply FMV Timing Opt?",
    "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does not "
    "disable load-delay and does not run PGO training.",
    "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
    "Both peers need the same load_charge_batch setting for matching rollback digests.",
    "Generate & rebuild",
    180};

// The caller pairs each text set with its flag and callbacks. Both function pointers are called
// without a test and must not be null. Neither button closes the popup itself: begin_modal does
// that on a later frame, once the model has cleared the flag passed as wanted.
void draw_rebuild_confirm(LauncherModel* m, const LauncherTheme& t, const RebuildConfirm& c, bool wanted,
                          void (*accept)(LauncherModel*), void (*cancel)(LauncherModel*))
{
    constexpr float kWidth = 460.0f;
    if (!begin_modal(c.title, wanted))
        return;
    wrapped(kWidth, nullptr, c.text);
    ImGui::Dummy(ImVec2(0, 8));
    wrapped(kWidth, &t.warn, c.warning);
    ImGui::Dummy(ImVec2(0, 6));
    wrapped(kWidth, &t.text_dim, c.note);
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::Button(c.accept, ImVec2(c.accept_width, kPopupButtonH)))
        accept(m);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, kPopupButtonH)))
        cancel(m);
    ImGui::EndPopup();
}

// Unlike the BIOS and rebuild popups, this one closes itself as soon as a button is pressed. The
// model must still clear confirm_skip_launcher, or begin_modal would open it again on the next
// frame.
void draw_skip_confirm(LauncherModel* m)
{
    constexpr float kWidth = 440.0f;
    if (!begin_modal("Skip the launcher on boot?", m->confirm_skip_launcher))
        return;
    wrapped(kWidth, nullptr,
            "The launcher will no longer appear - the game boots straight in. To bring it back, start the game with "
            "the --launcher switch, or set skip_launcher to false in the [launcher] table of settings.toml.");
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        launcher_model_skip_cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Skip on Boot", ImVec2(140, 0))) {
        launcher_model_skip_confirm(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Follows the same pattern as draw_skip_confirm: each button calls the model first and then closes
// the popup at once.
void draw_restore_confirm(LauncherModel* m)
{
    constexpr float kWidth = 440.0f;
    if (!begin_modal("Restore default settings?", m->confirm_restore_defaults))
        return;
    wrapped(kWidth, nullptr,
            "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states "
            "are not changed.");
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        launcher_model_cancel_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Restore Defaults", ImVec2(150, 0))) {
        launcher_model_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

// The order below is the layout: header, body and footer each start where the previous one left
// the cursor. Only the dashboard uses window_width.
void draw_ui(LauncherModel* m, const LauncherTheme& t, float window_width)
{
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Position and size are set every frame, so the window follows a resize of the viewport.
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::SetNextWindowBgAlpha(0.0f);
    // The return value is not tested because ImGui requires End after every Begin.
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoSavedSettings);
    draw_background(t);
    draw_header(m, t);
    draw_body(m, t, window_width);
    draw_footer(m, t);
    draw_setup_wizard_modal(m, t);

    // The popups are handled inside the launcher window, after the page. OpenPopup and
    // BeginPopupModal must see the same id stack, which holds because begin_modal calls both.
    draw_switch_bios(m, t);
    draw_bios_play_prompt(m, t);
    draw_rebuild_confirm(m, t, kPgoConfirm, m->pgo_confirm_open, launcher_model_pgo_confirm_accept,
                         launcher_model_pgo_confirm_cancel);
    draw_rebuild_confirm(m, t, kFmvTimingConfirm, m->fmv_timing_confirm_open, launcher_model_fmv_timing_confirm_accept,
                         launcher_model_fmv_timing_confirm_cancel);
    // False selects the picks that no modal asked for. One asked for from a modal is left to that
    // modal.
    draw_builtin_picker_modal(m, t, false);
    draw_skip_confirm(m);
    draw_netplay_dialogs(m, &t);
    draw_restore_confirm(m);
    if (m->extra_slot_count > 0)
        draw_tpak_modal(m, t);
    ImGui::End();
}
