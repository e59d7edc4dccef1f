/*
 * Turns the command line and two environment switches into launch options, and decides whether the
 * launcher opens. Two tables pair option names with small functions that write the fields; the
 * parser walks the arguments from left to right and looks each one up there, then treats what is
 * left as a BIOS path. Input it cannot use is reported on stderr and replaced or skipped, and
 * parsing goes on. The environment is read apart from the command line and then merged into the
 * same options.
 */
#include "app/launch_options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env_switch.h"

namespace {

platform::EnvSwitch s_headless_switch{"PSX_HEADLESS"};
platform::EnvSwitch s_no_launcher_switch{"PSX_NO_LAUNCHER"};

// The seats, the input players and the input delays a match takes.
constexpr long kSlotHost = 0, kSlotGuest = 1;
constexpr long kInputPlayerOwnPad = -1, kInputPlayerLast = 1;
constexpr long kDelayMaxFrames = kNetMaxDelayFrames;

// The whole text as a decimal number (sign allowed); nullopt when it is not one or does not fit.
std::optional<long> decimal(const char* text)
{
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Refuses text without digits, trailing characters as in "12x", and overflow. The 32-bit
    // bounds matter where long is wider, and they let the setters cast the result to int32_t
    // without loss.
    if (end == text || *end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return value;
}

// A number the option cannot take is named with what it takes and what the run uses instead.
void tell_number(const char* option, const char* text, bool is_number, const char* accepted, const std::string& used)
{
    std::fprintf(stderr, "corvane: %s %s %s: %s; %s\n", option, text, is_number ? "is out of range" : "is not a number",
                 accepted, used.c_str());
}

// Text that is not a number gives 0, as it always has.
void set_slot(const char* v, LaunchOptions* o)
{
    constexpr const char* kAccepted = "the slots are 0 (the host) and 1 (the guest)";
    const std::optional<long> n = decimal(v);
    // Any slot above 0 joins as the guest.
    const long used = !n ? kSlotHost : *n > kSlotHost ? kSlotGuest : kSlotHost;
    // Replaced numbers are reported too: 5 becomes slot 1 and -3 becomes slot 0, each with a
    // message, while 0 and 1 pass silently.
    if (!n || *n < kSlotHost || *n > kSlotGuest)
        tell_number("--net-slot", v, n.has_value(), kAccepted, "slot " + std::to_string(used) + " is used");
    o->netplay.slot = int32_t(used);
}

// Unlike the slot and the delay, a number out of range is reported but stored unchanged, so a
// reader of the field can meet a value such as 7. Only text that gives no number is replaced, by
// 0.
void set_input_player(const char* v, LaunchOptions* o)
{
    constexpr const char* kAccepted = "the input players are -1 (the seat's own pad), 0 and 1";
    const std::optional<long> n = decimal(v);
    if (!n)
        tell_number("--net-input-player", v, false, kAccepted, "host player 0 drives the seat");
    else if (*n < kInputPlayerOwnPad || *n > kInputPlayerLast)
        tell_number("--net-input-player", v, true, kAccepted, "the first host player with a device drives the seat");
    o->netplay.input_player = int32_t(n.value_or(0));
}

void set_delay(const char* v, LaunchOptions* o)
{
    const std::string accepted = "the input delay is 0 to " + std::to_string(kDelayMaxFrames) + " frames";
    const std::optional<long> n = decimal(v);
    // std::clamp needs its three arguments to have one type, hence 0L beside the long limit. A
    // delay of -2 becomes 0.
    const long used = !n ? 0 : std::clamp(*n, 0L, kDelayMaxFrames);
    // The two differ exactly when the clamp moved the number. The test for a missing number comes
    // first, so an empty optional is not read.
    if (!n || used != *n)
        tell_number("--net-delay", v, n.has_value(), accepted.c_str(), "a delay of " + std::to_string(used) + " is used");
    o->netplay.delay = int32_t(used);
}

void set_session_id(const char* v, LaunchOptions* o)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    // strtoul accepts a minus sign and wraps the result: where unsigned long has 32 bits, "-1"
    // would come out as 4294967295 and pass the range test, so the sign is refused by itself. The
    // UINT32_MAX test covers platforms with a wider long.
    const bool is_number = end != v && *end == '\0' && errno != ERANGE && n <= UINT32_MAX && v[0] != '-';
    if (!is_number)
        tell_number("--net-session-id", v, false, "a session id is a whole number from 0 to 4294967295",
                    "session 0 is used");
    o->netplay.session_id = is_number ? uint32_t(n) : 0;
}

struct RendererName {
    const char* name;
    int renderer;
};
// Serves both the lookup and the list in the message, so a new row extends both. Names match
// exactly, including case.
constexpr RendererName kRendererNames[] = {
    {"software", kRendererSoftware},
    {"opengl", kRendererOpenGL},
    {"vulkan", kRendererVulkan},
};

void set_renderer(const char* value, LaunchOptions* o)
{
    for (const RendererName& r : kRendererNames)
        if (std::string_view(value) == r.name) {
            o->renderer_override = r.renderer;
            return;
        }
    // The value is skipped and the settings' renderer stays; the player is told what counts.
    std::string accepted;
    for (const RendererName& r : kRendererNames)
        accepted += std::string(accepted.empty() ? "" : ", ") + r.name;
    std::fprintf(stderr, "corvane: --renderer %s skipped: the renderers are %s\n", value, accepted.c_str());
}

// The options that take a value, and what each does with it. Those named "--net-..." also enable
// netplay.
struct ValuedOption {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; they
    // write only through the options pointer they are given.
    void (*apply)(const char* value, LaunchOptions* o);
};
// A name must not also stand in the flag table: the parser tries this table first and would reach
// the flag only when the name came last on the command line.
constexpr ValuedOption kValuedOptions[] = {
    {"--bios",
     [](const char* v, LaunchOptions* o) {
         o->bios_path = v;
         o->bios_given = true;
     }},
    {"--game", [](const char* v, LaunchOptions* o) { o->game_path = v; }},
    {"--disc", [](const char* v, LaunchOptions* o) { o->disc_path = v; }},
    // The debug server is not started by the start-up sequence; the port is accepted and unused.
    {"--debug-port", [](const char*, LaunchOptions* o) { o->debug_port_given = true; }},
    {"--memcard-dir", [](const char* v, LaunchOptions* o) { o->memcard_dir = v; }},
    {"--renderer", set_renderer},
    {"--window-title", [](const char* v, LaunchOptions* o) { o->window_title = v; }},
    {"--net-slot", set_slot},
    {"--net-input-player", set_input_player},
    {"--net-bind", [](const char* v, LaunchOptions* o) { psx_netplay_copy_address(o->netplay.bind, v); }},
    {"--net-peer", [](const char* v, LaunchOptions* o) { psx_netplay_copy_address(o->netplay.peer, v); }},
    {"--net-delay", set_delay},
    {"--net-session-id", set_session_id},
};

struct FlagOption {
    const char* name;
    void (*apply)(LaunchOptions* o);
};
constexpr FlagOption kFlagOptions[] = {
    {"--launcher", [](LaunchOptions* o) { o->force_launcher = true; }},
    {"--no-launcher", [](LaunchOptions* o) { o->no_launcher = true; }},
    {"--headless",
     [](LaunchOptions* o) {
         // A headless run also suppresses the launcher, but --launcher still wins in
         // launcher_should_run, whichever of the two comes first.
         o->headless = true;
         o->no_launcher = true;
     }},
    {"--netplay", [](LaunchOptions* o) { o->netplay.enabled = 1; }},
};

const ValuedOption* valued_option(std::string_view arg)
{
    for (const ValuedOption& option : kValuedOptions)
        if (arg == option.name)
            return &option;
    // Null is an ordinary answer here: the parser then tries the flags and the positional path.
    return nullptr;
}

const FlagOption* flag_option(std::string_view arg)
{
    for (const FlagOption& option : kFlagOptions)
        if (arg == option.name)
            return &option;
    return nullptr;
}

// Every option the command line knows, for the line about one it skipped.
std::string option_names()
{
    std::string names;
    for (const ValuedOption& option : kValuedOptions)
        names += std::string(names.empty() ? "" : " ") + option.name + " VALUE";
    // The valued options have already filled the text, so a leading space is right for each flag.
    for (const FlagOption& option : kFlagOptions)
        names += std::string(" ") + option.name;
    return names;
}

}  // namespace

void parse_command_line(int argc, const char* const* argv, LaunchOptions* o)
{
    bool positional_bios_taken = false;
    // Starts at 1 because argv[0] is the program itself.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        const ValuedOption* valued = valued_option(arg);
        if (valued && i + 1 < argc) {
            // The next argument is taken as the value whatever it looks like, so "--bios
            // --headless" makes "--headless" the BIOS path. Advancing i keeps the value from being
            // parsed as an argument of its own.
            valued->apply(argv[++i], o);
            // Netplay is enabled even when the setter refused the value: "--net-slot abc" gives
            // slot 0 with netplay on. The flag --netplay lacks the second hyphen and sets the
            // field itself.
            if (arg.starts_with("--net-"))
                o->netplay.enabled = 1;
            // A bare path after --bios is ignored, whereas --bios after a bare path still replaces
            // it.
            if (arg == "--bios")
                positional_bios_taken = true;
        } else if (const FlagOption* flag = flag_option(arg)) {
            flag->apply(o);
        } else if (valued) {
            // A value-taking option given last is skipped like an unknown one.
            std::fprintf(stderr, "corvane: %s skipped: it needs a value after it\n", argv[i]);
        } else if (arg.starts_with("-")) {
            // Unknown options are skipped alone; the player is told which ones there are.
            std::fprintf(stderr, "corvane: unknown option %s skipped; the options are: %s\n", argv[i],
                         option_names().c_str());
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
    // The verb follows the number of sources: both given yields "have", one alone "has".
    const std::string what = option_given && config_given ? "--debug-port and [runtime] debug_port have"
                             : option_given              ? "--debug-port has"
                                                         : "[runtime] debug_port has";
    return "corvane: " + what + " no effect: this program does not start the debug server\n";
}

StartupSwitches read_startup_switches()
{
    // The text pointer is used only during this call, since the result keeps two bools and no
    // text. The second switch counts by being set; its text is not looked at.
    return startup_switches_from(s_headless_switch.is_set() ? s_headless_switch.text().c_str() : nullptr,
                                 s_no_launcher_switch.is_set());
}

StartupSwitches startup_switches_from(const char* headless, bool no_launcher_set)
{
    // Only the first character decides: null, "", "0" and "01" leave headless off, while "1" and
    // "yes" turn it on. The null test must come first, as the others read the text.
    return {headless && headless[0] != '\0' && headless[0] != '0', no_launcher_set};
}

void apply_startup_switches(const StartupSwitches& switches, LaunchOptions* options)
{
    // Headless is only ever turned on here, so PSX_HEADLESS=0 does not undo --headless. The
    // no_launcher switch is not copied, because launcher_should_run reads it from the switches.
    if (switches.headless) {
        options->headless = true;
        options->no_launcher = true;
    }
}

bool launcher_should_run(const LaunchOptions& options, const StartupSwitches& switches, bool settings_skip_launcher)
{
    // Must be tested before the rest: --launcher overrides the environment switch, --no-launcher
    // and the saved setting. Without it, one of those three is enough to skip the launcher.
    if (options.force_launcher)
        return true;
    return !(switches.no_launcher || options.no_launcher || settings_skip_launcher);
}
