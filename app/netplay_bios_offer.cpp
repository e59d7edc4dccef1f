/*
 * Works out which BIOS images this machine can bring to a netplay match and hands the answer to
 * the lobby client. It weighs the path the player chose, then the one remembered in bios.cfg, then
 * a search near the program. Installing registers this rule and the forced-pads rule with the
 * netplay adapter as callbacks.
 */
#include "app/netplay_bios_offer.h"

#include <filesystem>
#include <string>

#include "app/bios_identify.h"
#include "app/bios_resolve.h"
#include "app/launcher_game_info.h"
#include "app/runtime_files.h"
#include "app/shell_settings.h"
#include "netplay/lobby/psx_lobby.h"

namespace fs = std::filesystem;

namespace {

// A retail image: a file that exists and is one of the program's images other than its own.
bool is_retail_image(const std::string& text, const fs::path& exe_dir)
{
    if (text.empty())
        return false;
    const fs::path p = resolve_bios_path(text, exe_dir);
    std::error_code ec;
    if (p.empty() || !fs::is_regular_file(p, ec))
        return false;
    const PsxBiosBackend* b = bios_backend_for_file(p, nullptr, nullptr);
    // An image that matches no backend is refused just like the bundled one.
    return b != nullptr && b != psx_bios_bundled();
}

int digital_pads_forced() { return g_force_digital_pads; }

}  // namespace

void yx_np_refresh_bios_offer_rule(const char* bios_path)
{
    const fs::path exe_dir = exe_dir_from_argv(g_lnch_argv0.empty() ? nullptr : g_lnch_argv0.c_str());
    const RuntimeFolders folders = runtime_folders_for(exe_dir);
    const std::string given = bios_path != nullptr ? bios_path : "";
    const bool selectable = psx_bios_has_selectable() != 0;
    PsxLobbyBiosOffer o{};
    o.valid = 1;
    o.can_openbios = s_openbios_allowed && psx_bios_bundled() != nullptr ? 1 : 0;
    if (is_retail_image(given, exe_dir)) {
        o.can_scph1001 = selectable ? 1 : 0;
        o.prefer_openbios = 0;
    } else {
        const std::string cached = read_cached_path(folders, "bios.cfg");
        const bool cached_retail = is_retail_image(cached, exe_dir);
        o.can_scph1001 = (cached_retail || !discover_retail_bios_near(exe_dir).empty()) && selectable ? 1 : 0;
        // Only an empty choice falls back to the remembered dump. If the player picked the bundled
        // image while bios.cfg names a retail one, the offer still says retail can run but prefers
        // OpenBIOS.
        o.prefer_openbios = (given.empty() && cached_retail) ? 0 : 1;
    }
    // Keeps the preference from naming OpenBIOS when only the retail image can run here.
    if (o.can_openbios == 0 && o.can_scph1001 != 0)
        o.prefer_openbios = 0;
    psx_lobby_set_bios_offer(&o);
}

void netplay_adapter_install()
{
    yx_np_set_bios_offer_rule(yx_np_refresh_bios_offer_rule);
    yx_np_set_digital_pads_rule(digital_pads_forced);
}
