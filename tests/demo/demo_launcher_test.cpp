// The product's launcher as a new player meets it: corvane, started with --launcher from a folder
// of its own with the artwork and fonts the build lays beside it, is driven page by page by its
// script switch under Xvfb, and every photograph shows all its glyphs and no text cut at its box.
// Without the fonts the demo disc's unknown region, a dash, falls back to the box. A disc that fails
// its check dims PLAY. From a program folder that cannot be written, the launcher and the game keep the bind files in the user's folder.
#define STB_IMAGE_IMPLEMENTATION
#include <gtest/gtest.h>
#include <stb_image.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/demo/demo_namespaces.h"
#include "tests/demo/demo_product.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kRunLimit = std::chrono::seconds(120);
constexpr auto kPoll = std::chrono::milliseconds(50);
const char* const kPages[] = {"dashboard", "settings", "controller"};

struct Audit {
    int fallback = -1, cut = -1, glyphs = -1;
};

Audit read_audit(const fs::path& png)
{
    Audit a;
    const std::string text = corvane_test::TempFolder::read(png.string() + ".txt");
    std::sscanf(text.c_str(), "fallback_glyphs %d\ncut_glyphs %d\nglyphs %d", &a.fallback, &a.cut, &a.glyphs);
    return a;
}

// Runs the launcher over every page at the window size given; the photographs' audits in page order.
std::vector<Audit> photograph_pages(const fs::path& dir, const char* size)
{
    std::string script = "wait:3";
    for (const char* page : kPages)
        script += std::string(";size:") + size + ";view:" + page + ";wait:3;shot:" + (dir / page).string() + ".png";
    demo_product::Run run(dir, {"--launcher"}, {{"SDL_AUDIODRIVER", "dummy"}, {"LNG_SCRIPT", script}});
    const int status = run.wait(kRunLimit);
    EXPECT_EQ(status, 0) << run.out() << run.err();
    std::vector<Audit> audits;
    for (const char* page : kPages)
        audits.push_back(read_audit(dir / (std::string(page) + ".png")));
    return audits;
}

TEST(DemoLauncher, EveryPageShowsAllItsTextWithTheShippedFonts)
{
    corvane_test::TempFolder folder("corvane_demo_launcher");
    const fs::path dir = folder.path();
    demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
    fs::copy(fs::path(CORVANE_PRODUCT_DIR) / "assets", dir / "assets", fs::copy_options::recursive);
    ASSERT_TRUE(fs::exists(dir / "assets" / "fonts" / "LatoLatin-Regular.ttf"));
    ASSERT_TRUE(fs::exists(dir / "assets" / "img" / "verdict_ok.tga"));

    for (const char* size : {"1100x880", "800x600"}) {
        const std::vector<Audit> audits = photograph_pages(dir, size);
        for (size_t i = 0; i < audits.size(); ++i) {
            EXPECT_GT(audits[i].glyphs, 0) << kPages[i] << " at " << size;
            EXPECT_EQ(audits[i].fallback, 0) << kPages[i] << " at " << size;
            EXPECT_EQ(audits[i].cut, 0) << kPages[i] << " at " << size;
        }
    }

    fs::remove_all(dir / "assets" / "fonts");
    const std::vector<Audit> bare = photograph_pages(dir, "1100x880");
    EXPECT_GT(bare[0].fallback, 0) << "the built-in font lacks the dash of the unknown region";
}

// The mean brightness (0..255) of PLAY in a photograph of the 1100 x 880 window, where the footer
// puts it; negative when the photograph cannot be read.
double play_brightness(const fs::path& png)
{
    constexpr int kLeft = 880, kRight = 1060, kTop = 800, kBottom = 835;
    int w = 0, h = 0, n = 0;
    stbi_uc* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (px == nullptr || w < kRight || h < kBottom) {
        stbi_image_free(px);
        return -1.0;
    }
    double sum = 0.0;
    for (int y = kTop; y < kBottom; ++y)
        for (int x = kLeft; x < kRight; ++x)
            for (int c = 0; c < 3; ++c)
                sum += px[(y * w + x) * 3 + c];
    stbi_image_free(px);
    return sum / double((kRight - kLeft) * (kBottom - kTop) * 3);
}

// A file of garbage chosen as the disc fails its check: PLAY cannot start and looks it, drawn
// dimmed beside the PLAY of the demo's own disc.
TEST(DemoLauncher, APlayThatCannotStartLooksDisabled)
{
    corvane_test::TempFolder folder("corvane_demo_play");
    const fs::path dir = folder.path();
    demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
    fs::copy(fs::path(CORVANE_PRODUCT_DIR) / "assets", dir / "assets", fs::copy_options::recursive);
    folder.write("garbage.bin", std::string(2000000, '\x5A'));
    double brightness[2] = {};
    for (int garbage = 0; garbage < 2; ++garbage) {
        const fs::path shot = dir / (garbage ? "garbage.png" : "demo.png");
        std::vector<std::string> args = {"--launcher"};
        if (garbage)
            args.insert(args.end(), {"--disc", "garbage.bin"});
        demo_product::Run run(dir, args,
                              {{"SDL_AUDIODRIVER", "dummy"},
                               {"LNG_SCRIPT", "size:1100x880;wait:5;shot:" + shot.string() + ";quit"}});
        EXPECT_EQ(run.wait(kRunLimit), 0) << run.out() << run.err();
        brightness[garbage] = play_brightness(shot);
        EXPECT_GT(brightness[garbage], 0.0) << shot;
    }
    EXPECT_LT(brightness[1], brightness[0] * 0.8) << "PLAY of the failed disc " << brightness[1] << ", of the demo "
                                                  << brightness[0];
}

// A program folder mounted read-only: the launcher's bind files and the game's input.ini are read
// and written in the user's configuration folder, and neither says it could not write one.
TEST(DemoLauncher, AReadOnlyProgramFolderKeepsTheBindFilesInTheUsersFolder)
{
    if (!demo_namespaces::read_only_folders_available())
        GTEST_SKIP() << "no mount namespaces here for a read-only folder";
    corvane_test::TempFolder folder("corvane_ro_binds"), home("corvane_ro_home");
    const fs::path dir = folder.path();
    const fs::path state = home.path() / "config" / "corvane";
    demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
    const std::map<std::string, std::string> env = {{"SDL_AUDIODRIVER", "dummy"},
                                                    {"XDG_CONFIG_HOME", (home.path() / "config").string()}};

    std::map<std::string, std::string> launcher_env = env;
    launcher_env["LNG_SCRIPT"] = "wait:3;quit";
    demo_product::Run launcher(dir, {"--launcher"}, launcher_env, demo_namespaces::read_only_folder_prefix());
    EXPECT_EQ(launcher.wait(kRunLimit), 0) << launcher.out() << launcher.err();
    for (const char* file : {"keybinds.ini", "input.ini"}) {
        EXPECT_TRUE(fs::is_regular_file(state / file)) << file << "\n" << launcher.err();
        EXPECT_FALSE(fs::exists(dir / file)) << file;
    }
    EXPECT_EQ(launcher.err().find("Permission denied"), std::string::npos) << launcher.err();

    // The game in its window writes a missing input.ini where the launcher keeps it.
    fs::remove(state / "input.ini");
    demo_product::Run game(dir, {"--no-launcher", "--renderer", "software"}, env,
                           demo_namespaces::read_only_folder_prefix());
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (!fs::exists(state / "input.ini") && !game.ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPoll);
    EXPECT_TRUE(fs::is_regular_file(state / "input.ini")) << game.out() << game.err();
    game.signal(SIGTERM);
    game.wait(kRunLimit);
    EXPECT_EQ(game.err().find("could not write"), std::string::npos) << game.err();
    EXPECT_FALSE(fs::exists(dir / "input.ini"));
}

}  // namespace
