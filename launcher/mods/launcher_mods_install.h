// The "Install .psxmod" button of the mods screens: picks a package archive and hands it to the
// provider's installer.
#pragma once

struct LauncherModel;

void draw_mod_install_button(LauncherModel* model);
