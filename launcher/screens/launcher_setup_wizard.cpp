// The first-run setup: a modal that walks the player through the build tools (when the host
// builds game code here), the BIOS, the disc or ROM and the generate step, and the progress modal
// of a running setup job. It shows the model's state and calls its setup operations only.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_file_browser.h"
#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_jobs.h"
#include "launcher/model/launcher_model_media.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

namespace {

// Chooses the wording of the pages, the OpenBIOS button and the track image warning. kPlatNone is
// a normal case, not an error: it selects the generic texts.
enum SetupPlatform { kPlatNone, kPlatPs1, kPlatGba, kPlatSnes };

// The browser width is also the upper bound in the modal's size constraint, so a kWizardWidth
// raised above 720 would be clamped to it.
constexpr float kWizardWidth = 640.0f, kWizardWidthBrowser = 720.0f, kWizardMinWidth = 520.0f;
constexpr float kWizardMaxHeight = 0.92f;  // of the viewport
constexpr float kProgressWidth = 480.0f;
// Widths available to the path text in the BIOS, disc and zip rows. Each row also has to hold the
// state word before the path and a button after it.
constexpr float kBiosElide = 300.0f, kDiscElide = 360.0f, kZipElide = 320.0f;
// Placeholder size text. disc_readable compares it with rom_size_text and takes a match to mean
// that the chosen file has no usable size.
constexpr const char* kNoSize = "--";
constexpr const char* kDumpToolUrl = "https://www.redump.org/";
constexpr const char* kToolchainRepoUrl = "https://github.com/tidewell/tidewell-toolchains";
constexpr const char* kToolchainReleasesUrl = "https://github.com/tidewell/tidewell-toolchains/releases";
// The pickers take a pointer and a separate count, so a changed array length must be repeated in
// the request_file_picker call: 2 for the BIOS patterns, 1 for the zip pattern.
const char* const kBiosPatterns[2] = {"*.bin", "*.rom"};
const char* const kPsxDiscPrep[3] = {"*.cue", "*.bin", "*.car"};
const char* const kDumpPatterns[7] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
const char* const kZipPatterns[1] = {"*.zip"};

// Derives the platform from the console name by case-insensitive substring search, first match
// wins. "Sony PlayStation" contains "PLAYSTATION" and gives kPlatPs1 before the later lists are
// tried.
SetupPlatform platform_of(const LauncherModel* m)
{
    // A null console name becomes an empty string, which matches no word and so ends in kPlatNone.
    const char* name = m->console_name != nullptr ? m->console_name : "";
    for (const char* w : {"PLAYSTATION", "PSX", "PS1"})
        if (setup_plat_contains_ci(name, w))
            return kPlatPs1;
    for (const char* w : {"GAME BOY ADVANCE", "GBA"})
        if (setup_plat_contains_ci(name, w))
            return kPlatGba;
    for (const char* w : {"SUPER NINTENDO", "SNES"})
        if (setup_plat_contains_ci(name, w))
            return kPlatSnes;
    return kPlatNone;
}

// Gives a printable title for the sentences below; a null or empty title becomes "this game",
// which still reads correctly in the middle or at the start of the text.
const char* game_title(const LauncherModel* m)
{
    return m->title != nullptr && m->title[0] != '\0' ? m->title : "this game";
}

// Needs both the flag and a non-empty path. finish_blocked_tip uses this weaker test, while
// disc_readable also wants a size.
bool disc_chosen(const LauncherModel* m) { return m->rom_chosen && m->rom_path[0] != '\0'; }
bool disc_readable(const LauncherModel* m) { return disc_chosen(m) && std::strcmp(m->rom_size_text, kNoSize) != 0; }
// A null profile counts as a console without discs, so the verdict checks and the verdict block
// are skipped for it.
bool disc_console(const LauncherModel* m) { return m->profile != nullptr && m->profile->disc_media == 1; }

// The text goes through "%s" because TextWrapped takes a format string; a percent sign in a title
// or message would otherwise be read as a conversion.
void muted_wrapped(const LauncherTheme& t, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t.text_dim));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void colored_wrapped(const ImVec4& c, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, c);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void link(const LauncherTheme& t, const char* label, const char* url)
{
    // The colour is popped before the tooltip is drawn, so the tooltip keeps its normal text
    // colour.
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t.link));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    // The hover and click tests refer to the last submitted item, so no other widget may come
    // between the label and these tests.
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", url);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (ImGui::IsItemClicked())
        compat_open_in_shell(url);
}

// Starts a row: it ends with SameLine, so the caller must submit another item, here elided_path,
// to continue the line.
void state_word(const LauncherTheme& t, bool ok)
{
    // Moves the text baseline down to match framed widgets, so the word lines up with the button
    // at the end of the row.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(ok ? t.ok : t.warn), "%s", ok ? "OK" : "Needed");
    ImGui::SameLine();
}

// Draws the path shortened to the given width, or the placeholder in the dim colour when the path
// is empty. The path must not be null, since its first character is read at once. Ends with
// SameLine so that the browse button follows in the same row.
void elided_path(const LauncherTheme& t, const char* path, const char* empty, float width)
{
    char buf[kLauncherPathBytes];
    elide_left(path[0] != '\0' ? path : empty, width, buf, sizeof buf);
    ImGui::TextColored(theme_color(path[0] != '\0' ? t.text : t.text_dim), "%s", buf);
    ImGui::SameLine();
}

// Status and error are independent and can both appear, status first. The closing gap is added
// even when both are empty, which keeps the buttons below at a distance from the step above.
void texts(const LauncherModel* m, const LauncherTheme& t)
{
    if (m->status[0] != '\0') {
        ImGui::Dummy(ImVec2(0, 8));
        colored_wrapped(theme_color(t.ok), m->status);
    }
    if (m->error[0] != '\0') {
        ImGui::Dummy(ImVec2(0, 6));
        colored_wrapped(theme_color(t.warn), m->error);
    }
    ImGui::Dummy(ImVec2(0, 14));
}

// Records the exit code and leaves the popup open; acting on the code is up to whoever reads
// exit_code.
void quit_button(LauncherModel* m)
{
    if (ImGui::Button("Quit", ImVec2(100, 34)))
        m->exit_code = kExitQuit;
}

// Selects heading and explanation by walking from specific to general cases. With confirm_only the
// texts ask for a new confirmation of earlier picks; otherwise they describe what the first setup
// needs.
void intro(const LauncherModel* m, const LauncherTheme& t, SetupPlatform plat, bool confirm_only)
{
    const char* noun = media_noun(m);
    const char* title = game_title(m);
    // Must hold the longest template plus title and noun. snprintf cuts a longer result and still
    // terminates it.
    char text[768];
    const char* heading = "Setup required";
    if (confirm_only) {
        // The heading depends on offers_bios alone, and uses the same words as the finish button
        // in media_page for this mode.
        heading = m->offers_bios ? "Confirm BIOS and disc" : "Confirm disc";
        if (m->offers_bios && plat == kPlatPs1)
            std::snprintf(text, sizeof text,
                          "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                          "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                          "were cleared from settings.",
                          title);
        else if (m->offers_bios)
            std::snprintf(text, sizeof text,
                          "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                          "previous picks were cleared from settings.",
                          noun);
        else
            std::snprintf(text, sizeof text,
                          "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick "
                          "was cleared from settings.",
                          noun);
    } else if (m->offers_bios && plat == kPlatPs1) {
        // The noun fills two places here, so the arguments are title, noun, noun. The other
        // first-run texts take title and noun once each; the confirm texts take a single argument.
        std::snprintf(text, sizeof text,
                      "%s needs a playable %s before you can launch. This build includes a bundled BIOS (OpenBIOS) "
                      "by default. Setup also looks for a retail SCPH1001.BIN beside the install and uses it when "
                      "found; otherwise OpenBIOS stays selected. Use a Redump-style .cue with sibling .bin tracks "
                      "(.iso is not accepted). Pick your %s below (you must legally own these dumps).",
                      title, noun, noun);
    } else if (m->offers_bios && plat == kPlatGba) {
        std::snprintf(text, sizeof text,
                      "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both "
                      "below (you must legally own these dumps).",
                      title, noun);
    } else if (plat == kPlatSnes) {
        std::snprintf(text, sizeof text,
                      "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                      "legally own this dump).",
                      title, noun);
    } else if (m->offers_bios && plat == kPlatNone) {
        std::snprintf(text, sizeof text,
                      "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                      "legally own these dumps).",
                      title, noun);
    } else {
        // Reached by a PlayStation or Game Boy Advance build that offers no BIOS, as well as by an
        // unrecognized console without one, so this text must not mention a BIOS.
        std::snprintf(text, sizeof text,
                      "%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                      "dump).",
                      title, noun);
    }
    ImGui::TextColored(theme_color(t.accent), "%s", heading);
    muted_wrapped(t, text);
    ImGui::Dummy(ImVec2(0, 10));
}

// Draws the BIOS row and its message. The generic strings are set first and then replaced for
// PlayStation and GBA, so another platform gets a complete step without a branch of its own. The
// title carries a fixed "1." because media_page draws this step first.
void bios_step(LauncherModel* m, const LauncherTheme& t, SetupPlatform plat)
{
    const char* title = "1. BIOS";
    const char* hint = "Browse for a BIOS image required by this console.";
    const char* dialog = "Select BIOS file";
    const char* empty = "(none selected)";
    if (plat == kPlatPs1) {
        title = "1. PlayStation BIOS (optional)";
        hint = "Default: bundled OpenBIOS. Setup auto-selects SCPH1001.BIN if it finds a validated dump beside the "
               "install; otherwise browse for your own (exactly 512 KB).";
        dialog = "Select PlayStation BIOS (SCPH1001.BIN)";
        // An empty BIOS path means the bundled BIOS on this platform, so the placeholder names it
        // instead of saying that nothing is selected.
        empty = "OpenBIOS";
    } else if (plat == kPlatGba) {
        title = "1. GBA BIOS (required)";
        hint = "Expected file: gba_bios.bin, 16 KB, SHA-1 beginning 300c20df. Dump it from your own Game Boy Advance; "
               "setup packages do not ship a redistributable GBA BIOS.";
        dialog = "Select GBA BIOS (gba_bios.bin)";
    }
    ImGui::TextUnformatted(title);
    muted_wrapped(t, hint);
    state_word(t, m->bios_ok);
    elided_path(t, m->settings.bios_path, empty, kBiosElide);
    // Applies to both buttons of this row and is popped after the PlayStation branch. A return
    // added in between would leave the style stack unbalanced.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button("Browse BIOS##setup", ImVec2(120, 32)))
        request_file_picker(m, kPickBios, dialog, kBiosPatterns, 2, "BIOS image (.bin .rom)", true);
    if (plat == kPlatPs1) {
        ImGui::SameLine();
        // The button is active only while a path is set. Pressing it requests an empty path, which
        // is how this screen expresses the bundled BIOS.
        const bool set = m->settings.bios_path[0] != '\0';
        if (button_enabled("Use OpenBIOS##setup", 128, 32, set, "OpenBIOS is already selected.",
                           "Switch to bundled OpenBIOS (no rebuild)."))
            launcher_model_request_bios_path(m, "");
    }
    ImGui::PopStyleVar();
    // The same message field serves good and bad results; bios_ok decides whether it appears as a
    // dim note or as a warning.
    if (m->bios_message[0] != '\0')
        colored_wrapped(theme_color(m->bios_ok ? t.text_dim : t.warn), m->bios_message);
    ImGui::Dummy(ImVec2(0, 12));
}

// Draws the disc or ROM row. The step number comes from media_page: 2 when a BIOS step was drawn
// before it, otherwise 1.
void media_step(LauncherModel* m, const LauncherTheme& t, SetupPlatform plat, int step)
{
    const char* noun = media_noun(m);
    ImGui::Text("%d. %s image", step, noun);
    if (plat == kPlatPs1) {
        muted_wrapped(t, "Games like this one need a .cue + .bin dump of the disc, or an official re-release image "
                         "in .car form. Multitrack discs are usually Redump-formatted dumps; a disc-dumping tool makes "
                         "one from your physical disc. A single-track .bin or .iso cannot be turned into a multitrack "
                         "dump.");
        link(t, "Redump: how to dump a disc", kDumpToolUrl);
    } else {
        muted_wrapped(t, plat == kPlatGba    ? "Select your verified Game Boy Advance ROM (.gba)."
                         : plat == kPlatSnes ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                             : "Select your game ROM file.");
    }
    // A cartridge ROM is accepted here once it is chosen and has a size. A disc console also needs
    // a verdict other than unknown or unusable, so a readable image with an unknown verdict still
    // shows "Needed".
    const bool needed = !disc_readable(m) ||
                        (disc_console(m) && (m->disc_verdict == kDiscUnknown || m->disc_verdict == kDiscUnusable));
    state_word(t, !needed);
    elided_path(t, m->rom_chosen ? m->rom_path : "", "(none selected)", kDiscElide);
    char label[64], title[96];
    std::snprintf(label, sizeof label, "Browse %s##setup", noun);
    if (plat == kPlatPs1)
        std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car)", noun);
    else
        std::snprintf(title, sizeof title, "Select %s", noun);
    if (ImGui::Button(label, ImVec2(128, 32))) {
        // File types come from the system profile. Without a profile or with no patterns, the
        // picker gets null, a count of 0 and no description, so the three arguments must change
        // together.
        const LauncherSystemProfile* row = m->profile;
        const bool filtered = row != nullptr && row->file_pattern_count > 0;
        request_file_picker(m, kPickGameMedia, title, filtered ? row->file_patterns : nullptr,
                            filtered ? row->file_pattern_count : 0, filtered ? row->file_description : nullptr, true);
    }
    // Explains the verdict that fed the state word above; ROM consoles have no such block.
    if (disc_console(m))
        draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
    if (plat == kPlatPs1 && m->rom_chosen) {
        // The last dot starts the extension, and the length of 4 turns the substring test into an
        // exact one. "Track 01.BIN" gives ".BIN" and warns; "dumps.bin/game" gives ".bin/game",
        // which contains ".BIN" but has 10 characters and does not.
        const char* dot = std::strrchr(m->rom_path, '.');
        if (dot != nullptr && (setup_plat_contains_ci(dot, ".BIN") || setup_plat_contains_ci(dot, ".IMG")) &&
            std::strlen(dot) == 4) {
            char warn[256];
            std::snprintf(warn, sizeof warn,
                          "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                          "discs are handled correctly.",
                          dot);
            // Advice only: it changes neither the state word nor whether setup can finish.
            colored_wrapped(theme_color(t.warn), warn);
        }
    }
}

// Offers the prepare job for the selected image. On PlayStation it is worded as generation from
// the disc, elsewhere as an optional conversion. media_page looks at job_busy right after this
// call to learn whether a job started.
void generate_step(LauncherModel* m, const LauncherTheme& t, SetupPlatform plat, int step)
{
    ImGui::Dummy(ImVec2(0, 12));
    const bool ps1 = plat == kPlatPs1;
    ImGui::Text("%d. %s", step, ps1 ? "Generate from disc" : "Convert raw dump (optional)");
    muted_wrapped(t, ps1 ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the "
                           "local SDK, then verifies digests against the game identity. Always point Generate at the "
                           ".cue when one exists."
                         : "If your disc image is a raw dump that this game cannot boot directly, convert it here. "
                           "Output is written next to the game.");
    // The rebuild wording takes precedence over the platform and needs both the flag and a
    // non-null cg_rebuild. With either one absent, the label names just the preparation.
    const char* label = m->cg_build_after_prepare && m->cg_rebuild != nullptr ? "Generate & rebuild\xE2\x80\xA6"
                        : ps1                                                 ? "Prepare disc\xE2\x80\xA6"
                                                                              : "Convert raw dump\xE2\x80\xA6";
    char tip[96];
    std::snprintf(tip, sizeof tip, "Select a verified %s first", media_noun(m));
    // Requires a chosen file with a size but does not look at the disc verdict, so an image judged
    // unusable can still be submitted for conversion.
    if (button_enabled(label, 240, 32, disc_readable(m), tip))
        launcher_model_start_prepare_disc(m, m->rom_path);
}

// Writes the first reason that blocks finishing, tested from missing media through a running job
// and the BIOS to the disc layout. When none applies it returns false and leaves buf untouched, so
// the caller must initialize the buffer.
bool finish_blocked_tip(const LauncherModel* m, char* buf, size_t size)
{
    if (!disc_chosen(m)) {
        std::snprintf(buf, size, "Select a %s first", media_noun(m));
        return true;
    }
    // A later reason stays hidden until the earlier ones are resolved. With a job running and the
    // BIOS not accepted, the tip names the job. The layout check applies to disc consoles with
    // netplay_ok set.
    const char* tip = m->job_busy                                                         ? "Wait for the current job to finish"
                      : m->offers_bios && !m->bios_ok                                     ? "BIOS check required"
                      : m->netplay_ok && disc_console(m) && !launcher_model_netplay_disc_ok(m)
                          ? "Disc mount / track layout not accepted"
                          : nullptr;
    if (tip == nullptr)
        return false;
    launcher_copy_text(buf, size, tip);
    return true;
}

// Returns false when the modal closed this frame.
bool media_page(LauncherModel* m, const LauncherTheme& t, SetupPlatform plat)
{
    const bool confirm_only = launcher_model_setup_media_confirm_only(m);
    intro(m, t, plat, confirm_only);
    // Counts the steps actually drawn, so numbering has no gap: with a BIOS the media step is 2
    // and the generate step 3, without one they are 1 and 2.
    int step = 1;
    if (m->offers_bios) {
        bios_step(m, t, plat);
        ++step;
    }
    media_step(m, t, plat, step++);
    if (!confirm_only && m->cg_can_prepare_disc) {
        generate_step(m, t, plat, step);
        // The button above may have started a job. The wizard closes at once and skips the
        // remaining widgets, and the next frame shows the progress modal instead. The caller still
        // calls EndPopup after this return.
        if (m->job_busy) {
            ImGui::CloseCurrentPopup();
            return false;
        }
    }
    texts(m, t);
    if (m->cg_requires_toolchain) {
        if (ImGui::Button("Back", ImVec2(100, 34))) {
            // Clearing toolchain_ready makes the modal choose the toolchain page on the next
            // frame. Clearing the skip flag lets a declined update be offered again, and old
            // messages are removed so they do not appear on that page.
            m->toolchain_ready = false;
            m->toolchain_update_skipped = false;
            m->status[0] = m->error[0] = '\0';
        }
        ImGui::SameLine();
    }
    // Read after the steps were drawn, so it sees changes that their buttons made to the model in
    // this frame.
    const bool can_finish = launcher_model_can_finish_setup(m);
    if (!m->cg_requires_build) {
        const char* label = confirm_only ? (m->offers_bios ? "Confirm BIOS and disc" : "Confirm disc")
                                         : "Continue to launcher";
        // Starts empty because finish_blocked_tip writes only when it finds a reason. The tip and
        // can_finish are worked out separately; an empty tip is passed as null.
        char tip[128] = "";
        finish_blocked_tip(m, tip, sizeof tip);
        if (button_enabled(label, 220, 34, can_finish, tip[0] != '\0' ? tip : nullptr)) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
            return false;
        }
        // Puts Quit beside the finish button. In the build case there is no such button, so Quit
        // follows Back or starts the row.
        ImGui::SameLine();
    } else if (can_finish && m->exit_code != kExitPlayAfterRebuild) {
        launcher_model_finish_setup(m);
        ImGui::CloseCurrentPopup();
        return false;
    }
    quit_button(m);
    return true;
}

// Shows either the first install or the update offer, with the same widgets below. It is drawn
// until toolchain_ready is set, and comes back when Back on the media page clears that flag.
void toolchain_page(LauncherModel* m, const LauncherTheme& t)
{
    // An update is offered only for an installed toolchain with a newer one available and not
    // skipped. Otherwise the page uses the install wording and has no skip button.
    const bool update = m->toolchain_present && m->toolchain_update_available && !m->toolchain_update_skipped;
    char text[384];
    if (update) {
        ImGui::TextColored(theme_color(t.accent), "Toolchain update");
        std::snprintf(text, sizeof text,
                      "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current install "
                      "for this session, or install from an offline zip.",
                      game_title(m));
    } else {
        ImGui::TextColored(theme_color(t.accent), "Build tools");
        std::snprintf(text, sizeof text,
                      "%s builds game sources on your machine. Install the portable cmake/clang pack (cmake-clang-v1), "
                      "or provide a matching zip for offline setup.",
                      game_title(m));
    }
    muted_wrapped(t, text);
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::TextUnformatted("1. Portable toolchain");
    muted_wrapped(t, "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles "
                     "(no per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a "
                     "release asset from the repo below).");
    if (update || m->toolchain_version[0] != '\0') {
        ImGui::TextColored(theme_color(update ? t.warn : t.ok), "Installed: %s   Latest: %s",
                           m->toolchain_version[0] != '\0' ? m->toolchain_version : "\xE2\x80\x94", "\xE2\x80\x94");
    }
    ImGui::TextColored(theme_color(t.text_dim), "Source / manual download:");
    ImGui::SameLine();
    link(t, "tidewell-toolchains", kToolchainRepoUrl);
    ImGui::Dummy(ImVec2(0, 6));
    // The checkbox edits a local copy, and the model is written only when the user toggles it.
    bool automatic = m->toolchain_auto_download;
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
                        &automatic)) {
        m->toolchain_auto_download = automatic;
        // Returning to automatic download drops the error, which may concern the zip route just
        // left.
        if (automatic)
            m->error[0] = '\0';
    }
    // Reads the model field after the checkbox, so the zip row appears or vanishes in the same
    // frame as the click.
    if (!m->toolchain_auto_download) {
        ImGui::TextUnformatted("Toolchain zip");
        muted_wrapped(t, "Download a cmake-clang-v1-*.zip asset from the toolchain repository's releases, then pick "
                         "it here.");
        link(t, "Open tidewell-toolchains releases", kToolchainReleasesUrl);
        state_word(t, m->toolchain_archive[0] != '\0');
        elided_path(t, m->toolchain_archive, "(none selected)", kZipElide);
        if (ImGui::Button("Browse zip\xE2\x80\xA6##tc", ImVec2(128, 32)))
            request_file_picker(m, kPickToolchainArchive, "Select cmake-clang-v1 toolchain zip", kZipPatterns, 1,
                                "Toolchain zip archives", true);
    }
    texts(m, t);
    // The model decides whether the inputs suffice; the tip names the two ways to satisfy it.
    if (button_enabled(update ? "Update##tc_next" : "Next##tc_next", 140, 34,
                       launcher_model_can_advance_toolchain(m) != 0,
                       "Enable automatic download or select a toolchain zip")) {
        launcher_model_start_ensure_toolchain(m);
        // A request does not guarantee a running job. If none started, the page stays open, and
        // texts can show a message from the model on the next frame.
        if (m->job_busy) {
            ImGui::CloseCurrentPopup();
            return;
        }
    }
    if (update) {
        ImGui::SameLine();
        if (button_enabled("Skip for now##tc_skip", 140, 34, true, nullptr,
                           "Keep the installed toolchain for this session."))
            launcher_model_skip_toolchain_update(m);
    }
    ImGui::SameLine();
    quit_button(m);
}

}  // namespace

// Searches for word at each position of text, folding ASCII letters only, so the result does not
// depend on the locale and other bytes must match exactly. A null argument or empty text gives
// false; an empty word matches any non-empty text.
bool setup_plat_contains_ci(const char* text, const char* word)
{
    if (text == nullptr || word == nullptr || text[0] == '\0')
        return false;
    const auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    const size_t n = std::strlen(word);
    for (const char* p = text; *p != '\0'; ++p) {
        size_t i = 0;
        // The terminator test stops the comparison at the end of text. For "PS" and "PS1" it stops
        // with i at 2, short of n = 3, so there is no match and no read past the end.
        while (i < n && p[i] != '\0' && up(p[i]) == up(word[i]))
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

// Per-frame entry point. It draws one of two modals: progress while a job runs, otherwise the
// wizard with the file browser, toolchain page or media page inside it. A running job keeps it
// active even when setup_open is false.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& t)
{
    if (!m->codegen_available || !(m->setup_open || m->job_busy))
        return;
    // Polled before job_busy is tested, so a job state changed by the poll selects the right modal
    // in this same frame.
    launcher_model_poll_prepare_disc(m);
    if (m->job_busy) {
        draw_setup_progress_modal(m, t);
        return;
    }
    // ImGui identifies the popup by this string, so the open test, OpenPopup and BeginPopupModal
    // must share it.
    constexpr const char* kTitle = "First-run setup";
    if (!ImGui::IsPopupOpen(kTitle))
        ImGui::OpenPopup(kTitle);
    // An embedded picker takes over the content of this modal and widens it. A picker that is open
    // but not embedded leaves the wizard page as it is.
    const bool browser = g_rom_picker.open && g_rom_picker.embedded;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 centres the window itself, and setting it each frame keeps it centred when
    // the content or the viewport changes size.
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(browser ? kWizardWidthBrowser : kWizardWidth, 0), ImGuiCond_Always);
    // Limits the height to a share of the viewport: at 1000 units high, the modal stops at 920.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kWizardMinWidth, 0),
                                        ImVec2(kWizardWidthBrowser, vp->Size.y * kWizardMaxHeight));
    // EndPopup may be called only when BeginPopupModal returned true, hence the return here
    // without it.
    if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove))
        return;
    if (browser)
        draw_builtin_rom_picker_contents(m, t, false);
    else if (m->cg_requires_toolchain && !m->toolchain_ready)
        toolchain_page(m, t);
    else
        media_page(m, t, platform_of(m));
    ImGui::EndPopup();
}

// Draws the modal for a running job. It has no buttons and no close box, so it goes away through
// job_busy and not through the user.
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& t)
{
    constexpr const char* kTitle = "Setup progress";
    if (m->job_busy && !ImGui::IsPopupOpen(kTitle))
        ImGui::OpenPopup(kTitle);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(kProgressWidth, 0), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(kTitle, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // ImGui keeps a popup open until it is closed, so a draw after the job has ended closes it
    // here. EndPopup is still due because the begin call succeeded.
    if (!m->job_busy) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::TextColored(theme_color(t.accent), "%s", m->job_title[0] != '\0' ? m->job_title : "Setup");
    char wait[256];
    std::snprintf(wait, sizeof wait, "Please wait \xE2\x80\x94 %s is working. Do not close this window.",
                  game_title(m));
    muted_wrapped(t, wait);
    ImGui::Dummy(ImVec2(0, 14));
    const char* status = m->job_text;
    if (status[0] == '\0')
        ImGui::TextColored(theme_color(t.accent), "Working\xE2\x80\xA6");
    else
        colored_wrapped(theme_color(std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
                                            std::strstr(status, "DO NOT")
                                        ? t.warn
                                        : t.accent),
                        status);
    ImGui::Dummy(ImVec2(0, 8));
    // A negative job_progress means no measured progress, and job_phase drives the bar instead; 0
    // counts as a real value. The empty overlay string suppresses ImGui's default percentage text.
    ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : m->job_phase, ImVec2(-1, 14), "");
    if (m->error[0] != '\0') {
        ImGui::Dummy(ImVec2(0, 8));
        colored_wrapped(theme_color(t.warn), m->error);
    }
    ImGui::EndPopup();
}
