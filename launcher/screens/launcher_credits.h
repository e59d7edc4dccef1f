// The Credits page (view 6): the game's credits text.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_credits_page(LauncherModel* model, const LauncherTheme* theme);
