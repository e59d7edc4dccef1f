// A PlayStation host description as the shell gives it, for the launcher model's tests.
#pragma once

#include <memory>

#include "launcher/keel_launcher_records.h"
#include "launcher/model/launcher_model.h"

namespace launcher_test {

inline KeelLauncherCGameInfo psx_game_info(int32_t players = 2)
{
    KeelLauncherCGameInfo g{};
    g.title = "Moth Crown";
    g.console_name = "PLAYSTATION";
    g.system_id = "psx";
    g.media_noun = "Disc";
    g.max_players = players;
    g.offers_pad_modes = 1;
    g.offers_analog = 1;
    g.offers_bios = 1;
    return g;
}

// The model is large (two settings records and its texts): kept off the test's stack.
inline std::unique_ptr<LauncherModel> make_model(const KeelLauncherCGameInfo* g, const KeelLauncherCSettings* s = nullptr,
                                                 const char* rom = nullptr)
{
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), s, g, rom);
    return m;
}

}  // namespace launcher_test
