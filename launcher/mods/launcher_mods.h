// The launcher's mods screens: the Mods page (view 4) with its ROM-patch section, the installed
// packages screen, the mod features screen, and the option widgets that the packages screen, the
// features screen and the lobby's mods dialog share.
#pragma once

#include <cstddef>

#include "launcher/mods/keel_launcher_mods.h"

struct LauncherModel;
struct LauncherTheme;

void draw_mods_page(LauncherModel* model, const LauncherTheme* theme);
void draw_mod_packages(LauncherModel* model, const LauncherTheme* theme);
void draw_mod_features(LauncherModel* model, const LauncherTheme* theme);

// "by: " and the author text, with the named links clickable (opened only for http and https).
void draw_linkified_mod_author(const char* author, const KeelLauncherCModAuthorLink* links, int link_count,
                               const LauncherTheme* theme);
// One feature option: drawn, and committed to the provider when changed (never when disabled).
void draw_mod_feature_option(LauncherModel* model, const KeelLauncherCModFeature& feature,
                             const KeelLauncherCModOption& option);
// Text and integer widgets over a 128-byte value buffer; true when a new value was committed into it.
bool draw_mod_text_option(const KeelLauncherCModOption& option, char* value, size_t size);
bool draw_mod_integer_option(const KeelLauncherCModOption& option, char* value, size_t size);

// Reads choice `index` of the option being drawn; true when filled.
using ModChoiceReader = bool (*)(const void* context, int index, KeelLauncherCModChoice* out);
// The widget of one option by its kind (switch, choice, integer, text) over its value buffer;
// true when the value changed. Switches and choices show the description on hover.
bool draw_mod_option_widget(const KeelLauncherCModOption& option, char* value, size_t size, ModChoiceReader read,
                            const void* context);
// A group heading when `group` differs from the last one (`last`, 96 bytes, is updated): spacing,
// the group's name (or `unnamed` for an empty group) and a separator.
void draw_mod_option_heading(char* last, size_t size, const char* group, const char* unnamed,
                             const LauncherTheme* theme);
