/*
 * Finds a usable disc image by trying its sources in a fixed order and stopping at the first that
 * passes. resolve_disc_for_runtime normalizes each candidate and gives it to the supplied
 * validator; validate_disc_for_launch fits that role, identifying the image, letting disc_verdict
 * judge the findings and showing any warning. When the stored candidates fail, prompt_for_disc
 * asks the player, and the accepted pick is written to the sidecar file that a later resolution
 * reads.
 */
#include "app/disc_resolve.h"

#include "app/bios_resolve.h"
#include "app/disc_paths.h"
#include "app/file_prompt.h"
#include "app/shell_messages.h"
#include "app/shell_text.h"
#include "runtime/disc/disc_identity.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDiscSidecar = "disc.cfg";


bool path_exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// Explains what is needed once, then reopens the dialog after each rejected image. The way out
// without a disc is a failed pick, so a cancel, a headless run or a missing dialog gives an empty
// path.
fs::path prompt_for_disc(const std::string& expected, const RuntimeFolders& folders, const DiscValidator& validate)
{
    const std::string& name = s_picker_game_name;
    const std::string serial = expected.empty() ? "" : " (" + expected + ")";
    launcher_info((name + " \u2014 game disc image needed").c_str(),
                  "Step 2 of 2 \u2014 game disc image\n\nIn the next window, select your " + name + serial +
                      " disc image ripped from your own disc.\n\nAccepted formats: .cue (preferred, with its .bin next "
                      "to it), .bin, .img, .iso, .car (Steam), or .chd.\n\n(This is NOT the BIOS \u2014 the BIOS was "
                      "already chosen.)");
    const std::string title =
        name + " \u2014 Step 2 of 2: select " + name + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    const FileFilterList filters = {
        {"PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)", "*.cue;*.bin;*.img;*.iso;*.car;*.chd"},
        {"All Files (*.*)", "*.*"}};
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(title, filters, &picked, "--disc"))
            return {};
        const fs::path disc = normalize_disc_path_for_launch(picked);
        if (validate(disc, expected)) {
            // Written only after the check has passed, so a rejected pick does not replace the
            // remembered disc.
            write_cached_path(folders, kDiscSidecar, disc);
            return disc;
        }
    }
}

}  // namespace

DiscVerdict disc_verdict(const DiscCheck& check, const fs::path& path, const std::string& expected)
{
    const bool found = check.expected_id_found || expected.empty();
    std::string message = check.message;
    // A cut-short image's length sentence does not explain a missing id: both are said.
    if (check.opened && check.iso9660 && !found && (message.empty() || check.cut_short))
        message = (message.empty() ? "" : message + " ") +
                  "The disc header is readable, but it does not contain the expected game ID " + ascii_upper(expected) +
                  " in the early disc metadata.";
    // Tested before the unopened case, so an image that is both damaged and unopened is reported
    // as damaged.
    if (check.damaged)
        return {false, "Disc Image Damaged", message + "\n\nSelected path:\n" + path.string()};
    if (!check.opened)
        return {false, "Disc Image Not Found", message + "\n\nSelected path:\n" + path.string()};
    if (!check.iso9660 || !found || check.cut_short)
        return {true, "Disc Image Warning",
                message + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway."};
    return {true, nullptr, {}};
}

bool validate_disc_for_launch(const fs::path& path, const std::string& expected)
{
    const CorvaneV4::DiscIdentity identity = CorvaneV4::identify_disc(path, expected, 0, false, false, nullptr);
    // The values are matched to DiscCheck by position, so a change to its field order must be
    // repeated here. An image counts as cut short when its volume claims more sectors than the
    // file holds, say 300000 against 299000.
    const DiscVerdict verdict = disc_verdict({identity.image_opened, identity.iso9660, identity.serial_match,
                                              identity.message, identity.volume_sectors > identity.image_sectors,
                                              identity.image_damaged},
                                             path, expected);
    if (verdict.caption)
        launcher_warning(verdict.caption, verdict.text);
    return verdict.usable;
}

fs::path resolve_disc_for_runtime(const fs::path& chosen, const char* given, const std::string& expected,
                                  const RuntimeFolders& folders, const DiscValidator& validate)
{
    // A disc named on the command line ends the search either way: if it fails, the result is
    // empty and no other source is tried. An empty argument counts as absent. The validator runs
    // even when the file is missing, so it can report that.
    if (given && given[0] != '\0') {
        const fs::path disc = normalize_disc_path_for_launch(given);
        return validate(disc, expected) ? disc : fs::path{};
    }
    if (!chosen.empty()) {
        fs::path candidate = chosen;
        // If the lookup finds nothing, the path stays relative and normalizing resolves it against
        // the current folder.
        if (candidate.is_relative())
            if (const fs::path found = resolve_existing_runtime_path(candidate.string(), folders.exe_dir); !found.empty())
                candidate = found;
        const fs::path disc = normalize_disc_path_for_launch(candidate);
        // The existence test comes first so that a disc that has since moved is passed over
        // without the validator's message.
        if (path_exists(disc) && validate(disc, expected))
            return disc;
    }
    if (const std::string remembered = read_cached_path(folders, kDiscSidecar); !remembered.empty()) {
        const fs::path disc = normalize_disc_path_for_launch(remembered);
        if (path_exists(disc) && validate(disc, expected))
            return disc;
    }
    return prompt_for_disc(expected, folders, validate);
}
