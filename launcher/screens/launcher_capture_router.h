// Where each window event goes while the launcher runs: to ImGui, or to the bind, hotkey or camera
// capture that the controller and settings screens started. A capture takes only the inputs that
// its target can hold; everything else it does not consume is dropped.
#pragma once

#include <SDL.h>

struct LauncherModel;

// Sets `quit_requested` (when given) on a quit or window-close request, which no capture consumes.
// Returns true when the event goes on to ImGui (no capture runs).
bool launcher_route_event(LauncherModel* m, const SDL_Event& e, unsigned char* quit_requested);

// Once per frame: a d-pad that reports only held state still reaches a PlayStation pad capture
// of the four directions, and a pad waiting to come to rest releases the capture's wait.
void launcher_capture_held_dpad(LauncherModel* m);
