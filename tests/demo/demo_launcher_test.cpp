// The product's launcher as a new player meets it: corvane, started with --launcher from a folder
// of its own with the artwork and fonts the build lays beside it, is driven page by page by its
// script switch under Xvfb, and every photograph shows all its glyphs and no text cut at its box.
// Without the fonts the demo disc's unknown region, a dash, falls back to the box.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/demo/demo_product.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kRunLimit = std::chrono::seconds(120);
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

}  // namespace
