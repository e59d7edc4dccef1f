// The one-time move of slot files that older builds kept in the root into the folder of the BIOS
// they were saved with; a marker file in the root records that it ran.
#include "runtime/savestate/savestate_migrate.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/savestate_folder.h"

namespace {

constexpr size_t kPeekBytes = 12;
constexpr size_t kMaxHexDigits = 8;
constexpr size_t kSlotDigits = 2;
constexpr const char* kOpenBiosFolder = kSavestateBiosFolders[0];
constexpr const char* kRetailFolder = kSavestateBiosFolders[1];

// "state_", one to eight hex digits, "_slot", two decimal digits, ".pst".
bool legacy_name(const std::string& name)
{
    const std::string prefix = "state_", middle = "_slot", suffix = ".pst";
    // The shortest valid name has 6 + 1 + 5 + 2 + 4 = 18 characters; anything shorter is refused
    // before the parts are examined.
    if (name.size() < prefix.size() + 1 + middle.size() + kSlotDigits + suffix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    size_t i = prefix.size();
    size_t hex = 0;
    // The underscore of "_slot" is not a hex digit, so the run ends exactly where the middle part
    // must begin.
    while (i < name.size() && std::isxdigit(static_cast<unsigned char>(name[i]))) {
        i++;
        hex++;
    }
    if (hex == 0 || hex > kMaxHexDigits || name.compare(i, middle.size(), middle) != 0)
        return false;
    i += middle.size();
    for (size_t d = 0; d < kSlotDigits; d++, i++)
        if (i >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    // The exact length matters: "state_1A2B_slot03.pst" passes, but the same name with more text
    // after ".pst" does not.
    return name.size() == i + suffix.size() && name.compare(i, suffix.size(), suffix) == 0;
}

// Decides from the first 12 bytes: magic, version and BIOS word sum, four bytes each. A file that
// cannot be opened, is too short or does not match goes to the retail folder, as does every file
// when openbios_wordsum is 0.
const char* owner_folder(const std::filesystem::path& file, uint32_t openbios_wordsum)
{
    uint8_t head[kPeekBytes];
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr)
        return kRetailFolder;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    const bool openbios = n == sizeof head && platform::le_get_u32(head) == kBootStateMagic &&
                          platform::le_get_u32(head + 4) == kBootStateVersion && openbios_wordsum != 0 &&
                          platform::le_get_u32(head + 8) == openbios_wordsum;
    return openbios ? kOpenBiosFolder : kRetailFolder;
}

void write_marker(const std::filesystem::path& marker, int moved, int skipped)
{
    char text[128];
    std::snprintf(text, sizeof text, "corvane-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    std::string error;
    // The result is ignored: if the marker cannot be written, the next call scans the root again,
    // and files already moved are no longer there to be found.
    platform::write_file_atomic(marker, std::string_view(text), &error);
}

}  // namespace

void savestate_migrate_legacy(const char* root, uint32_t openbios_wordsum)
{
    if (root == nullptr || root[0] == '\0')
        return;
    const std::filesystem::path base(root);
    const std::filesystem::path marker = base / ".pst_bios_isolated";
    std::error_code ec;
    if (std::filesystem::exists(marker, ec))
        return;
    savestate_make_folder(root);
    int moved = 0, skipped = 0;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        std::error_code type_ec;
        // The scan does not descend into folders, so files already sorted into a BIOS folder are
        // left alone.
        if (entry.is_directory(type_ec) || !legacy_name(name))
            continue;
        const std::filesystem::path folder = base / owner_folder(entry.path(), openbios_wordsum);
        std::filesystem::create_directories(folder, type_ec);
        const std::filesystem::path target = folder / name;
        std::error_code move_ec;
        // A file already in the BIOS folder wins. The check is needed because a POSIX rename would
        // silently replace it; the older file stays in the root and counts as skipped.
        if (!std::filesystem::exists(target, move_ec)) {
            std::filesystem::rename(entry.path(), target, move_ec);
            if (!move_ec) {
                moved++;
                continue;
            }
        }
        skipped++;
    }
    // Written after the loop, and even if nothing was moved, so a run that is interrupted starts
    // again next time while a finished one is not repeated.
    write_marker(marker, moved, skipped);
    if (moved + skipped > 0) {
        std::printf("corvane: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n", moved, skipped, root);
        std::fflush(stdout);
    }
}
