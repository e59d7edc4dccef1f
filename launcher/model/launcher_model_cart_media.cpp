/*
 * Applies the user's choices about cartridge media to the launcher model, and does the file work
 * behind them: backing up, replacing or removing a battery save, and writing a patched copy of the
 * ROM. Most setters check that the model exists and offers the feature, then change the stored
 * settings, so a call for a feature that is not offered does nothing. Changing a port's paths also
 * inspects that port again, which keeps the cartridge information in step with them. File work
 * goes through whole-file reads and atomic writes, and a save is overwritten or removed only after
 * its backup has succeeded.
 */
#include "launcher/model/launcher_model_cart_media.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/binds/launcher_binds_rows.h"
#include "launcher/model/launcher_model_media.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/rom_patch.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"

namespace {

// Ports from this number up keep their paths and switch, but get no cartridge inspection.
constexpr int kTpakInspectPorts = 4;
constexpr int32_t kSolarStepMax = 8;
constexpr int32_t kFullSunMin = 300;
constexpr int32_t kFullSunMax = 1200;
constexpr size_t kZipChars = 15;
constexpr size_t kCountryChars = 7;
constexpr const char* kBackupSuffix = ".bak";


// The null test comes first because the port limit is read from the model. Valid ports run from 0
// to extra_slot_count - 1.
bool port_ok(const LauncherModel* m, int32_t port) { return m != nullptr && port >= 0 && port < m->extra_slot_count; }

// Clears the old result before anything can fail, so a missing ROM, a missing callback or a failed
// inspection leaves the port marked invalid and not showing the previous cartridge.
void inspect_tpak(LauncherModel* m, int32_t port)
{
    if (port >= kTpakInspectPorts)
        return;
    m->tpak_info[port] = KeelLauncherCTpakInfo{};
    m->tpak_info_valid[port] = false;
    const char* rom = m->settings.tpak_rom[port];
    const char* save = m->settings.tpak_save[port];
    if (m->extra_slot_inspect == nullptr || launcher_text_empty(rom))
        return;
    // The callback fills a local record, so whatever it wrote before failing never reaches the
    // model. A blank save path is passed as null.
    KeelLauncherCTpakInfo info{};
    if (m->extra_slot_inspect(rom, launcher_text_empty(save) ? nullptr : save, &info) != 0) {
        m->tpak_info[port] = info;
        m->tpak_info_valid[port] = true;
    }
}

// Copies a file whole through a temporary file, so a failed copy never leaves half a save.
bool copy_file(const char* from, const std::string& to)
{
    std::vector<uint8_t> bytes;
    std::string error;
    return platform::read_whole_file(from, &bytes) && platform::write_file_atomic(to, bytes.data(), bytes.size(), &error);
}

// Tests by opening the file for reading, so true means it can be read now.
bool file_exists(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (f != nullptr)
        std::fclose(f);
    return f != nullptr;
}

// Spaces and tabs trimmed at both ends, cut to `limit` characters.
void store_trimmed(char* dst, size_t size, const char* text, size_t limit)
{
    // Null counts as empty text. For two spaces, "12345" and a tab, first is 2 and last is 6, so
    // five characters are kept. The limit applies after trimming, so leading blanks don't use it
    // up.
    std::string s = text != nullptr ? text : "";
    const size_t first = s.find_first_not_of(" \t");
    const size_t last = s.find_last_not_of(" \t");
    s = first == std::string::npos ? "" : s.substr(first, last - first + 1);
    if (s.size() > limit)
        s.resize(limit);
    launcher_copy_text(dst, size, s.c_str());
}

}  // namespace

void launcher_model_set_tpak_rom(LauncherModel* m, int32_t port, const char* path)
{
    if (!port_ok(m, port))
        return;
    launcher_copy_text(m->settings.tpak_rom[port], sizeof m->settings.tpak_rom[port], path);
    // Choosing a ROM switches the port on even if it was off; an empty path leaves the switch as
    // it was.
    if (!launcher_text_empty(m->settings.tpak_rom[port]))
        m->settings.tpak_enabled[port] = kTpakOn;
    inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int32_t port, const char* path)
{
    if (!port_ok(m, port))
        return;
    launcher_copy_text(m->settings.tpak_save[port], sizeof m->settings.tpak_save[port], path);
    inspect_tpak(m, port);
}

// Returning to kTpakAuto with no ROM makes the port read as disabled, and inspecting the now empty
// path drops the old cartridge information.
void launcher_model_clear_tpak(LauncherModel* m, int32_t port)
{
    if (!port_ok(m, port))
        return;
    m->settings.tpak_rom[port][0] = m->settings.tpak_save[port][0] = '\0';
    m->settings.tpak_enabled[port] = kTpakAuto;
    inspect_tpak(m, port);
}

int32_t launcher_model_tpak_enabled(const LauncherModel* m, int32_t port)
{
    if (!port_ok(m, port))
        return 0;
    // Auto follows the ROM path: enabled when one is set, disabled when it is blank. On and Off
    // ignore the path.
    const int32_t state = m->settings.tpak_enabled[port];
    return state == kTpakOn || (state == kTpakAuto && !launcher_text_empty(m->settings.tpak_rom[port])) ? 1 : 0;
}

void launcher_model_toggle_tpak(LauncherModel* m, int32_t port)
{
    if (!port_ok(m, port))
        return;
    // Flips the effective state, not the stored one: Auto with a ROM becomes Off, Auto without one
    // becomes On. The result is always explicit; clearing the port brings Auto back.
    m->settings.tpak_enabled[port] = launcher_model_tpak_enabled(m, port) ? kTpakOff : kTpakOn;
}

void launcher_model_import_sram(LauncherModel* m, const char* path)
{
    if (m == nullptr || launcher_text_empty(m->save_file_path) || launcher_text_empty(path))
        return;
    const std::string save = m->save_file_path;
    // An existing save must be backed up before it is replaced; if the backup fails, the import
    // stops with the save untouched. The backup holds one generation, as each import overwrites
    // it.
    if (file_exists(save.c_str()) && !copy_file(save.c_str(), save + kBackupSuffix))
        return;
    copy_file(path, save);
}

void launcher_model_clear_sram(LauncherModel* m)
{
    if (m == nullptr || launcher_text_empty(m->save_file_path) || !file_exists(m->save_file_path))
        return;
    const std::string save = m->save_file_path;
    // The save is removed only once its copy is complete.
    if (copy_file(save.c_str(), save + kBackupSuffix))
        std::remove(save.c_str());
}

void launcher_model_toggle_msu1(LauncherModel* m)
{
    if (m != nullptr && m->offers_msu1_patch)
        m->settings.msu1_enabled = m->settings.msu1_enabled ? 0 : 1;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir)
{
    if (m != nullptr)
        launcher_copy_text(m->settings.msu1_dir, sizeof m->settings.msu1_dir, dir);
}

void launcher_model_apply_msu1_patch(LauncherModel* m)
{
    if (m == nullptr || !m->msu1_offer || !m->rom_chosen || launcher_text_empty(m->msu1_patch_path))
        return;
    std::vector<uint8_t> rom, patch;
    uint8_t* out = nullptr;
    size_t out_len = 0;
    // Both files are read whole and patched in memory, so the chosen ROM is not modified. A
    // failure here returns with the offer still open, so the patch can be tried again.
    if (!platform::read_whole_file(m->rom_path, &rom) || !platform::read_whole_file(m->msu1_patch_path, &patch) ||
        !ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out, &out_len)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
        return;
    }
    const std::string path = m->rom_path;
    const size_t slash = path.find_last_of("/\\");
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    // A dot counts as an extension only after the first character of the file name.
    // "/a.b/game.sfc" has its name at 5 and dot at 9, giving "/a.b/game.msu1.sfc"; in "/a.b/game"
    // the dot at 2 belongs to the folder, so ".msu1" goes at the end.
    const size_t dot = path.find_last_of('.');
    const size_t stem_end = dot != std::string::npos && dot > name ? dot : path.size();
    const std::string target = path.substr(0, stem_end) + ".msu1" + path.substr(stem_end);
    std::string error;
    const bool written = platform::write_file_atomic(target, out, out_len, &error);
    // Freed before the write result is checked, so both exits release the patched image.
    std::free(out);
    if (!written) {
        std::fprintf(stderr, "launcher: cannot write %s\n", target.c_str());
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target.c_str());
    m->msu1_done = true;
    m->msu1_offer = false;
    launcher_model_set_rom(m, target.c_str());
}

// Closes the offer with the same two flags as a successful patch, but keeps the current ROM.
void launcher_model_skip_msu1_patch(LauncherModel* m)
{
    if (m == nullptr)
        return;
    m->msu1_offer = false;
    m->msu1_done = true;
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* zip)
{
    if (m != nullptr && m->offers_solar)
        store_trimmed(m->settings.solar_zip, sizeof m->settings.solar_zip, zip, kZipChars);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* country)
{
    if (m != nullptr && m->offers_solar)
        store_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, country, kCountryChars);
}

void launcher_model_set_solar_source(LauncherModel* m, int32_t source)
{
    if (m != nullptr && m->offers_solar)
        m->settings.solar_source = source != 0 ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int32_t step)
{
    // Out-of-range steps are pulled to the nearest end: -3 becomes 0 and 12 becomes 8.
    if (m != nullptr && m->offers_solar)
        m->settings.solar_level = std::clamp(step, 0, kSolarStepMax);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int32_t watts)
{
    // Kept within 300 to 1200, so 100 is stored as 300 and 2000 as 1200.
    if (m != nullptr && m->offers_solar)
        m->settings.solar_full_sun = std::clamp(watts, kFullSunMin, kFullSunMax);
}

void launcher_model_toggle_hdpack(LauncherModel* m)
{
    if (m != nullptr && m->offers_hd_pack)
        m->settings.hd_pack_enabled = m->settings.hd_pack_enabled ? 0 : 1;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir)
{
    if (m != nullptr && m->offers_hd_pack)
        launcher_copy_text(m->settings.hd_pack_dir, sizeof m->settings.hd_pack_dir, dir);
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m)
{
    // The binds code takes both light gun flags together, so the one that is not toggled is passed
    // with its current value.
    if (m != nullptr && m->offers_zapper)
        launcher_binds_set_zapper(m, !m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m)
{
    if (m != nullptr && m->offers_zapper)
        launcher_binds_set_zapper(m, m->zapper_mouse, !m->zapper_crosshair);
}
