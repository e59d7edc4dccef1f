// The Assist Tools page (view 5): the host's optional assist mode, its fast-forward speed and the
// bindings of its host shortcuts.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_assist_page(LauncherModel* model, const LauncherTheme* theme);
