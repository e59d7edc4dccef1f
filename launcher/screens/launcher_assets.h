// The launcher's artwork and fonts: the asset-path rule shared by every screen, the pictures
// loaded once per run (an empty texture when a file is missing), and the font atlas and style
// built from the theme whenever the display scale changes.
#pragma once

#include <string>

struct LauncherModel;
struct LauncherTheme;

// A path as given when it is absolute ("/..." or a drive letter), else beside the executable;
// backslashes become slashes.
std::string asset(const char* name);

void launcher_assets_load(const LauncherModel* m);
void launcher_assets_free();
void launcher_fonts_resolve();
// Rebuilds the font atlas (with a drawn box for characters the atlas cannot hold) and the style.
void apply_scale(const LauncherTheme& theme);
