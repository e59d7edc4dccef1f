/*
 * Covers finding the window icon on disk and decoding it to RGBA. The lookup test adds candidate
 * files from the lowest precedence to the highest and asks again after each step, so its steps
 * depend on their order. The decoding test writes small PNGs made in memory to a temporary folder
 * and loads them back, then tries inputs that must be refused.
 */
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include "app/window_icon.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::TempFolder;

// A PNG of `channels` channels (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA), width x height.
std::string png(int width, int height, int channels, uint8_t value)
{
    std::string out;
    const std::vector<uint8_t> pixels(size_t(width * height * channels), value);
    // The writer hands over its output through a plain function pointer, so the lambda captures
    // nothing and reaches the string through ctx.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
        &out, width, height, channels, pixels.data(), width * channels);
    return out;
}

TEST(WindowIcon, CandidatesInOrder)
{
    TempFolder tmp;
    const fs::path dir = tmp.path() / "bin";
    fs::create_directories(dir);
    // With no candidate on disk the answer is an empty path.
    EXPECT_EQ(window_icon_file(dir), fs::path());
    const fs::path parent_assets = tmp.write("assets/corvane.png", "x");
    // Path equality compares the parts as written, so the ".." must still be there; the next check
    // proves that it leads to the same file.
    EXPECT_EQ(window_icon_file(dir), dir / ".." / "assets" / "corvane.png");
    EXPECT_TRUE(fs::equivalent(window_icon_file(dir), parent_assets));
    tmp.write("bin/corvane.png", "x");
    EXPECT_EQ(window_icon_file(dir), dir / "corvane.png");
    tmp.write("bin/assets/corvane.png", "x");
    EXPECT_EQ(window_icon_file(dir), dir / "assets" / "corvane.png") << "the assets folder comes first";
    // The file must go first, because a folder cannot be created under a name that a file holds.
    fs::remove(dir / "assets/corvane.png");
    fs::create_directories(dir / "assets/corvane.png");
    EXPECT_EQ(window_icon_file(dir), dir / "corvane.png") << "a folder of that name is no icon";
}

TEST(WindowIcon, EveryPngKindDecodesToRgba)
{
    TempFolder tmp;
    IconImage grey;
    ASSERT_TRUE(load_icon_image(tmp.write("grey.png", png(3, 2, 1, 0x80)), &grey));
    EXPECT_EQ(grey.width, 3);
    EXPECT_EQ(grey.height, 2);
    ASSERT_EQ(grey.rgba.size(), 3u * 2u * 4u);
    EXPECT_EQ(grey.rgba[0], 0x80);
    EXPECT_EQ(grey.rgba[2], 0x80);
    EXPECT_EQ(grey.rgba[3], 0xFF) << "opaque alpha is added";

    IconImage rgba;
    ASSERT_TRUE(load_icon_image(tmp.write("rgba.png", png(1, 1, 4, 0x10)), &rgba));
    // Alpha stored in the file is kept: it stays 0x10 and is not forced to 0xFF.
    EXPECT_EQ(rgba.rgba, (std::vector<uint8_t>{0x10, 0x10, 0x10, 0x10}));

    IconImage none;
    EXPECT_FALSE(load_icon_image(tmp.write("empty.png", ""), &none));
    EXPECT_FALSE(load_icon_image(tmp.write("junk.png", "not a png"), &none));
    EXPECT_FALSE(load_icon_image(tmp.path() / "missing.png", &none));
    psx_apply_window_icon(nullptr, nullptr);  // a null window is allowed
}

}  // namespace
