/*
 * Collects what is known about the chosen disc or ROM and the BIOS as flags on the launcher model,
 * and answers the gate questions from those flags. Choosing media drops the old results, then runs
 * the host's disc check or hashes the ROM here. A BIOS choice goes through the host's check and is
 * either stored, refused, or parked until the player confirms it. The gates open no files, so
 * their answers are as fresh as the last choice or status refresh. A BIOS path stored without a
 * question also goes out to the sidecar files, together with the disc path.
 */
#include "launcher/model/launcher_model_media.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/keelui_hash.h"
#include "launcher/model/launcher_model_record.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"

namespace fs = std::filesystem;

namespace {

// Doubles as a state marker: has_no_size compares the size text with it, so a chosen file that is
// empty or cannot be opened keeps PLAY blocked.
constexpr const char* kNoSize = "--";
constexpr const char* kNoRom = "(none)";
constexpr const char* kPlaceholderSerial = "SLUS-00000";
constexpr const char* kPlaceholderRegion = "NTSC-U";
constexpr const char* kMsgBiosNotFound = "BIOS file not found.";
constexpr const char* kMsgOpenBios = "Using OpenBIOS.";
constexpr const char* kMsgBiosFailed = "BIOS verification failed.";
constexpr const char* kMsgNotBuiltIn =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";
constexpr double kBytesPerMb = 1048576.0;
// One Mbit is 1048576 bits, which is 131072 bytes.
constexpr long kBytesPerMbit = 131072;
constexpr long kCopierHeaderModulo = 1024;
constexpr long kCopierHeader = 512;
constexpr size_t kNesHeader = 16;
// Leaves room for the longest accepted folder: 1023 characters, a slash and "disc.cfg" make 1032,
// so the folder limit below is the one that decides for the three setup files.
constexpr size_t kSidecarPathLimit = 1100;
constexpr size_t kFolderLimit = 1024;
constexpr size_t kSha1HexDigits = 40;


bool has_no_size(const LauncherModel* m) { return std::strcmp(m->rom_size_text, kNoSize) == 0; }

// A warning is enough to play and to finish the setup; launcher_model_netplay_disc_ok is stricter
// and wants kDiscOk.
bool disc_usable(int32_t verdict) { return verdict == kDiscOk || verdict == kDiscWarning; }

// The file's length, or -1 when it cannot be opened.
long file_length(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return -1;
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f);
    std::fclose(f);
    return length;
}

// Only the first argument is checked for null and length, as it comes from the list of expected
// hashes; an entry that is not 40 characters long simply never matches. The second is the text
// computed here.
bool same_hex_ci(const char* a, const char* b)
{
    if (a == nullptr || std::strlen(a) != kSha1HexDigits)
        return false;
    return lps_streq_ci(a, b);
}

// ROM rows hash the image without a copier header or an iNES header.
void check_rom_hashes(LauncherModel* m)
{
    // An unreadable file returns early and leaves the flags as launcher_model_set_rom reset them,
    // so each configured check counts as failed.
    std::vector<uint8_t> bytes;
    if (!platform::read_whole_file(m->rom_path, &bytes))
        return;
    size_t skip = 0;
    // Copier headers are found by size alone: 524800 bytes is 512 * 1024 + 512, so the first 512
    // bytes are skipped. An iNES file of 40976 bytes leaves a remainder of 16 and falls through to
    // the signature test.
    if (long(bytes.size()) % kCopierHeaderModulo == kCopierHeader)
        skip = kCopierHeader;
    else if (bytes.size() >= kNesHeader && std::memcmp(bytes.data(), "NES\x1A", 4) == 0)
        skip = kNesHeader;
    const uint8_t* data = bytes.data() + skip;
    const size_t size = bytes.size() - skip;
    m->crc_ok = m->rom_crc32_check && keelui_crc32_compute(data, size) == m->rom_crc32;
    if (m->rom_sha256_count > 0) {
        uint8_t digest[32];
        keelui_sha256_compute(data, size, digest);
        // Any one of the listed hashes is enough. The loop stops at the first match, so a later
        // entry cannot turn the flag back to false.
        for (uint64_t i = 0; i < m->rom_sha256_count && !m->sha256_ok; ++i)
            m->sha256_ok = std::memcmp(digest, m->rom_sha256[i], sizeof digest) == 0;
    }
    uint8_t sha1[20];
    keelui_sha1_compute(data, size, sha1);
    keelui_sha1_hex(sha1, m->rom_sha1_text);
    for (uint64_t i = 0; i < m->rom_sha1_count && !m->sha1_ok; ++i)
        m->sha1_ok = same_hex_ci(m->rom_sha1[i], m->rom_sha1_text);
}

void clear_disc_verdict(LauncherModel* m)
{
    m->disc_serial[0] = m->disc_region[0] = m->disc_fingerprint[0] = m->disc_detail[0] = '\0';
    m->disc_identified = false;
    m->disc_verdict = kDiscUnknown;
    m->disc_track_count = 0;
    m->disc_fingerprint_ok = 0;
}

void check_disc(LauncherModel* m)
{
    // Cleared before anything else, so that taking the disc away or a check that gives no result
    // leaves nothing of the previous disc behind.
    clear_disc_verdict(m);
    if (!m->rom_chosen)
        return;
    KeelLauncherCDiscVerify r{};
    // The return value only says whether the check ran; whether the disc is good is in r.verdict.
    // A disc that was judged bad therefore still takes this branch and keeps its detail text.
    if (m->disc_verify && m->disc_verify(m->rom_path, &r) != 0) {
        launcher_copy_text(m->disc_serial, sizeof m->disc_serial, r.serial);
        launcher_copy_text(m->disc_region, sizeof m->disc_region, r.region);
        m->disc_identified = r.identified != 0;
        m->disc_verdict = r.verdict;
        m->disc_track_count = r.track_count;
        m->disc_fingerprint_ok = r.fingerprint_ok;
        launcher_copy_text(m->disc_fingerprint, sizeof m->disc_fingerprint, r.fingerprint);
        launcher_copy_text(m->disc_detail, sizeof m->disc_detail, r.detail);
        return;
    }
    // No check could be made: the disc is taken as it is.
    m->disc_verdict = kDiscOk;
    // The fingerprint fields stay cleared on this path, so the disc can be played but
    // launcher_model_netplay_disc_ok still answers 0.
    m->disc_identified = true;
    launcher_copy_text(m->disc_serial, sizeof m->disc_serial, kPlaceholderSerial);
    launcher_copy_text(m->disc_region, sizeof m->disc_region, launcher_text_empty(m->subtitle) ? kPlaceholderRegion : m->subtitle);
}

// The absolute form of a path when it fits the settings' field; the text as given otherwise.
void absolute_path(const char* path, char* out, size_t size)
{
    // Making the path absolute does not need the file to exist. It matters because the stored path
    // is also read back from sidecars in other folders, where a relative path would point
    // elsewhere.
    std::error_code ec;
    const fs::path abs = fs::absolute(fs::path(path), ec);
    const std::string text = abs.string();
    launcher_copy_text(out, size, !ec && text.size() < size ? text.c_str() : path);
}

// Two BIOS paths name the same file when they are equal or resolve to one file; letter case counts.
bool same_bios_path(const char* a, const char* b)
{
    if (std::strcmp(a, b) == 0)
        return true;
    if (launcher_text_empty(a) || launcher_text_empty(b))
        return false;
    std::error_code ec;
    // Follows links, so a symbolic link and its target count as the same BIOS. A file that does
    // not exist sets the error code and gives false, which makes the request go on to the check.
    return fs::equivalent(fs::path(a), fs::path(b), ec) && !ec;
}

// The setting has to be stored first: both the status refresh and the sidecar writer read the path
// from the settings, not from the argument.
void store_bios_and_persist(LauncherModel* m, const char* path)
{
    launcher_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, path);
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// The running program's folder, or empty.
std::string program_folder()
{
    std::error_code ec;
    // This link exists on Linux; where it cannot be read the result is empty and the caller writes
    // no sidecars for the program's folder.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path())
        return {};
    const std::string dir = exe.parent_path().string();
    return dir.size() < kFolderLimit ? dir : std::string();
}

}  // namespace

int32_t launcher_model_set_rom(LauncherModel* m, const char* path)
{
    if (m == nullptr)
        return 0;
    launcher_copy_text(m->rom_path, sizeof m->rom_path, path);
    m->rom_chosen = m->rom_path[0] != '\0';
    // A patched ROM belongs to the previous choice. While this path is set,
    // launcher_model_effective_rom_path would return it instead of the new file.
    m->patched_rom_path[0] = '\0';
    m->rom_sha1_text[0] = '\0';
    // Ends on the last separator of either kind, so "roms/a.sfc" is shown as "a.sfc"; without a
    // separator the whole path is the name.
    const char* base = nullptr;
    for (const char* c = m->rom_path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\')
            base = c;
    launcher_copy_text(m->rom_display_name, sizeof m->rom_display_name,
                       m->rom_chosen ? (base ? base + 1 : m->rom_path) : kNoRom);
    // Must come before the hashing: the SHA loops run only while their flag is false, so a flag
    // left from the last ROM would pass the new one unchecked.
    m->crc_ok = m->sha256_ok = m->sha1_ok = false;
    launcher_copy_text(m->rom_size_text, sizeof m->rom_size_text, kNoSize);
    if (m->rom_chosen) {
        // A length of 4194304 bytes reads "4.00 MB (32 Mbit)". The Mbit part is an integer
        // division and drops any remainder.
        const long length = file_length(m->rom_path);
        if (length > 0)
            std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.2f MB (%ld Mbit)", double(length) / kBytesPerMb,
                          length / kBytesPerMbit);
    }
    // The disc check runs even with no path chosen, because it is also what clears the old
    // verdict.
    if (m->profile && m->profile->disc_media) {
        check_disc(m);
    } else if (m->rom_chosen) {
        check_rom_hashes(m);
    }
    // The MSU-1 patch is offered once for a ROM whose checksum matched.
    m->msu1_offer = m->offers_msu1_patch && !launcher_text_empty(m->msu1_patch_path) && m->rom_chosen && m->crc_ok && !m->msu1_done;
    return 0;
}

const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->rom_path : ""; }

const char* launcher_model_effective_rom_path(const LauncherModel* m)
{
    if (m == nullptr)
        return "";
    return m->patched_rom_path[0] != '\0' ? m->patched_rom_path : m->rom_path;
}

bool launcher_model_rom_verified(const LauncherModel* m)
{
    if (m == nullptr || !m->rom_chosen)
        return false;
    const bool crc = m->rom_crc32_check, sha256 = m->rom_sha256_count > 0, sha1 = m->rom_sha1_count > 0;
    // At least one kind of check must be configured, and every configured kind must pass. With a
    // CRC and SHA-1 list set, a matching CRC alone is not enough; with nothing to compare against,
    // the ROM is not verified, though launcher_model_can_launch lets it start.
    return (crc || sha256 || sha1) && (!crc || m->crc_ok) && (!sha256 || m->sha256_ok) && (!sha1 || m->sha1_ok);
}

void launcher_model_refresh_bios_status(LauncherModel* m)
{
    if (m == nullptr)
        return;
    // Starts from "not ok", so each branch below only has to set what it can prove. A model that
    // offers no BIOS is marked ok at once, which keeps the gates from waiting for one.
    m->bios_ok = m->bios_crc_warning = m->bios_not_built_in = false;
    m->bios_message[0] = '\0';
    if (!m->offers_bios) {
        m->bios_ok = true;
        return;
    }
    const char* path = m->settings.bios_path;
    KeelLauncherCBiosVerify r{};
    if (!launcher_text_empty(path)) {
        // Without a host check, being able to open the file is the whole test.
        if (m->bios_verify == nullptr) {
            FILE* f = std::fopen(path, "rb");
            m->bios_ok = f != nullptr;
            if (f)
                std::fclose(f);
            else
                launcher_copy_text(m->bios_message, sizeof m->bios_message, kMsgBiosNotFound);
        } else if (m->bios_verify(path, &r) != 0) {
            m->bios_ok = r.ok != 0;
            m->bios_crc_warning = r.crc_warning != 0;
            m->bios_not_built_in = r.not_built_in != 0;
            launcher_copy_text(m->bios_message, sizeof m->bios_message, r.message);
        } else {
            launcher_copy_text(m->bios_message, sizeof m->bios_message, kMsgBiosFailed);
        }
        return;
    }
    // An empty path stands for OpenBIOS. With no host check it is accepted outright; otherwise the
    // host is asked with an empty string, and its own message wins over the default one.
    if (m->bios_verify == nullptr) {
        m->bios_ok = true;
        launcher_copy_text(m->bios_message, sizeof m->bios_message, kMsgOpenBios);
    } else if (m->bios_verify("", &r) != 0) {
        m->bios_ok = r.ok != 0;
        m->bios_crc_warning = r.crc_warning != 0;
        launcher_copy_text(m->bios_message, sizeof m->bios_message,
                           r.message[0] == '\0' && m->bios_ok ? kMsgOpenBios : r.message);
    } else {
        launcher_copy_text(m->bios_message, sizeof m->bios_message, kMsgBiosFailed);
    }
}

void launcher_model_set_bios_path(LauncherModel* m, const char* path)
{
    if (m == nullptr)
        return;
    // An empty or null path stays empty, which selects OpenBIOS; turning it into an absolute path
    // would make it name a folder.
    char stored[kLauncherPathBytes] = {};
    if (!launcher_text_empty(path))
        absolute_path(path, stored, sizeof stored);
    store_bios_and_persist(m, stored);
}

void launcher_model_request_bios_path(LauncherModel* m, const char* path)
{
    if (m == nullptr)
        return;
    char wanted[kLauncherPathBytes] = {};
    if (!launcher_text_empty(path))
        absolute_path(path, wanted, sizeof wanted);
    const bool openbios = wanted[0] == '\0';
    // Choosing what is already set ends here, before the check, so it neither raises a question
    // nor rewrites the sidecars.
    if (openbios ? m->settings.bios_path[0] == '\0' : same_bios_path(wanted, m->settings.bios_path))
        return;
    if (m->bios_verify == nullptr) {
        store_bios_and_persist(m, wanted);
        return;
    }
    KeelLauncherCBiosVerify r{};
    const int32_t checked = m->bios_verify(wanted, &r);
    if (checked != 0 && r.ok != 0 && r.not_built_in == 0) {
        store_bios_and_persist(m, wanted);
        return;
    }
    // Two results become a question instead of a refusal: a BIOS missing from this build, and a
    // file the host could not check. A failed check for OpenBIOS is not asked about and falls to
    // the refusal below.
    if ((checked != 0 && r.not_built_in != 0) || (checked == 0 && !openbios)) {
        launcher_copy_text(m->bios_pending_path, sizeof m->bios_pending_path, wanted);
        const char* message = checked == 0 ? kMsgBiosFailed : r.message[0] != '\0' ? r.message : kMsgNotBuiltIn;
        launcher_copy_text(m->bios_message, sizeof m->bios_message, message);
        m->bios_confirm_open = true;
        // The setup window gives way to the question, and the flag remembers to bring it back if
        // the player cancels.
        if (m->setup_open) {
            m->setup_open = false;
            m->bios_reopen_setup = true;
        }
        return;
    }
    // The check refused the file: the player sees why, and nothing changes.
    launcher_copy_text(m->bios_message, sizeof m->bios_message, checked != 0 ? r.message : kMsgBiosFailed);
}

// Applies the parked path and keeps the old one, so that launcher_model_bios_play_generate can
// undo the switch. The old path must be saved before the setting is overwritten. Unlike
// store_bios_and_persist, this leaves the sidecars alone, and the setup window is not reopened.
void launcher_model_bios_confirm_accept(LauncherModel* m)
{
    if (m == nullptr || m->job_busy || !m->bios_confirm_open)
        return;
    m->bios_confirm_open = false;
    launcher_copy_text(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
    launcher_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_pending_path);
    m->bios_switch_applied = true;
    launcher_model_refresh_bios_status(m);
    m->bios_reopen_setup = false;
}

void launcher_model_bios_confirm_cancel(LauncherModel* m)
{
    if (m == nullptr)
        return;
    m->bios_confirm_open = false;
    m->bios_pending_path[0] = '\0';
    if (m->bios_reopen_setup) {
        m->setup_open = true;
        m->bios_reopen_setup = false;
    }
    // Replaces the text of the question with the status of the BIOS that is still set.
    launcher_model_refresh_bios_status(m);
}

// Answers 1 only when the retail BIOS itself is the obstacle. A running job, missing media, an
// unusable disc or OpenBIOS give 0, so the BIOS prompt does not appear for a problem it cannot
// solve.
int32_t launcher_model_bios_blocks_play(const LauncherModel* m)
{
    if (m == nullptr || !m->offers_bios || m->job_busy || !m->rom_chosen || has_no_size(m))
        return 0;
    if (m->profile && m->profile->disc_media && !disc_usable(m->disc_verdict))
        return 0;
    if (m->settings.bios_path[0] == '\0')
        return 0;
    return m->bios_not_built_in || !m->bios_ok;
}

void launcher_model_bios_play_prompt(LauncherModel* m)
{
    if (m)
        m->bios_play_prompt = true;
}

void launcher_model_bios_play_cancel(LauncherModel* m)
{
    if (m)
        m->bios_play_prompt = false;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m)
{
    if (m == nullptr)
        return;
    m->bios_play_prompt = false;
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m)
{
    if (m == nullptr || m->job_busy)
        return;
    m->bios_play_prompt = false;
    if (!m->bios_switch_applied)
        return;
    // Without code generation there is nothing to rebuild: the switch is undone instead.
    char previous[kLauncherPathBytes];
    // Copied out because the lines below empty the model's field; passing that field on would
    // store an empty path, which means OpenBIOS.
    launcher_copy_text(previous, sizeof previous, m->bios_previous_path);
    m->bios_switch_applied = false;
    m->bios_previous_path[0] = '\0';
    m->bios_pending_path[0] = '\0';
    store_bios_and_persist(m, previous);
}

bool launcher_model_setup_media_confirm_only(const LauncherModel* m)
{
    return m && m->codegen_available && !m->cg_requires_build && m->cg_can_prepare_disc;
}

// Looser than launcher_model_can_launch on ROM rows: hash results and the size text are not looked
// at, so a ROM with a wrong CRC can finish the setup and still be refused at PLAY. On disc rows,
// netplay adds the demand for a matching fingerprint.
bool launcher_model_can_finish_setup(const LauncherModel* m)
{
    if (m == nullptr || m->job_busy || !m->rom_chosen)
        return false;
    if (m->offers_bios && !m->bios_ok)
        return false;
    if (m->cg_requires_build && m->rebuilt_exe_path[0] == '\0')
        return false;
    if (m->profile && m->profile->disc_media)
        return disc_usable(m->disc_verdict) && (!m->netplay_ok || m->disc_fingerprint_ok != 0);
    return true;
}

void launcher_model_finish_setup(LauncherModel* m)
{
    if (!launcher_model_can_finish_setup(m))
        return;
    m->setup_open = false;
    m->status[0] = '\0';
}

int32_t launcher_model_can_launch(const LauncherModel* m)
{
    if (m == nullptr || m->job_busy || !m->rom_chosen || has_no_size(m))
        return 0;
    // Patching switched on without a patch file blocks PLAY; the game is not started unpatched
    // instead.
    if (m->offers_rom_patches && m->settings.rom_patch_enabled && m->settings.rom_patch_path[0] == '\0')
        return 0;
    if (m->profile && m->profile->disc_media) {
        if (!disc_usable(m->disc_verdict))
            return 0;
    } else {
        // Only configured checks can block, so a row without hashes accepts any ROM that has a
        // size.
        if ((m->rom_crc32_check && !m->crc_ok) || (m->rom_sha256_count > 0 && !m->sha256_ok) ||
            (m->rom_sha1_count > 0 && !m->sha1_ok))
            return 0;
    }
    return !m->offers_bios || m->bios_ok;
}

int32_t launcher_model_netplay_disc_ok(const LauncherModel* m)
{
    if (m == nullptr || !m->netplay_ok)
        return 0;
    if (m->profile && !m->profile->disc_media)
        return 1;
    // A disc with a warning passes launcher_model_can_launch but gets 0 here, as does one that was
    // accepted without a check and so has no fingerprint.
    return m->rom_chosen && m->disc_verdict == kDiscOk && m->disc_fingerprint_ok && m->disc_fingerprint[0] != '\0';
}

bool launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->defaults_available; }

void launcher_model_request_restore_defaults(LauncherModel* m)
{
    if (launcher_model_can_restore_defaults(m))
        m->confirm_restore_defaults = true;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m)
{
    if (m)
        m->confirm_restore_defaults = false;
}

void launcher_model_restore_defaults(LauncherModel* m)
{
    // Guards the copy below: without available defaults the settings stay untouched. The
    // confirmation flag is not tested, so asking first is up to the caller.
    if (!launcher_model_can_restore_defaults(m))
        return;
    m->settings = m->defaults;
    // The defaults are copied whole, so the two rewind values are put through their validators
    // afterwards.
    m->settings.rewind_depth = launcher_valid_rewind_depth(m->settings.rewind_depth);
    m->settings.rewind_interval = launcher_valid_rewind_interval(m->settings.rewind_interval);
    m->confirm_restore_defaults = false;
}

void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value)
{
    if (launcher_text_empty(name))
        return;
    std::string path = launcher_text_empty(dir) ? std::string() : std::string(dir);
    // A folder given as "/opt/game" or "/opt/game/" yields the same path. With an empty folder the
    // bare name remains, which the system resolves against the working folder.
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    path += name;
    if (path.size() >= kSidecarPathLimit)
        return;
    if (launcher_text_empty(value)) {
        std::error_code ec;
        // The error code overload keeps a file that is already gone from throwing.
        fs::remove(path, ec);
        return;
    }
    std::string error;
    // The result is not looked at: a folder that cannot be written is passed over and the caller
    // goes on with the next one.
    platform::write_file_atomic(path, std::string(value) + "\n", &error);
}

void lm_persist_setup_sidecars(LauncherModel* m)
{
    if (m == nullptr)
        return;
    const char* disc = m->rom_path;
    const char* bios = m->offers_bios ? m->settings.bios_path : "";
    // The empty first entry is the working folder. A rebuilt program gets its own copy in its
    // folder, so it finds the same choices when started from there. If two entries name one
    // folder, the same text is written twice.
    std::vector<std::string> folders = {std::string()};
    if (const std::string exe_dir = program_folder(); !exe_dir.empty())
        folders.push_back(exe_dir);
    if (m->codegen_available && m->rebuilt_exe_path[0] != '\0') {
        const fs::path rebuilt_dir = fs::path(m->rebuilt_exe_path).parent_path();
        if (!rebuilt_dir.empty() && rebuilt_dir.string().size() < kFolderLimit)
            folders.push_back(rebuilt_dir.string());
    }
    for (const std::string& dir : folders) {
        lm_write_sidecar_in_dir(dir.c_str(), "rom.cfg", disc);
        lm_write_sidecar_in_dir(dir.c_str(), "disc.cfg", disc);
        lm_write_sidecar_in_dir(dir.c_str(), "bios.cfg", bios);
    }
    // Told last, once the files have been written or removed, and with the same two values. The
    // BIOS is an empty string when none is offered, which also removes bios.cfg.
    if (m->sidecars_changed)
        m->sidecars_changed(m->sidecars_user, disc, bios);
}
