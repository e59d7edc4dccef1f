/*
 * Fills the record that tells the launcher what the game offers, and answers the launcher's checks
 * of a disc image, a BIOS file and a memory card. The caller first sets the expected serial,
 * checksum and sidecar paths held in the globals here; the fill then stores pointers to the paths
 * and registers the three checks in the record. The fill also decides whether netplay is offered,
 * and the disc check reads that decision, so the fill has to come first. The disc check in turn
 * leaves a fingerprint and a pass flag for the netplay adapter.
 */
#include "app/launcher_game_info.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/bios_identify.h"
#include "app/bios_resolve.h"
#include "app/runtime_files.h"
#include "launcher/model/launcher_model.h"
#include "launcher/mods/mod_launcher_provider.h"
#include "netplay/psx_netplay_config.h"
#include "runtime/disc/crc32.h"
#include "runtime/disc/disc_identity.h"
#include "runtime/sio/memcard.h"

std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;
std::string g_lnch_argv0;
bool g_lnch_netplay_available = false;
// Taken once at start-up. A null table is allowed: the fill then offers no netplay.
const KeelLauncherCNetplayCallbacks* g_lnch_netplay_callbacks = yx_np_netplay_record();
std::string g_kui_config_ini_path;
std::string g_kui_keybinds_path;
bool g_session_netplay_disc_ok = false;

namespace {

constexpr int32_t kNetplayPlayers = 2;
constexpr uint64_t kBiosBytes = 524288;
// The counts cut kRendererLabels from its end, so "Vulkan" must stay the last entry: a count of 2
// shows only "Software" and "OpenGL (Recommended)".
constexpr int32_t kRendererLabelsWithVulkan = 3;
constexpr int32_t kRendererLabelsWithoutVulkan = 2;
constexpr int32_t kHostShortcutCount = 2;

const char* const kRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
const char* const kHostShortcutLabels[] = {"Rewind", "Save states"};

// Returns the same pointer, not a copy, so the text must live as long as the record that receives
// it.
const char* text_or_null(const char* text) { return text && text[0] ? text : nullptr; }

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format string.
template <size_t N>
void put_message(char (&field)[N], const char* format, ...) __attribute__((format(printf, 2, 3)));

// N is deduced from the array, so a plain pointer does not compile here. A text longer than the
// field is cut to N - 1 characters and still ends in a null.
template <size_t N>
void put_message(char (&field)[N], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(field, N, format, args);
    va_end(args);
}

// The BIOS file check of a real path; throws only what the file layer throws.
void check_bios_file(const char* path, KeelLauncherCBiosVerify* out)
{
    const std::filesystem::path exe_dir = exe_dir_from_argv(g_lnch_argv0.empty() ? nullptr : g_lnch_argv0.c_str());
    std::filesystem::path file = resolve_bios_path(path, exe_dir);
    // When nothing resolves, the path is tried as it was given, so a missing file ends in the "not
    // found" message below.
    if (file.empty())
        file = path;
    // Opened at the end so that tellg gives the length without reading the file.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) {
        put_message(out->message, "BIOS file not found.");
        return;
    }
    const std::streamoff length = in.tellg();
    // Checked before the read, so the buffer has one fixed size. A 1 MiB file stops here with "got
    // 1048576", and a failed tellg, which gives -1, stops here too.
    if (length != std::streamoff(kBiosBytes)) {
        put_message(out->message, "BIOS must be exactly 512 KiB (got %lld). Use SCPH1001.BIN.", (long long)length);
        return;
    }
    std::vector<char> image(kBiosBytes);
    // The stream still stands at the end from the opening; without this the read would get no
    // bytes.
    in.seekg(0);
    if (!in.read(image.data(), std::streamsize(image.size()))) {
        put_message(out->message, "Failed to read BIOS file.");
        return;
    }
    const uint32_t crc = crc32_compute(image.data(), image.size());
    // Another checksum only raises a warning. Whether the file can be used is decided below, by
    // the backend test.
    if (crc == kRetailReferenceCrc32) {
        put_message(out->message, "SCPH1001.BIN (CRC OK).");
    } else {
        out->crc_warning = 1;
        put_message(out->message, "CRC32 %08" PRIX32 " (validated dump is SCPH1001 CRC32 %08" PRIX32 ").", crc,
                    kRetailReferenceCrc32);
    }
    // With an empty registry there is nothing to match against, so a file of the right size
    // passes. Otherwise a backend must exist for this file.
    if (psx_bios_registry_count == 0 || bios_backend_for_file(file, nullptr, nullptr) != nullptr) {
        out->ok = 1;
        return;
    }
    // ok stays 0 here. The message replaces the checksum text written above, while crc_warning
    // keeps its value.
    out->not_built_in = 1;
    put_message(out->message,
                "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).");
}

}  // namespace

// An empty folder gives an empty path, which the fill passes on as null. Call this before the
// fill: the record points into these two strings, so changing them later would leave it with stale
// pointers.
void yx_kui_set_sidecar_paths(const std::string& program_folder, const std::string& bind_folder)
{
    g_kui_config_ini_path =
        program_folder.empty() ? std::string() : (std::filesystem::path(program_folder) / "config.ini").string();
    g_kui_keybinds_path =
        bind_folder.empty() ? std::string() : (std::filesystem::path(bind_folder) / "keybinds.ini").string();
}

void yx_fill_psx_launcher_game_info(KeelLauncherCGameInfo* info, const char* title, const char* subtitle,
                                    int32_t players, bool offer_vulkan, bool lock_mode, bool lock_device,
                                    int32_t pad_mode, const char* const* language_labels, int32_t language_count,
                                    bool after_match)
{
    if (info == nullptr)
        return;
    KeelLauncherCGameInfo& g = *info;
    g.title = text_or_null(title);
    g.subtitle = text_or_null(subtitle);
    g.max_players = players;
    g.console_name = "PLAYSTATION";
    g.system_id = "psx";
    g.config_ini_path = text_or_null(g_kui_config_ini_path.c_str());
    g.keybinds_ini_path = text_or_null(g_kui_keybinds_path.c_str());
    g.offers_pad_modes = 1;
    g.offers_analog = lock_mode ? 0 : 1;
    g.fixed_pad_mode = pad_mode;
    g.hide_controller_panel = lock_device ? 1 : 0;
    g.offers_window_size = g.offers_renderer = g.offers_supersampling = g.offers_antialiasing = 1;
    g.offers_texture_filter = g.offers_screen_kind = g.offers_spu_hq = 1;
    g.offers_bios = psx_bios_has_selectable();
    g.offers_deadzone = 1;
    g.media_noun = "Disc";
    // A zero or negative count gives a null list and a count of 0, so the two fields agree.
    g.languages = language_count > 0 ? language_labels : nullptr;
    g.language_count = language_count > 0 ? language_count : 0;
    g.disc_verify = yx_disc_verify;
    g.memcard_inspect = yx_memcard_inspect;
    g.renderer_labels = kRendererLabels;
    g.renderer_label_count = offer_vulkan ? kRendererLabelsWithVulkan : kRendererLabelsWithoutVulkan;
    yx_np_set_game_players(players);
    // Stored in a global because yx_disc_verify reads it later, when the launcher calls back. Both
    // a player count of 2 and a callback table are needed; 1 or 4 players turn netplay off.
    g_lnch_netplay_available = players == kNetplayPlayers && g_lnch_netplay_callbacks != nullptr;
    g.netplay_enabled = g_lnch_netplay_available ? 1 : 0;
    g.netplay = g_lnch_netplay_available ? g_lnch_netplay_callbacks : nullptr;
    g.open_lobby_room = after_match ? 1 : 0;
    const std::string& endpoint = yx_np_lan_endpoint();
    g.lobby_endpoint = after_match && !endpoint.empty() ? endpoint.c_str() : nullptr;
    g.bios_verify = yx_bios_verify;
    g.mods = CorvaneV4::mod_runtime_launcher_provider();
    g.offers_perspective = g.offers_rewind = g.offers_vsync = 1;
    g.offers_host_shortcuts = 1;
    g.host_shortcut_labels = kHostShortcutLabels;
    g.host_shortcut_count = kHostShortcutCount;
    g.offers_fmv_filter = 1;
}

// Identifies the image, copies what was found, then grades it. A return of 1 means only that the
// record was filled; a bad disc is told by the verdict.
int32_t yx_disc_verify(const char* path, KeelLauncherCDiscVerify* out)
{
    if (path == nullptr || path[0] == '\0' || out == nullptr)
        return 0;
    *out = {};
    const bool netplay = g_lnch_netplay_available;
    const CorvaneV4::DiscIdentity id = CorvaneV4::identify_disc(path, g_lnch_expected_serial, g_lnch_expected_crc,
                                                                g_lnch_has_crc, g_lnch_has_crc,
                                                                netplay ? &psx_netplay_disc_expect() : nullptr);
    // A disc without a readable boot serial shows the expected one, so this text alone does not
    // prove a match; the verdict uses serial_match.
    launcher_copy_text(out->serial, sizeof out->serial,
                       (id.boot_serial.empty() ? g_lnch_expected_serial : id.boot_serial).c_str());
    launcher_copy_text(out->region, sizeof out->region, id.region.c_str());
    out->identified = id.iso9660 ? 1 : 0;
    if (netplay) {
        out->track_count = id.tracks;
        out->fingerprint_ok = id.netplay_ok ? 1 : 0;
        launcher_copy_text(out->fingerprint, sizeof out->fingerprint, id.toc_fp.c_str());
        launcher_copy_text(out->detail, sizeof out->detail, id.netplay_message.c_str());
        // Each check replaces the last one's fingerprint, even when the disc does not meet the
        // expectation; the flag below tells the two cases apart.
        yx_np_set_session_disc_fp(id.toc_fp);
        g_session_netplay_disc_ok = id.netplay_ok && !id.toc_fp.empty();
    } else {
        out->fingerprint_ok = 1;
        // Without netplay, both values are cleared so that nothing from an earlier check remains.
        yx_np_set_session_disc_fp({});
        g_session_netplay_disc_ok = false;
    }
    // With no expected serial, no disc fails on its serial.
    const bool serial_missing = !g_lnch_expected_serial.empty() && !id.serial_match;
    // The order matters: faults that make the disc unusable come before those that only warn. A
    // checksum counts only when one is expected and was computed. A volume that claims more
    // sectors than the image holds, say 300000 against 299000, warns of a short image. A netplay
    // mismatch also only warns.
    if (!id.image_opened || !id.iso9660 || serial_missing || id.image_damaged)
        out->verdict = kDiscUnusable;
    else if ((g_lnch_has_crc && id.crc_computed && !id.crc_match) || id.volume_sectors > id.image_sectors)
        out->verdict = kDiscWarning;
    else if (netplay)
        out->verdict = id.netplay_ok && !id.toc_fp.empty() ? kDiscOk : kDiscWarning;
    else
        out->verdict = kDiscOk;
    return 1;
}

// Handles the empty path itself, as the choice of no BIOS file, and leaves a real path to
// check_bios_file.
int32_t yx_bios_verify(const char* path, KeelLauncherCBiosVerify* out)
{
    if (out == nullptr)
        return 0;
    *out = {};
    if (path == nullptr || path[0] == '\0') {
        // An empty path passes when OpenBIOS is allowed and is either bundled already or still to
        // come from a build with an empty registry. In the remaining cases ok stays 0 and a BIOS
        // is asked for.
        if (s_openbios_allowed && psx_bios_bundled() != nullptr) {
            out->ok = 1;
            put_message(out->message, "Using bundled OpenBIOS.");
        } else if (s_openbios_allowed && psx_bios_registry_count == 0) {
            out->ok = 1;
            put_message(out->message, "OpenBIOS will be emitted on Generate & rebuild (optional: pick SCPH1001). "
                                      "Play uses build-release/ after rebuild.");
        } else {
            put_message(out->message, "PlayStation BIOS required (SCPH1001.BIN).");
        }
        return 1;
    }
    // The launcher calls this through a function pointer, so exceptions are turned into a message
    // here. The record is cleared again because the check may have filled part of it.
    try {
        check_bios_file(path, out);
    } catch (const std::exception& e) {
        *out = {};
        if (e.what()[0] != '\0')
            put_message(out->message, "BIOS check failed: %s", e.what());
        else
            put_message(out->message, "BIOS check failed.");
    }
    return 1;
}

// The summary is read into a local first, so on failure the caller's record keeps its old
// contents.
int32_t yx_memcard_inspect(const char* path, KeelLauncherCMemcard* out)
{
    if (path == nullptr || path[0] == '\0' || out == nullptr)
        return 0;
    MemcardSummary summary{};
    if (memcard_summary_path(path, &summary) != 0)
        return 0;
    *out = {};
    out->formatted = summary.valid;
    out->used_count = summary.used_blocks;
    for (int i = 0; i < kLauncherCardBlocks; ++i)
        out->block_used[i] = summary.used[i] ? 1 : 0;
    return 1;
}
