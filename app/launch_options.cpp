#include "app/launch_options.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/env_switch.h"

namespace {

platform::EnvSwitch s_headless_switch{"PSX_HEADLESS"};
platform::EnvSwitch s_no_launcher_switch{"PSX_NO_LAUNCHER"};

int decimal(const char* text) { return int(std::strtol(text, nullptr, 10)); }

int renderer_from_name(std::string_view name)
{
    if (name == "software")
        return kRendererSoftware;
    if (name == "opengl")
        return kRendererOpenGL;
    if (name == "vulkan")
        return kRendererVulkan;
    return kRendererNone;
}

// The options that take a value; true when `arg` was one of them and `value` was consumed.
bool apply_valued_option(std::string_view arg, const char* value, LaunchOptions* o)
{
    PsxNetplayConfig& net = o->netplay;
    if (arg == "--bios") {
        o->bios_path = value;
        o->bios_given = true;
    } else if (arg == "--game") {
        o->game_path = value;
    } else if (arg == "--disc") {
        o->disc_path = value;
    } else if (arg == "--debug-port") {
        // The debug server is not started by the start-up sequence; the port is accepted and unused.
        o->debug_port_given = true;
    } else if (arg == "--memcard-dir") {
        o->memcard_dir = value;
    } else if (arg == "--renderer") {
        if (const int renderer = renderer_from_name(value); renderer != kRendererNone)
            o->renderer_override = renderer;
    } else if (arg == "--window-title") {
        o->window_title = value;
    } else if (arg == "--net-slot") {
        net.slot = decimal(value);
    } else if (arg == "--net-input-player") {
        net.input_player = decimal(value);
    } else if (arg == "--net-bind") {
        psx_netplay_copy_address(net.bind, value);
    } else if (arg == "--net-peer") {
        psx_netplay_copy_address(net.peer, value);
    } else if (arg == "--net-delay") {
        net.delay = decimal(value);
    } else if (arg == "--net-session-id") {
        net.session_id = uint32_t(std::strtoul(value, nullptr, 10));
    } else {
        return false;
    }
    if (arg.starts_with("--net-"))
        net.enabled = 1;
    return true;
}

}  // namespace

void parse_command_line(int argc, const char* const* argv, LaunchOptions* o)
{
    bool positional_bios_taken = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (i + 1 < argc && apply_valued_option(arg, argv[i + 1], o)) {
            if (arg == "--bios")
                positional_bios_taken = true;
            ++i;
            continue;
        }
        if (arg == "--launcher") {
            o->force_launcher = true;
        } else if (arg == "--no-launcher") {
            o->no_launcher = true;
        } else if (arg == "--headless") {
            o->headless = true;
            o->no_launcher = true;
        } else if (arg == "--netplay") {
            o->netplay.enabled = 1;
        } else if (arg.starts_with("-")) {
            // Unknown options, and value-taking options given last, are skipped alone.
        } else if (positional_bios_taken) {
            std::fprintf(stderr, "corvane: ignoring unexpected positional argument after BIOS selection: %s\n",
                         argv[i]);
        } else {
            o->bios_path = argv[i];
            o->bios_given = true;
            positional_bios_taken = true;
        }
    }
}

std::string debug_port_notice(bool option_given, bool config_given)
{
    if (!option_given && !config_given)
        return {};
    const std::string what = option_given && config_given ? "--debug-port and [runtime] debug_port have"
                             : option_given              ? "--debug-port has"
                                                         : "[runtime] debug_port has";
    return "corvane: " + what + " no effect: this program does not start the debug server\n";
}

StartupSwitches read_startup_switches()
{
    return startup_switches_from(s_headless_switch.is_set() ? s_headless_switch.text().c_str() : nullptr,
                                 s_no_launcher_switch.is_set());
}

StartupSwitches startup_switches_from(const char* headless, bool no_launcher_set)
{
    return {headless && headless[0] != '\0' && headless[0] != '0', no_launcher_set};
}

void apply_startup_switches(const StartupSwitches& switches, LaunchOptions* options)
{
    if (switches.headless) {
        options->headless = true;
        options->no_launcher = true;
    }
}

bool launcher_should_run(const LaunchOptions& options, const StartupSwitches& switches, bool settings_skip_launcher)
{
    if (options.force_launcher)
        return true;
    return !(switches.no_launcher || options.no_launcher || settings_skip_launcher);
}
