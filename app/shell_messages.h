// The shell's messages to the player: every problem the player must act on is printed to standard
// error and, unless the run is headless, shown in a message box as well.
#pragma once

#include <string>

// The host's headless setting (host_settings().headless): 1 for a run without windows or message
// boxes (--headless, PSX_HEADLESS); prompts then fail.
#include "host/host_settings.h"

// Print "caption: text" to standard error; unless headless, show a box with an information icon,
// resp. a warning icon.
void launcher_info(const char* caption, const std::string& text);
void launcher_warning(const char* caption, const std::string& text);
