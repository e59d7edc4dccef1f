// Finding the BIOS image of a run: the given or remembered file, the program's own image, or a prompt.
#include "app/bios_resolve.h"

#include <array>

#include "app/bios_identify.h"
#include "app/file_prompt.h"
#include "app/shell_messages.h"
#include "config/project_root.h"
#include "platform/log.h"

namespace fs = std::filesystem;

bool s_openbios_allowed = true;
std::string s_bundled_bios_rel = "bios/openbios.bin";
std::string s_picker_game_name = "Corvane";

namespace {

// 512 KiB in bytes; used with the reference CRC when the registry has no entries.
constexpr uint64_t kRetailImageSize = 524288;
// Holds the path the player picked, written by the prompt and read back on later runs.
constexpr const char* kBiosSidecar = "bios.cfg";

// Tried in this order below each folder; the empty string stands for the folder itself.
constexpr std::array<const char*, 6> kRetailFolders = {"bios", "", "system", "firmware", "corvane/bios",
                                                       "corvane-v4/bios"};
// The spellings matter where file names are case-sensitive. With six folders and six names, up to
// 36 candidates are tested for each folder above the program.
constexpr std::array<const char*, 6> kRetailNames = {"SCPH1001.BIN",  "scph1001.bin", "SCPH-1001.BIN",
                                                     "scph-1001.bin", "SCPH1001.bin", "scph1001.BIN"};

bool path_exists(const fs::path& path)
{
    // The error_code form turns a failed query into "not there" instead of an exception.
    std::error_code ec;
    return fs::exists(path, ec);
}

fs::path absolute_or_same(const fs::path& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute;
}

fs::path canonical_or_absolute(const fs::path& path)
{
    std::error_code ec;
    // canonical needs an existing path and resolves links; when it fails, the merely absolute path
    // is used.
    const fs::path canonical = fs::canonical(path, ec);
    return ec ? absolute_or_same(path) : canonical;
}

bool same_file(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    // Compares the files themselves, not their spelling, so a relative path and a link to one file
    // count as the same. A failed comparison counts as different.
    return fs::equivalent(a, b, ec);
}

bool is_retail_entry(const fs::path& path)
{
    const PsxBiosBackend* entry = bios_backend_for_file(path, nullptr, nullptr);
    // A bundled image is registered too, but does not count as retail.
    return entry && !entry->image->bundled;
}

bool recognised_retail_image(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    // Registry entries decide when there are any; the fixed size and CRC serve only a build
    // without them.
    if (psx_bios_registry_count > 0)
        return is_retail_entry(path);
    uint32_t crc = 0;
    uint64_t size = 0;
    // With no entries the result is null anyway, and the call is made for its outputs. A file that
    // cannot be read leaves a zero that fails the comparison below.
    bios_backend_for_file(path, &crc, &size);
    return size == kRetailImageSize && crc == kRetailReferenceCrc32;
}

// The program's own image, activated; empty after the "Bundled BIOS Missing" warning.
fs::path own_image(const fs::path& exe_dir)
{
    const PsxBiosBackend* own = psx_bios_bundled();
    const fs::path path = resolve_bios_path(s_bundled_bios_rel, exe_dir);
    // The file must match the bundled entry itself; another registered image at this path is
    // refused. Activation comes last, so a file that fails the earlier tests never changes the
    // active backend.
    if (own && !path.empty() && path_exists(path) && bios_backend_for_file(path, nullptr, nullptr) == own &&
        psx_bios_activate(own))
        return path;
    const std::string name = own && own->image->image_id ? own->image->image_id : "";
    launcher_warning("Bundled BIOS Missing",
                     "This build ships its own BIOS (" + name +
                         "), but the bundled image is missing or does not match.\n\nExpected next to the executable:\n" +
                         (s_bundled_bios_rel.empty() ? std::string("(default path)") : s_bundled_bios_rel) +
                         "\n\nReinstall or rebuild.");
    return {};
}

fs::path prompt_for_bios(const RuntimeFolders& folders)
{
    const std::string accepted = bios_accepted_images();
    const std::string& name = s_picker_game_name;
    launcher_info((name + " \u2014 PlayStation BIOS needed").c_str(),
                  name + " requires a PlayStation BIOS.\n\nStep 1 of 2 \u2014 PlayStation BIOS\n\n"
                         "In the next window, select your PlayStation BIOS dump. This build requires the exact image it "
                         "was compiled from: " +
                      accepted +
                      ". Usually named SCPH1001.BIN and exactly 512 KB. Dump from your own console or otherwise "
                      "legally obtain it.\n\n(This is NOT the game disc \u2014 that is asked for next.)");
    const std::string title = name + " \u2014 Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
    const FileFilterList filters = {{"PlayStation BIOS (*.bin)", "*.bin"}, {"All Files (*.*)", "*.*"}};
    // Repeats after a rejected file, which validate_bios_for_launch has already explained to the
    // player, and ends empty when the picker yields no file.
    for (;;) {
        fs::path chosen;
        if (!pick_runtime_file(title, filters, &chosen, "--bios"))
            return {};
        if (validate_bios_for_launch(chosen)) {
            // Saved only after validation, so a rejected choice is not remembered for the next
            // run.
            write_cached_path(folders, kBiosSidecar, chosen);
            return chosen;
        }
    }
}

}  // namespace

fs::path resolve_bios_path(const std::string& text, const fs::path& exe_dir)
{
    if (text.empty())
        return {};
    const fs::path path(text);
    if (path_exists(path))
        return absolute_or_same(path);
    // resolve_bios_rom hands back its argument when it finds nothing, so a different path means a
    // sibling was found.
    const fs::path sibling = CorvaneV4::resolve_bios_rom(path);
    if (sibling != path)
        return absolute_or_same(sibling);
    // The searches below join the text to other folders, which makes sense only for a relative
    // path.
    if (path.has_root_name() || path.has_root_directory())
        return path;
    // find_upward gives the folder that holds the path, not the path itself, hence the join. An
    // exact name anywhere above the program is preferred to a same-model file.
    if (const fs::path found = find_upward(exe_dir, path); !found.empty())
        return found / path;
    // Second pass, by model: for "bios/scph-1001.bin", a file "bios/dump-1001.rom" below one of
    // these folders matches through the token "1001". An unchanged candidate means no sibling
    // there.
    for (const fs::path& folder : CorvaneV4::trusted_folders_upward(absolute_or_same(exe_dir))) {
        const fs::path candidate = CorvaneV4::resolve_bios_rom(folder / path);
        if (candidate != folder / path && path_exists(candidate))
            return candidate;
    }
    if (const fs::path found = find_upward(exe_dir, fs::path("corvane-v4") / path); !found.empty())
        return found / "corvane-v4" / path;
    return path;
}

fs::path discover_retail_bios_near(const fs::path& exe_dir)
{
    // The folder loop is outermost: every subfolder and spelling is tried in one folder before the
    // next, and the first recognised image ends the search.
    for (const fs::path& folder : CorvaneV4::trusted_folders_upward(absolute_or_same(exe_dir)))
        for (const char* sub : kRetailFolders)
            for (const char* name : kRetailNames) {
                const fs::path candidate = (sub[0] ? folder / sub : folder) / name;
                if (recognised_retail_image(candidate))
                    return canonical_or_absolute(candidate);
            }
    return {};
}

fs::path resolve_bios_for_runtime(const std::string& text, const RuntimeFolders& folders, bool given)
{
    const PsxBiosBackend* own = psx_bios_bundled();
    // The bundled image may be used only if the build has one and the setting has not forbidden
    // it.
    const bool use_own = own && s_openbios_allowed;
    // With nothing for the player to choose, the bundled image is the only possible answer. A
    // given text is then resolved just to warn when it names a different file.
    if (!psx_bios_has_selectable() && use_own) {
        const fs::path path = own_image(folders.exe_dir);
        if (given && !text.empty() && !path.empty() && !same_file(resolve_bios_path(text, folders.exe_dir), path))
            platform::log_warning("--bios %s ignored: this build boots only its bundled BIOS, %s", text.c_str(),
                                  path.c_str());
        return path;
    }

    fs::path candidate;
    // Text that was not explicitly given is ignored here, and the remembered file takes its place.
    // A remembered path that no longer exists is dropped.
    if (given && !text.empty()) {
        candidate = resolve_bios_path(text, folders.exe_dir);
    } else {
        const std::string remembered = read_cached_path(folders, kBiosSidecar);
        if (!remembered.empty() && path_exists(remembered))
            candidate = remembered;
    }
    // A candidate that does not exist is treated like none at all: control goes on to the bundled
    // image or the prompt.
    if (!candidate.empty() && path_exists(candidate)) {
        // A file that exists but fails does not lead to the prompt; the run uses the bundled image
        // when allowed and otherwise ends up without one.
        if (validate_bios_for_launch(candidate))
            return candidate;
        return own && s_openbios_allowed ? own_image(folders.exe_dir) : fs::path{};
    }
    if (use_own)
        return own_image(folders.exe_dir);
    // With an empty registry no file could pass validation, so the prompt would reject every
    // choice; the player gets directions instead.
    if (psx_bios_registry_count == 0) {
        launcher_warning("Setup host \u2014 finish Generate & rebuild",
                         "This executable is the first-run setup host (no game/BIOS code linked).\n\n"
                         "Use Generate & rebuild in the launcher. After that succeeds, open this same shortcut again "
                         "\u2014 it starts the game from build-release/ (where bios/, mods/, and settings live).\n\n"
                         "Or run build-release/<game>.exe directly.");
        return {};
    }
    return prompt_for_bios(folders);
}

bool resolve_match_session_bios_path(const std::string& session_choice, const fs::path& current,
                                     const std::string& text, const RuntimeFolders& folders, fs::path* out)
{
    // An empty or unknown choice returns false and leaves out untouched.
    if (!out || session_choice.empty())
        return false;
    if (session_choice == "openbios") {
        out->clear();
        return true;
    }
    if (session_choice != "scph1001")
        return false;
    // In order of preference: the image in use, the configured text, the remembered file, then the
    // search near the program. The whole array is built first, so that search runs even when an
    // earlier candidate fits.
    const fs::path candidates[] = {current, text.empty() ? fs::path{} : resolve_bios_path(text, folders.exe_dir),
                                   fs::path(read_cached_path(folders, kBiosSidecar)),
                                   discover_retail_bios_near(folders.exe_dir)};
    out->clear();
    // Takes the first registered retail image without activating it; that is left to the caller.
    for (const fs::path& candidate : candidates)
        if (!candidate.empty() && path_exists(candidate) && is_retail_entry(candidate)) {
            *out = candidate;
            break;
        }
    // The choice was understood even when no image was found, which the caller sees from an empty
    // out.
    return true;
}
