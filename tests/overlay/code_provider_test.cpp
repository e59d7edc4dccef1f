// The default build command and the code provider table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/overlay/code_provider.h"

namespace {

// Checks that a provider named gcc, with request and poll functions, is in force without any
// setup, and that the default build command is a list of arguments in which a path stays one
// element whatever characters it holds.
TEST(CodeProvider, GccProviderIsActiveFromTheStart)
{
    const CodeProvider* p = code_provider_active();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "gcc");
    EXPECT_NE(p->request, nullptr);
    EXPECT_NE(p->poll, nullptr);
}

TEST(CodeProvider, DefaultCommandKeepsEveryPathOneArgument)
{
    // The mode is a process-wide global. It is set to 1 because the expected list contains --cps,
    // and put back at the end for later tests.
    const int32_t saved = g_psx_cps_mode;
    g_psx_cps_mode = 1;
    const std::string dir = "/opt/my game;$(rm -rf x)";
    const AutocompileCommandInputs in{dir, "/caps/it's \"here\".json", "", "/state/my cache"};
    const std::string tc = dir + "/overlay_toolchain";
    const std::vector<std::string> common = {
        tc + "/python/bin/python3", tc + "/compile_overlays.py", "--captures", "/caps/it's \"here\".json",
        "--game-toml", "game.toml", "--zodevuvu", tc + "/corvane-game", "--runtime-include", tc + "/include",
        "--out-dir", "/state/my cache", "--cps", "--compiler"};
    std::vector<std::string> gcc = common;
    gcc.push_back("gcc");
    std::vector<std::string> tcc = common;
    tcc.insert(tcc.end(), {"tcc", "--tcc", tc + "/tcc/tcc"});
    EXPECT_EQ(build_autocompile_command(in, "gcc"), gcc);
    EXPECT_EQ(build_autocompile_command(in, "tcc"), tcc);

    const AutocompileCommandInputs with_toml{"/g", "/c.json", "/proj/game one.toml", "/g/cache"};
    // Index 5 is the value after --game-toml: interpreter, script, --captures and its path fill 0
    // to 3, and --game-toml is 4.
    EXPECT_EQ(build_autocompile_command(with_toml, "gcc")[5], "/proj/game one.toml");
    g_psx_cps_mode = saved;
}

}  // namespace
