// The launcher's panel registry: every panel a page can show, which page shows it, its layout
// column, its availability test and its draw function. Each console row lists the panels of its
// dashboard, settings and controller pages by id; a listed panel is drawn when its test passes.
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

struct LauncherPanel {
    const char* id;
    int32_t view;    // 0 Dashboard, 1 Settings, 2 Controller
    int32_t column;  // 0 left, 1 right or stacked, 2 wide/last
    int32_t (*avail)(const LauncherModel* model);  // null: always available
    void (*draw)(LauncherModel* model, const LauncherTheme* theme);
};

extern "C" {
// The first row of the registry; the table ends with a row whose id is null.
const LauncherPanel* launcher_panels_all();
// The row whose id equals `id` byte for byte; null for a null id or no match.
const LauncherPanel* launcher_panel_find(const char* id);
// False for a null row; true for a row without a test; else whether the test passes.
int32_t launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model);
}

// The registry row of `id` when the null-terminated list `names` holds it and the row is available;
// null otherwise (also for a null list).
const LauncherPanel* find_composed(const char* const* names, const char* id, const LauncherModel* model);
