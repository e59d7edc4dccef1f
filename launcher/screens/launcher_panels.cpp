/*
 * Holds the table of panels and answers which of them a page may show. A page passes its list of
 * ids, an id and the model to find_composed, which checks the list, looks the row up and runs its
 * availability test, giving back the row to draw or null. The table is constant, so the answers
 * change only with the model and the list.
 */
#include "launcher/screens/launcher_panels.h"

#include <cstring>

#include "launcher/model/launcher_model_players.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/screens/launcher_screens.h"

namespace {

constexpr int32_t kSaveKindFile = 1;
constexpr int32_t kSaveKindMemoryCards = 2;

int32_t avail_identity(const LauncherModel* m) { return m->offers_identity ? 1 : 0; }

// Memory cards need nothing more, but a save file also needs a path in the model. Without a
// profile there is no save panel.
int32_t avail_save(const LauncherModel* m)
{
    if (m->profile == nullptr)
        return 0;
    const int32_t kind = m->profile->save_kind;
    return kind == kSaveKindMemoryCards || (kind == kSaveKindFile && m->save_file_path != nullptr) ? 1 : 0;
}

int32_t avail_tpak(const LauncherModel* m) { return m->extra_slot_count > 0 ? 1 : 0; }
int32_t avail_system(const LauncherModel* m) { return m->offers_bios ? 1 : 0; }
int32_t avail_solar(const LauncherModel* m) { return m->offers_solar ? 1 : 0; }

int32_t avail_input(const LauncherModel* m)
{
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ? 1 : 0;
}

// Ids must be unique, since a lookup stops at the first match, and the null row must stay last
// because the searches have no other end. A null test means the panel is always available.
constexpr LauncherPanel kPanelRegistry[] = {
    {"game", kViewDashboard, 0, nullptr, panel_game_draw},
    {"controller", kViewDashboard, 1, nullptr, panel_controller_draw},
    {"identity", kViewDashboard, 1, avail_identity, panel_identity_draw},
    {"save", kViewDashboard, 2, avail_save, panel_save_draw},
    {"tpak", kViewDashboard, 2, avail_tpak, panel_tpak_draw},
    {"video", kViewSettings, 0, nullptr, panel_video_draw},
    {"audio", kViewSettings, 1, nullptr, panel_audio_draw},
    {"input", kViewSettings, 1, avail_input, panel_input_draw},
    {"system", kViewSettings, 1, avail_system, panel_system_draw},
    {"solar", kViewSettings, 1, avail_solar, panel_solar_draw},
    {"hotkeys", kViewSettings, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", kViewController, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// The list must end with a null pointer, and comparison is exact, case included.
bool list_holds(const char* const* names, const char* id)
{
    for (; *names != nullptr; ++names)
        if (std::strcmp(*names, id) == 0)
            return true;
    return false;
}

}  // namespace

extern "C" {

const LauncherPanel* launcher_panels_all() { return kPanelRegistry; }

const LauncherPanel* launcher_panel_find(const char* id)
{
    if (id == nullptr)
        return nullptr;
    for (const LauncherPanel* p = kPanelRegistry; p->id != nullptr; ++p)
        if (std::strcmp(p->id, id) == 0)
            return p;
    return nullptr;
}

int32_t launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model)
{
    if (panel == nullptr)
        return 0;
    // The tests read the model without checking it, so a row that has one needs a model that is
    // not null.
    return panel->avail == nullptr || panel->avail(model) != 0 ? 1 : 0;
}
}

const LauncherPanel* find_composed(const char* const* names, const char* id, const LauncherModel* model)
{
    if (names == nullptr || id == nullptr || !list_holds(names, id))
        return nullptr;
    // An id that is listed but not in the table gives null here, which the availability check
    // turns into 0, so the result is null as well.
    const LauncherPanel* p = launcher_panel_find(id);
    return launcher_panel_available(p, model) ? p : nullptr;
}
