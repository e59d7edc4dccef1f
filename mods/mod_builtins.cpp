/*
 * Turns the option texts of four built-in mod packages into calls on the speed, geometry, texture
 * and bezel setters. A constructor registers one activation callback per plug-in id, and nothing
 * else happens until a callback is run. Each callback then reads what it needs afresh, options
 * through flag_option and number_option, and passes the result straight on, so no state is kept
 * here between activations. Missing or malformed options fall back to a default and do not stop
 * the activation.
 */
#include "mods/mod_builtins.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mods/mod_plugin_api.h"
#include "mods/mod_plugins.h"
#include "mods/mod_setters.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gte/gte_geometry.h"
#include "runtime/gte/pgxp.h"

namespace {

constexpr size_t kFlagBufferSize = 16;
// Holds any 64-bit long in decimal: at most 20 characters with the sign, plus the terminator.
constexpr size_t kNumberBufferSize = 32;
constexpr size_t kPathBufferSize = 1024;
constexpr long kDefaultMultiplier = 4;
constexpr long kDefaultInstantBudget = 32;
constexpr int kDecimal = 10;

// Options are looked up under these package and feature ids, which differ from the plug-in ids
// registered at the end, such as "psx.fast-loading".
constexpr const char* kFastLoadingPackage = "psx.enhancement.fast-loading";
constexpr const char* kFastLoadingFeature = "fast-loading";
constexpr const char* kCdSpeedPackage = "psx.enhancement.cd-speed";
constexpr const char* kCdSpeedFeature = "cd-speed";
constexpr const char* kPgxpPackage = "psx.enhancement.pgxp";
constexpr const char* kPgxpFeature = "pgxp";

// Set only when the value is exactly "true".
bool flag_option(const char* package, const char* feature, const char* option)
{
    char value[kFlagBufferSize];
    // The order matters: value is uninitialised until the lookup has succeeded.
    return psx_mod_option_value(package, feature, option, value, sizeof value) != 0 && std::strcmp(value, "true") == 0;
}

// A whole base-10 integer above 0 (leading blanks and a sign allowed), else the fallback.
long number_option(const char* package, const char* feature, const char* option, long fallback)
{
    char value[kNumberBufferSize];
    if (psx_mod_option_value(package, feature, option, value, sizeof value) == 0)
        return fallback;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    const long n = std::strtol(value, &end, kDecimal);
    // "8" gives 8, while an empty text, "4x", "0" and "-2" all give the fallback.
    if (end == value || *end != '\0' || errno == ERANGE || n <= 0)
        return fallback;
    return n;
}

// The setters take unsigned values; a number beyond their range stays beyond it, for them to refuse.
unsigned as_unsigned(long n) { return n > long(0xFFFFFFFFu) ? 0xFFFFFFFFu : unsigned(n); }

// Before main, as static construction.
[[gnu::constructor]] void register_builtins()
{
    // This runs during static construction, so the registry must not depend on objects that
    // another file constructs later.
    psx_register_builtin_speed_plugins();
    psx_register_builtin_pgxp_plugin();
    psx_register_builtin_bezel_plugin();
}

}  // namespace

extern "C" void builtin_fast_loading_activate(void)
{
    // Uncapped is passed as multiplier 0. number_option cannot return 0 here, so an option text of
    // "0" gives the default 4 and not uncapped loading.
    if (flag_option(kFastLoadingPackage, kFastLoadingFeature, "uncapped")) {
        psx_mod_set_load_acceleration(0, 0);
        return;
    }
    const long multiplier = number_option(kFastLoadingPackage, kFastLoadingFeature, "multiplier", kDefaultMultiplier);
    psx_mod_set_load_acceleration(as_unsigned(multiplier), 0);
}

extern "C" void builtin_cd_speed_activate(void)
{
    // The two modes use different arguments: instant passes speed 0 with a budget, otherwise the
    // multiplier goes first and the budget is 0. Options of the mode not chosen are not read.
    if (flag_option(kCdSpeedPackage, kCdSpeedFeature, "instant")) {
        const long budget = number_option(kCdSpeedPackage, kCdSpeedFeature, "instant_budget", kDefaultInstantBudget);
        psx_mod_set_disc_speed(0, as_unsigned(budget));
        return;
    }
    const long multiplier = number_option(kCdSpeedPackage, kCdSpeedFeature, "multiplier", kDefaultMultiplier);
    psx_mod_set_disc_speed(as_unsigned(multiplier), 0);
}

extern "C" void builtin_pgxp_activate(void)
{
    gte_geometry_correction_set(1);
    gpu_texture_correction_set(1);
    // Both corrections come with the plug-in, and only the CPU mode is optional. It is set to 0
    // explicitly, so a mode left on earlier is switched off.
    pgxp_set_cpu_mode(flag_option(kPgxpPackage, kPgxpFeature, "cpu_mode") ? 1 : 0);
}

extern "C" void builtin_bezel_activate(void)
{
    char path[kPathBufferSize];
    // Without an artwork path the callback just prints a note, and the setter is not called.
    if (psx_mod_current_resource_path("artwork", path, sizeof path) == 0) {
        std::printf("corvane: bezel artwork enabled with no image selected\n");
        return;
    }
    psx_mod_set_bezel_artwork(path);
}

extern "C" void psx_register_builtin_speed_plugins(void)
{
    psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
    psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
}

extern "C" void psx_register_builtin_pgxp_plugin(void)
{
    psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate);
}

extern "C" void psx_register_builtin_bezel_plugin(void)
{
    psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate);
}
