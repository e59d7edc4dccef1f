/*
 * Builds a patched copy of the source ROM in the host's cache folder and keeps the patch settings
 * in step with the player's choice. Choosing, clearing or switching the patch drops the previous
 * prepared path and hash, so preparation must run again before they are filled. Preparation is a
 * chain of gates: each failure puts its reason in the patch message and returns 0. The prepared
 * fields are written last, once the cache file is on disk.
 */
#include "launcher/model/launcher_model_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/keelui_hash.h"
#include "launcher/model/launcher_model_media.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/rom_patch.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"

namespace {

constexpr const char* kMsgUnverified = "The source ROM must verify before applying a patch.";
constexpr const char* kMsgNoPatch = "Patch file or cache directory is unavailable.";
constexpr const char* kMsgUnreadable = "Could not read the source ROM or patch file.";
constexpr const char* kMsgRejected = "Patch rejected: wrong source, invalid data, or checksum failure.";
constexpr const char* kMsgOtherRelease = "This executable was built for a different patch release.";
constexpr const char* kMsgTooLong = "The patched-ROM cache path is too long.";
constexpr const char* kMsgWriteFailed = "Could not write the patched-ROM cache.";
constexpr const char* kMsgPrepared = "Patch prepared and checksum-verified.";
constexpr const char* kMsgSelectFirst = "Select a patch file first.";
constexpr const char* kDefaultExtension = ".rom";
constexpr size_t kExtensionLimit = 13;  // an extension, dot included, must be shorter to be kept
constexpr size_t kCachePathLimit = 512;


// Path and hash are emptied together, so one never describes a file the other no longer names.
void forget_prepared(LauncherModel* m)
{
    m->patched_rom_path[0] = '\0';
    m->patched_rom_sha1[0] = '\0';
}

// The source's extension (from its last "." after the last separator) when it is short, else ".rom".
std::string cache_extension(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* name = slash > backslash ? slash + 1 : backslash != nullptr ? backslash + 1 : path;
    // The search starts after the last separator, so a dot in a folder name does not count:
    // "games.v2/title" gives ".rom".
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && std::strlen(dot) < kExtensionLimit ? std::string(dot) : std::string(kDefaultExtension);
}

// The 20 digest bytes become 40 hex digits, and the buffer has one more byte for the terminator.
std::string sha1_text(const std::vector<uint8_t>& bytes)
{
    uint8_t digest[20];
    char hex[41];
    keelui_sha1_compute(bytes.data(), bytes.size(), digest);
    keelui_sha1_hex(digest, hex);
    return hex;
}

// Returns 0 so that a failing gate can report and leave in one statement.
int32_t blocked(LauncherModel* m, const char* message)
{
    launcher_copy_text(m->rom_patch_message, sizeof m->rom_patch_message, message);
    return 0;
}

}  // namespace

// A null or empty path switches the patch off; any other path switches it on at once.
void launcher_model_set_rom_patch(LauncherModel* m, const char* path)
{
    if (m == nullptr || !m->offers_rom_patches)
        return;
    launcher_copy_text(m->settings.rom_patch_path, sizeof m->settings.rom_patch_path, path);
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] != '\0' ? 1 : 0;
    forget_prepared(m);
    m->rom_patch_message[0] = '\0';
}

// Works even when the row offers no patches, so leftover settings can still be removed.
void launcher_model_clear_rom_patch(LauncherModel* m)
{
    if (m == nullptr)
        return;
    KeelLauncherCSettings& s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_cache[0] = s.rom_patch_cache_key[0] = s.rom_patch_crc[0] = '\0';
    forget_prepared(m);
    m->rom_patch_message[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel* m)
{
    if (m == nullptr || !m->offers_rom_patches)
        return;
    // Without a file the setting is forced off instead of flipped, and the player is told why.
    if (m->settings.rom_patch_path[0] == '\0') {
        m->settings.rom_patch_enabled = 0;
        launcher_copy_text(m->rom_patch_message, sizeof m->rom_patch_message, kMsgSelectFirst);
        return;
    }
    m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
    forget_prepared(m);
}

int32_t launcher_model_prepare_rom_patch(LauncherModel* m)
{
    if (m == nullptr)
        return 1;
    KeelLauncherCSettings& s = m->settings;
    // With the patch off the plain ROM is what gets played, so the key and checksum of an earlier
    // patch are emptied and the call succeeds.
    if (!m->offers_rom_patches || !s.rom_patch_enabled) {
        forget_prepared(m);
        s.rom_patch_cache_key[0] = s.rom_patch_crc[0] = '\0';
        launcher_copy_text(s.rom_patch_cache, sizeof s.rom_patch_cache, m->rom_path);
        return 1;
    }
    if (!launcher_model_rom_verified(m) || m->rom_sha1_text[0] == '\0')
        return blocked(m, kMsgUnverified);
    if (launcher_text_empty(s.rom_patch_path) || launcher_text_empty(m->patch_cache_dir))
        return blocked(m, kMsgNoPatch);
    std::vector<uint8_t> rom, patch;
    if (!platform::read_whole_file(m->rom_path, &rom) || !platform::read_whole_file(s.rom_patch_path, &patch))
        return blocked(m, kMsgUnreadable);
    uint8_t* out = nullptr;
    size_t out_len = 0;
    // The output buffer is allocated by the call and is the caller's to release with std::free.
    if (!rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out, &out_len))
        return blocked(m, kMsgRejected);
    // Copied into a vector and freed at once, so the early returns below have no buffer to
    // release.
    std::vector<uint8_t> patched(out, out + out_len);
    std::free(out);

    // The patch's hash goes into the cache file name; the result's hash is compared with the
    // release the host expects, as exact text, so letter case counts.
    const std::string patch_sha1 = sha1_text(patch), patched_sha1 = sha1_text(patched);
    if (!launcher_text_empty(m->patch_expected_sha1) && patched_sha1 != m->patch_expected_sha1)
        return blocked(m, kMsgOtherRelease);
    std::snprintf(s.rom_patch_crc, sizeof s.rom_patch_crc, "%08x", keelui_crc32_compute(patched.data(), patched.size()));

    const std::string folder = m->patch_cache_dir;
    // back() needs a non-empty string, which the patch_cache_dir check above guarantees.
    const bool has_separator = folder.back() == '/' || folder.back() == '\\';
    // The name joins the source's hash and the patch's hash, so another ROM or another patch gets
    // its own file. With folder "cache" and a ".z64" source it reads "cache/", ROM hash, "-",
    // patch hash, ".z64".
    const std::string cache = folder + (has_separator ? "" : "/") + m->rom_sha1_text + "-" + patch_sha1 +
                              cache_extension(m->rom_path);
    // The longest accepted path has 511 characters, which leaves one byte of 512 for a terminator.
    if (cache.size() >= kCachePathLimit)
        return blocked(m, kMsgTooLong);
    // Rebuilt on every preparation, through a temporary file, so a failed write leaves the old cache.
    std::string error;
    if (!platform::write_file_atomic(cache, patched.data(), patched.size(), &error))
        return blocked(m, kMsgWriteFailed);

    launcher_copy_text(m->patched_rom_path, sizeof m->patched_rom_path, cache.c_str());
    launcher_copy_text(m->patched_rom_sha1, sizeof m->patched_rom_sha1, patched_sha1.c_str());
    launcher_copy_text(s.rom_patch_cache_key, sizeof s.rom_patch_cache_key, patched_sha1.c_str());
    launcher_copy_text(s.rom_patch_cache, sizeof s.rom_patch_cache, m->rom_path);
    launcher_copy_text(m->rom_patch_message, sizeof m->rom_patch_message, kMsgPrepared);
    return 1;
}
