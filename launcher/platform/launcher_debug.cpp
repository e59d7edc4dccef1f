/*
 * Drives the launcher from a text script of commands separated by semicolons. launcher_debug_init
 * takes it from the environment and splits it into a command list; launcher_debug_step is then
 * called repeatedly and runs at most one command per call, or counts down a wait, or polls an
 * await. When the commands run out, the next step makes the launcher quit. The script's position
 * lives in file-level state, so a script interrupted by a match can go on in the launcher's next
 * run. Hooks are offered each command before the built-in ones and supply all the conditions for
 * awaits.
 */
#include "launcher/platform/launcher_debug.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/model/launcher_model_players.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_settings.h"
#include "launcher/platform/launcher_capture_png.h"
#include "launcher/platform/launcher_platform.h"

namespace {

struct ViewName {
    const char* name;
    int32_t view;
};
// The names "view:" accepts; any other name leaves the view as it is, without a message.
constexpr ViewName kViews[] = {{"dashboard", kViewDashboard},
                               {"settings", kViewSettings},
                               {"controller", kViewController},
                               {"mods", kViewMods},
                               {"assist_tools", kViewAssist},
                               {"credits", kViewCredits}};

constexpr Uint64 kMsPerSecond = 1000;

char s_source[kLauncherScriptBytes];  // the script as it was given, to know it again in a later run
// The working copy, which the splitting cuts into pieces. s_commands points into it, so it must
// stay unchanged until the next script is loaded.
char s_script[kLauncherScriptBytes];
const char* s_commands[kLauncherScriptCommands];
int s_count = 0;
// Index of the command to run next; an await keeps it in place until it is done.
int s_next = 0;
// Steps still to be skipped. "wait:3" lets the next three steps pass, and the command after it
// runs in the fourth.
int s_wait = 0;
bool s_active = false;
// The run ended with play while commands remained: the next run goes on with them.
bool s_left_for_play = false;
// When the await in progress gives up; 0 when none is in progress.
Uint64 s_await_deadline = 0;
void (*s_shot_hook)(const char* png_path) = nullptr;
LauncherScriptHooks s_hooks{};

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void run_view(LauncherModel* m, const char* name)
{
    for (const ViewName& v : kViews)
        if (std::strcmp(name, v.name) == 0)
            launcher_model_set_view(m, v.view);
}

void run_size(LauncherPlatform* p, const char* arg)
{
    int w = 0, h = 0;
    if (std::sscanf(arg, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || p == nullptr || p->window == nullptr)
        return;
    SDL_SetWindowSize(p->window, w, h);
    // Refreshed in the same step as the resize, so the platform record does not have to wait for a
    // window event.
    launcher_platform_refresh_metrics(p);
}

void run_click(LauncherPlatform* p, const char* arg)
{
    float x = 0, y = 0;
    if (std::sscanf(arg, "%f,%f", &x, &y) != 2 || p == nullptr || p->window == nullptr)
        return;
    const Uint32 window_id = SDL_GetWindowID(p->window);
    // Moves the real cursor as well, so code that polls the mouse position can agree with code
    // that reads the queued events.
    SDL_WarpMouseInWindow(p->window, int(x), int(y));
    SDL_Event e{};
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id;
    e.motion.x = int(x);
    e.motion.y = int(y);
    SDL_PushEvent(&e);
    for (const Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
        // SDL_Event is a union, so it is cleared before the button fields are filled; otherwise
        // bytes of the previous event would remain. SDL_PushEvent copies the event, which lets one
        // variable serve for all three.
        e = SDL_Event{};
        e.button.type = type;
        e.button.windowID = window_id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = int(x);
        e.button.y = int(y);
        SDL_PushEvent(&e);
    }
}

void run_key(LauncherPlatform* p, const char* name)
{
    const SDL_Keycode key = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (key == SDLK_UNKNOWN) {
        std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        return;
    }
    const Uint32 window_id = p != nullptr && p->window != nullptr ? SDL_GetWindowID(p->window) : 0;
    // Press and release are queued together in one step, so a scripted key is never left held
    // down. Without a window the events carry window id 0.
    for (const Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
        SDL_Event e{};
        e.key.type = type;
        e.key.windowID = window_id;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        e.key.keysym.mod = KMOD_NONE;
        SDL_PushEvent(&e);
    }
}

constexpr char kAwaitPrefix[] = "await:";

// The condition of "await:<seconds>:<condition>" (arg is the text after the prefix); its seconds go to
// *seconds when asked for.
const char* await_condition(const char* arg, long* seconds = nullptr)
{
    char* rest = nullptr;
    const long s = std::strtol(arg, &rest, 10);
    if (seconds != nullptr)
        *seconds = s;
    // For "5:match" strtol stops at the colon and "match" is returned. Only that colon is skipped,
    // so a condition may contain others, as an address with a port does. Without a number the
    // seconds are 0 and the condition starts at the beginning.
    return *rest == ':' ? rest + 1 : rest;
}

int condition_holds(LauncherModel* m, const char* condition)
{
    // With no hook set, every condition is unknown, and run_await passes over it with a message.
    return s_hooks.condition != nullptr ? s_hooks.condition(m, condition) : -1;
}

// "await:<seconds>:<condition>": true once the condition holds (or is unknown); past its time the
// launcher quits, so a script that waits for what never comes ends instead of hanging.
bool run_await(LauncherModel* m, const char* arg)
{
    long seconds = 0;
    const char* condition = await_condition(arg, &seconds);
    const Uint64 now = SDL_GetTicks64();
    // Set on the first poll only, so later polls do not push the end back. With 5 seconds,
    // starting at tick 2000, the deadline is 7000: a poll at 6999 still waits and one at 7000
    // gives up. Negative seconds count as 0.
    if (s_await_deadline == 0)
        s_await_deadline = now + Uint64(std::max(seconds, 0L)) * kMsPerSecond;
    // Asked before the time is checked, so a condition that holds at the last poll still counts,
    // and even an await of 0 seconds gets one try.
    const int holds = condition_holds(m, condition);
    if (holds < 0)
        std::fprintf(stderr, "[dbg] unknown condition: %s\n", condition);
    if (holds != 0) {
        s_await_deadline = 0;
        return true;
    }
    if (now < s_await_deadline)
        return false;
    std::fprintf(stderr, "[dbg] await timed out after %ld s: %s\n", seconds, condition);
    s_await_deadline = 0;
    m->exit_code = kExitQuit;
    // True although the wait failed: the command is finished, and the exit code now keeps further
    // steps from running the rest.
    return true;
}

// Runs one command; false when it is to run again on the next frame (an await still waiting).
bool run_command(LauncherPlatform* p, LauncherModel* m, const char* c)
{
    const char* arg = nullptr;
    // Tests a prefix and, when it fits, leaves arg at the text behind it for the branch that
    // follows.
    const auto is = [&](const char* prefix) {
        if (!starts_with(c, prefix))
            return false;
        arg = c + std::strlen(prefix);
        return true;
    };
    // The hook goes first so that it can take a command whose prefix a built-in also matches, such
    // as "view:netplay", which "view:" would drop because kViews has no such name.
    if (s_hooks.command != nullptr && s_hooks.command(m, c))
        return true;
    if (is(kAwaitPrefix))
        return run_await(m, arg);
    if (is("view:"))
        run_view(m, arg);
    else if (is("player:"))
        m->current_player = std::clamp(std::atoi(arg), 0, kLauncherMaxPlayers - 1);
    else if (is("capbtn:"))
        launcher_model_begin_capture(m, std::atoi(arg));
    else if (is("caphk:"))
        launcher_model_begin_hk_capture(m, std::atoi(arg));
    else if (is("size:"))
        run_size(p, arg);
    else if (is("click:"))
        run_click(p, arg);
    else if (is("key:"))
        run_key(p, arg);
    else if (is("wait:"))
        s_wait = std::atoi(arg);
    else if (is("shot:")) {
        // Without a platform the size is 0 x 0, which launcher_capture_png turns down. Its result
        // is not used, so the shot hook is called after a failed capture too.
        launcher_capture_png(arg, p != nullptr ? p->pixel_width : 0, p != nullptr ? p->pixel_height : 0);
        if (s_shot_hook != nullptr)
            s_shot_hook(arg);
    }
    else if (is("quit"))
        m->exit_code = kExitQuit;
    else
        std::fprintf(stderr, "[dbg] unknown command: %s\n", c);
    // A command that is unknown or failed counts as done as well, so the script moves on instead
    // of repeating it.
    return true;
}

}  // namespace

void launcher_debug_init_text(const char* script)
{
    // Everything about the previous script is reset, but the hooks are kept, so they may be set
    // before or after this call.
    s_count = s_next = s_wait = 0;
    s_active = s_left_for_play = false;
    s_await_deadline = 0;
    std::memset(s_script, 0, sizeof s_script);
    std::memset(s_source, 0, sizeof s_source);
    if (script == nullptr || script[0] == '\0')
        return;
    std::strncpy(s_source, script, sizeof s_source - 1);
    // Both buffers were zeroed and one byte is held back, so a script that is too long is cut but
    // still terminated.
    std::strncpy(s_script, script, sizeof s_script - 1);
    char* save = nullptr;
    for (char* piece = strtok_r(s_script, ";", &save); piece != nullptr; piece = strtok_r(nullptr, ";", &save)) {
        // Spaces are removed in front only; those before a semicolon stay part of the command.
        // From "quit; ;wait:2" the blank piece is skipped and two commands remain.
        while (*piece == ' ')
            ++piece;
        if (*piece == '\0')
            continue;
        // Tested before storing, so the array cannot overrun; commands beyond the limit are
        // dropped.
        if (s_count == kLauncherScriptCommands)
            break;
        s_commands[s_count++] = piece;
    }
    s_active = s_count > 0;
    if (s_active)
        std::fprintf(stderr, "[dbg] script: %d commands\n", s_count);
}

void launcher_debug_init()
{
    const char* script = SDL_getenv("LNG_SCRIPT");
    // Compares no more than s_source can hold, so a script that was cut when it was stored is
    // still recognised.
    const bool same = script != nullptr && std::strncmp(script, s_source, sizeof s_source - 1) == 0;
    // Going on needs all three: the last run left for play, the script is the same and commands
    // remain. Otherwise the script starts from the top, or is switched off if none is given.
    if (!(s_left_for_play && same && s_next < s_count)) {
        launcher_debug_init_text(script);
        return;
    }
    // The run after a match: an await that the match's start ended is over.
    s_left_for_play = false;
    s_wait = 0;
    // A deadline still set means the match began during an await. That command is skipped here, as
    // polling it again would start a fresh wait in the new run.
    if (s_await_deadline != 0) {
        s_await_deadline = 0;
        ++s_next;
    }
    std::fprintf(stderr, "[dbg] script goes on at command %d of %d\n", s_next + 1, s_count);
}

void launcher_debug_set_hooks(const LauncherScriptHooks& hooks) { s_hooks = hooks; }

bool launcher_debug_active() { return s_active; }

bool launcher_debug_script_given()
{
    // Asks the environment rather than s_active, so the answer does not depend on
    // launcher_debug_init having run. A script of nothing but semicolons counts as given although
    // it yields no commands.
    const char* script = SDL_getenv("LNG_SCRIPT");
    return script != nullptr && script[0] != '\0';
}
void launcher_debug_set_shot_hook(void (*hook)(const char* png_path)) { s_shot_hook = hook; }
int launcher_debug_command_count() { return s_count; }

void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model)
{
    if (!s_active || model == nullptr)
        return;
    // Once the launcher is leaving, no more commands run and waits stop counting; what remains is
    // to record where the next run should go on.
    if (model->exit_code != kExitRunning) {
        // A match can start before the await for it has had its first frame (a guest's start comes
        // from the network): an await whose condition holds as the run leaves for play is over, or the
        // run after the match would wait for that match again.
        if (model->exit_code == kExitPlay && s_next < s_count && starts_with(s_commands[s_next], kAwaitPrefix) &&
            condition_holds(model, await_condition(s_commands[s_next] + std::strlen(kAwaitPrefix))) > 0) {
            s_await_deadline = 0;
            ++s_next;
        }
        s_left_for_play = model->exit_code == kExitPlay && s_next < s_count;
        return;
    }
    if (s_wait > 0) {
        --s_wait;
        return;
    }
    if (s_next >= s_count) {
        // Reached one step after the last command, or later if that was a wait, so the final
        // command's effects come before the quit.
        model->exit_code = kExitQuit;
        return;
    }
    if (run_command(platform, model, s_commands[s_next]))
        ++s_next;
    // Recorded here as well because the command just run may itself have started the match, and no
    // further step need follow in this run. s_next has already moved on, so the next run begins
    // with the command after it.
    s_left_for_play = model->exit_code == kExitPlay && s_next < s_count;
}
