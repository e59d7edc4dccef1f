// Web links of the mods screens, drawn in the theme's link colour; clicking opens the address in
// the desktop's browser when it is an http or https address, and nothing else.
#pragma once

struct LauncherTheme;

void draw_mod_link(const char* label, const char* url, const LauncherTheme* theme);
// "Source: " and a link labelled `label` (or "Project page"); nothing without an address.
void draw_mod_source_link(const char* label, const char* url, const LauncherTheme* theme);
