// A start-up's configuration layers over files in a private folder: game.toml and settings.toml
// are written as given, loaded by the real readers and applied in start-up's order.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/bios_resolve.h"
#include "app/startup.h"
#include "config/game_config.h"
#include "config/user_settings.h"
#include "tests/support/temp_folder.h"

namespace corvane_test {

// The [game] table with the executable layout written out, so no EXE file is needed.
inline const std::string kGameTable = R"([game]
name = "Moth Crown"
id = "SZZZ-12345"
exe = "SZZZ_123.45"
load_address = "0x80010000"
entry_pc = "0x80010000"
text_size = "0x60000"
[zodevuvu]
seeds = "seeds.txt"
)";

class ConfigurationLayers : public ::testing::Test {
protected:
    void SetUp() override
    {
        shell_settings_reset();
        s_openbios_allowed = true;
        s_picker_game_name = "Corvane";
        std::filesystem::create_directories(tmp_.path() / ".git");
    }

    // Applies game.toml (kGameTable followed by `game_extra`; none when `with_game` is false) and
    // settings.toml (absent when empty), returning what was printed to standard output.
    std::string apply(const std::string& game_extra, const std::string& settings, const ShellEnvironment& env = {},
                      bool with_game = true)
    {
        std::optional<CorvaneV4::GameConfig> game;
        if (with_game)
            game = CorvaneV4::load_game_config(tmp_.write("game.toml", kGameTable + game_extra));
        settings_path_ = tmp_.path() / "settings.toml";
        if (!settings.empty())
            tmp_.write("settings.toml", settings);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        apply_configuration_layers(game ? &*game : nullptr, CorvaneV4::load_user_settings(settings_path_),
                                   settings_path_, env, &options_, &values_);
        stderr_ = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }

    TempFolder tmp_;
    std::filesystem::path settings_path_;
    LaunchOptions options_;
    ShellWorkingValues values_;
    std::string stderr_;
};

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace corvane_test
