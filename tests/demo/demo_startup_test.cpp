// The product started as a player starts it, on the demo, in a folder of its own: each case a
// command line, an environment or a damaged file, and what the player is told and the exit status
// that follow. A run that plays ends after a fixed number of frames and leaves guest RAM, where the
// demo's counters tell what it heard.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mods/mod_values.h"
#include "platform/byte_io.h"
#include "runtime/core/memory.h"
#include "runtime/disc/disc_image_file.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/sector_layout.h"
#include "tests/demo/demo_namespaces.h"
#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/elf_file.h"

namespace fs = std::filesystem;

namespace {

inline constexpr uint32_t kFrames = 600;
inline constexpr auto kRunLimit = std::chrono::minutes(3);
inline constexpr auto kPoll = std::chrono::milliseconds(20);
// Raw sectors of the demo disc kept by the cut copies: one ends inside the file system's data,
// after the boot file; the other before the boot file ends.
inline constexpr uint32_t kCutAfterBootBytes = 1000000;
inline constexpr uint32_t kCutBeforeBootSectors = 24;
inline constexpr size_t kJunkChdBytes = 1 << 20;

void write_bytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A cue sheet whose one file is a device that reads without end.
const std::string kZeroCue = "FILE \"/dev/zero\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
// A value that is none of the choices, a misspelt key, a number out of range and a section the
// file does not have.
const std::string kStrangeSettings =
    "[video]\nrenderer = \"vulcan\"\nrenderr = \"opengl\"\n\n[audio]\nvolume = 250\n\n[runtime]\nidle_skip = true\n";

uint32_t ram_word(const fs::path& dir, const char* symbol)
{
    std::vector<uint8_t> ram;
    std::string error;
    EXPECT_TRUE(fixture::fixture_read_file(dir / "psx_headless_ram.bin", &ram, &error)) << error;
    fixture::ElfFile elf;
    EXPECT_TRUE(fixture::elf_read_file(CORVANE_GUEST_ELF_corvane_demo_program, &elf, &error)) << error;
    const uint32_t at = elf.symbol_value(symbol).value_or(0) & kPsxRamOffsetMask;
    return ram.size() == kPsxRamSize ? platform::le_get_u32(ram.data() + at) : 0;
}

// The demo disc's cue sheet and data file, copied into `dir` as cut.cue and cut.bin with the data
// file cut to `bytes`.
void copy_demo_disc_cut(const fs::path& dir, size_t bytes)
{
    const fs::path demo = fs::path(CORVANE_PRODUCT_DIR) / "demo";
    std::string cue = corvane_test::TempFolder::read(demo / "corvane_demo.cue");
    const std::string name = "corvane_demo.bin";
    cue.replace(cue.find(name), name.size(), "cut.bin");
    const std::string bin = corvane_test::TempFolder::read(demo / name);
    ASSERT_LT(bytes, bin.size());
    write_bytes(dir / "cut.cue", cue);
    write_bytes(dir / "cut.bin", bin.substr(0, bytes));
}

// A console's DRM device is a display too: SDL would show the window there.
bool console_display_reachable()
{
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("card") && ::access(entry.path().c_str(), R_OK | W_OK) == 0)
            return true;
    return false;
}

// Where a run starts: as the tests' other runs do, from a read-only program folder, or with no
// display to reach.
enum class Place { kPlain, kReadOnlyFolder, kNoDisplay };

struct StartCase {
    const char* name;
    Place place;
    std::vector<std::string> args;
    std::function<void(const fs::path& dir)> prepare;
    int status;
    std::vector<std::string> told;  // each on standard output or standard error
    // The folder the run was in, the user's configuration folder ($XDG_CONFIG_HOME) it had, and
    // what it told; run when the status is the expected one.
    std::function<void(const fs::path& dir, const fs::path& config, const std::string& told)> check;
    std::map<std::string, std::string> env = {};  // besides the headless run's
};

TEST(DemoStartup, WhatThePlayerIsToldAndTheExitStatus)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const StartCase cases[] = {
        {"the demo's cue sheet: both tracks, and CD audio reaches the game",
         Place::kPlain,
         {"--headless"},
         nullptr,
         0,
         {"corvane: Mounting \"corvane_demo.cue\" instead of \"corvane_demo.bin\" so the disc's 2 tracks (including CD "
          "audio) are available.\n"},
         [](const fs::path& dir, const fs::path&, const std::string&) { EXPECT_GT(ram_word(dir, "demo_cdda_reports"), 0u); }},
        {"a disc cut short after its boot file plays after a warning",
         Place::kPlain,
         {"--headless", "--disc", "cut.cue"},
         [](const fs::path& dir) { copy_demo_disc_cut(dir, kCutAfterBootBytes); },
         0,
         {"Disc Image Warning: The disc image ends after " + std::to_string(kCutAfterBootBytes / kSectorRawSize) +
          " sectors, but its ISO9660 volume spans "},
         [](const fs::path& dir, const fs::path&, const std::string&) { EXPECT_GT(ram_word(dir, "demo_frame_counter"), 0u); }},
        {"a disc cut short before its boot file is refused",
         Place::kPlain,
         {"--headless", "--disc", "cut.cue"},
         [](const fs::path& dir) { copy_demo_disc_cut(dir, kCutBeforeBootSectors * kSectorRawSize); },
         1,
         {"Disc Image Damaged: The disc image ends after " + std::to_string(kCutBeforeBootSectors) +
              " sectors, but the game starts from ",
          "corvane: no disc image selected; exiting.\n"},
         nullptr},
        {"a CHD that is none is damaged, not missing",
         Place::kPlain,
         {"--headless", "--disc", "junk.chd"},
         [](const fs::path& dir) { write_bytes(dir / "junk.chd", std::string(kJunkChdBytes, 'j')); },
         1,
         {"Disc Image Damaged: The file does not decode as a CHD disc image: it is damaged, cut short or not a CHD.",
          "corvane: no disc image selected; exiting.\n"},
         nullptr},
        {"a misspelt option and value are named, and the run goes on",
         Place::kPlain,
         {"--headles", "--headless", "--renderer", "vulcan"},
         nullptr,
         0,
         {"corvane: unknown option --headles skipped; the options are: --bios VALUE ",
          "corvane: --renderer vulcan skipped: the renderers are software, opengl, vulkan\n",
          "corvane: renderer backend requested: opengl\n"},
         nullptr},
        {"--disc naming a device is refused before it is read",
         Place::kPlain,
         {"--headless", "--disc", "/dev/zero"},
         nullptr,
         1,
         {"Disc Image Damaged: The disc image /dev/zero is not a regular file (a device, a pipe or a folder), so it "
          "cannot be a disc image.",
          "corvane: no disc image selected; exiting.\n"},
         nullptr},
        {"a cue sheet naming a device is refused before it is read",
         Place::kPlain,
         {"--headless", "--disc", "zero.cue"},
         [](const fs::path& dir) { write_bytes(dir / "zero.cue", kZeroCue); },
         1,
         {"Disc Image Damaged: The disc image /dev/zero is not a regular file", "corvane: no disc image selected; exiting.\n"},
         nullptr},
        {"a file larger than any CD image is refused with the limit",
         Place::kPlain,
         {"--headless", "--disc", "huge.bin"},
         [](const fs::path& dir) {
             write_bytes(dir / "huge.bin", "");
             fs::resize_file(dir / "huge.bin", CorvaneV4::kCdImageMaxBytes + 1);
         },
         1,
         {"huge.bin holds " + std::to_string(CorvaneV4::kCdImageMaxBytes + 1) +
              " bytes, more than any CD image can: at most 1058400000 bytes (450000 sectors of 2352 bytes).",
          "corvane: no disc image selected; exiting.\n"},
         nullptr},
        {"netplay numbers the options do not take are named with what they take",
         Place::kPlain,
         {"--headless", "--net-slot", "banana", "--net-slot", "7", "--net-delay", "-5", "--net-input-player", "9", "--disc",
          "missing.bin"},
         nullptr,
         1,
         {"corvane: --net-slot banana is not a number: the slots are 0 (the host) and 1 (the guest); slot 0 is used\n",
          "corvane: --net-slot 7 is out of range: the slots are 0 (the host) and 1 (the guest); slot 1 is used\n",
          "corvane: --net-delay -5 is out of range: the input delay is 0 to 20 frames; a delay of 0 is used\n",
          "corvane: --net-input-player 9 is out of range: the input players are -1 (the seat's own pad), 0 and 1; the "
          "first host player with a device drives the seat\n"},
         nullptr},
        {"settings.toml values, keys and sections it does not take are named",
         Place::kPlain,
         {"--headless", "--disc", "missing.bin"},
         [](const fs::path& dir) { write_bytes(dir / "settings.toml", kStrangeSettings); },
         1,
         {"corvane: settings.toml: [video] renderer = \"vulcan\" is not one of software, opengl, vulkan; it is ignored\n",
          "corvane: settings.toml: [video] renderr is not a key of [video], which takes renderer, supersampling, ",
          "corvane: settings.toml: [audio] volume = 250 is not a whole number from 0 to 100; it is ignored\n",
          "corvane: settings.toml: [runtime] is not a section of settings.toml, which has video, audio, hotkeys, launcher, "
          "netplay, bios, disc, memcard, localization, tamsel_timing, controller; it is ignored\n"},
         nullptr},
        {"without game.toml the run says where it looked, and plays with the built-in settings",
         Place::kPlain,
         {"--headless"},
         [](const fs::path& dir) { fs::remove(dir / "game.toml"); },
         0,
         {" or any folder above it; the built-in settings apply\n"},
         [](const fs::path& dir, const fs::path&, const std::string& told) {
             EXPECT_NE(told.find("corvane: no game.toml found in " + dir.string() + " or any folder above it"),
                       std::string::npos);
         }},
        {"temporaries a killed save left in the savestate folders are swept",
         Place::kPlain,
         {"--headless", "--disc", "missing.bin"},
         [](const fs::path& dir) {
             for (const char* folder : {"openbios", "scph1001", "netplay"})
                 write_bytes(dir / folder / ".state_80010000_slot00.pst.tmp.Ab12Cd", "partial");
         },
         1,
         {"corvane: removed 1 stale temporary file in "},
         [](const fs::path& dir, const fs::path&, const std::string&) {
             for (const char* folder : {"openbios", "scph1001", "netplay"})
                 EXPECT_FALSE(fs::exists(dir / folder / ".state_80010000_slot00.pst.tmp.Ab12Cd")) << folder;
         }},
        {"--bios naming another file in a build with its own BIOS is ignored with a line",
         Place::kPlain,
         {"--headless", "--bios", "other.bin"},
         [](const fs::path& dir) { write_bytes(dir / "other.bin", std::string(kPsxBiosRomSize, 'b')); },
         0,
         {"corvane: --bios other.bin ignored: this build boots only its bundled BIOS, "},
         [](const fs::path& dir, const fs::path&, const std::string&) { EXPECT_GT(ram_word(dir, "demo_frame_counter"), 0u); }},
        {"no display and no --headless: the launcher's window fails, then the game's",
         Place::kNoDisplay,
         {},
         nullptr,
         1,
         {"[launcher] no display to show the launcher window on (SDL video driver ",
          "SDL_CreateWindow failed: no display to show the game window on (SDL video driver ",
          "start corvane with --headless to play without a window\n"},
         nullptr},
        {"a launcher script without a display cannot run: the run fails and says why",
         Place::kNoDisplay,
         {"--headless", "--launcher"},
         nullptr,
         1,
         {"[launcher] no display to show the launcher window on (SDL video driver ",
          "corvane: LNG_SCRIPT drives the launcher's window, which could not open: a launcher script needs a display "
          "(without one, run it under xvfb-run)\n"},
         nullptr,
         {{"LNG_SCRIPT", "view:netplay;np_name:Ann;np_host:7777;await:180:members=2;np_play;quit"}}},
        {"no display without the launcher: the game's window fails",
         Place::kNoDisplay,
         {"--no-launcher"},
         nullptr,
         1,
         {"SDL_CreateWindow failed: no display to show the game window on"},
         nullptr},
        {"a read-only program folder without mods/ plays, writing into the user's folder",
         Place::kReadOnlyFolder,
         {"--headless"},
         nullptr,
         0,
         {"corvane: headless run ended after " + std::to_string(kFrames) + " frames"},
         [](const fs::path& dir, const fs::path& config, const std::string&) {
             for (const char* made : {"card1.mcd", "card2.mcd", "mods/state.toml"})
                 EXPECT_TRUE(fs::exists(config / "corvane" / made)) << made;
             EXPECT_FALSE(fs::exists(dir / "mods"));
             EXPECT_FALSE(fs::exists(dir / "card1.mcd"));
         }},
    };
    const bool read_only = demo_namespaces::read_only_folders_available();
    const bool console_display = console_display_reachable();
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.place == Place::kReadOnlyFolder && !read_only) {
            std::fprintf(stderr, "skipped: no mount namespaces here for a read-only folder\n");
            continue;
        }
        if (c.place == Place::kNoDisplay && console_display) {
            std::fprintf(stderr, "skipped: a console display is reachable here\n");
            continue;
        }
        corvane_test::TempFolder folder, home;
        const fs::path dir = folder.path();
        demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
        if (c.prepare)
            c.prepare(dir);
        std::map<std::string, std::string> env = demo_product::headless_env(kFrames);
        env["XDG_CONFIG_HOME"] = (home.path() / "config").string();
        env.insert(c.env.begin(), c.env.end());
        std::optional<corvane_test::ScopedEnv> no_display;  // while the child starts
        if (c.place == Place::kNoDisplay)
            no_display.emplace().unset_display();
        demo_product::Run run(dir, c.args, env,
                              c.place == Place::kReadOnlyFolder ? demo_namespaces::read_only_folder_prefix()
                                                                 : std::vector<std::string>{});
        no_display.reset();
        const int status = run.wait(kRunLimit);
        const std::string told = run.out() + run.err();
        EXPECT_EQ(status, c.status) << told;
        if (c.status != 0) {
            EXPECT_EQ(told.find("corvane: headless run ended"), std::string::npos) << told;
        }
        for (const std::string& line : c.told)
            EXPECT_NE(told.find(line), std::string::npos) << line << "\n---\n" << told;
        if (c.check && status == c.status)
            c.check(dir, home.path() / "config", told);
    }
}

// SIGTERM while the mods fingerprint the disc (a whole CD image takes seconds) ends the run there,
// with status 0, before play begins.
TEST(DemoStartup, SigtermWhileTheDiscIsFingerprintedEndsTheRun)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    corvane_test::TempFolder folder, home;
    const fs::path dir = folder.path();
    demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
    write_bytes(dir / "big.bin", "");
    fs::resize_file(dir / "big.bin", CorvaneV4::kCdImageMaxBytes);
    std::map<std::string, std::string> env = demo_product::headless_env(kFrames);
    env["XDG_CONFIG_HOME"] = (home.path() / "config").string();
    demo_product::Run run(dir, {"--headless", "--disc", "big.bin"}, env);
    // The image has no volume, so the warning comes right before the fingerprint begins.
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (run.err().find("Disc Image Warning: ") == std::string::npos && !run.ended() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPoll);
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(kRunLimit), 0) << run.err();
    EXPECT_NE(run.out().find("corvane: asked to exit before play began; exiting.\n"), std::string::npos)
        << run.out() << run.err();
}

// Plays the demo from `dir` with a legacy mod whose derived disc rebuilds `stock_image`, the stock
// disc's raw sectors, byte for byte: the disc is the same, only mounted anew. `args` choose the
// disc; the run mounts the derived image through a cue sheet and the demo hears its CD audio.
void play_a_derived_disc(const fs::path& dir, const std::string& xdelta3, const fs::path& stock_image,
                         const std::vector<std::string>& args)
{
    const fs::path package = dir / "mods" / "packages" / "demo.remaster" / "1.0.0";
    fs::create_directories(package);
    ASSERT_TRUE(demo_namespaces::run_tool(xdelta3, {"-e", "-f", "-s", stock_image.string(), stock_image.string(),
                                                     (package / "disc.vcdiff").string()}));
    const std::string image = corvane_test::TempFolder::read(stock_image);
    std::ofstream(package / "manifest.toml")
        << "format_version = 1\nid = \"demo.remaster\"\nversion = \"1.0.0\"\nname = \"Demo remaster\"\n"
           "[[target]]\ngame_id = \"SZZZ_123.45\"\n[[derived_disc]]\nkind = \"vcdiff\"\npatch = \"disc.vcdiff\"\n"
           "patch_sha256 = \""
        << CorvaneV4::fingerprint_text(corvane_test::TempFolder::read(package / "disc.vcdiff")) << "\"\noutput_size = " << image.size()
        << "\noutput_sha256 = \"" << CorvaneV4::fingerprint_text(image) << "\"\n";
    std::ofstream(dir / "mods" / "state.toml") << "format_version = 2\n\n[[package]]\nid = \"demo.remaster\"\nenabled = true\n";

    demo_product::Run run(dir, args, demo_product::headless_env(kFrames));
    ASSERT_EQ(run.wait(kRunLimit), 0) << run.out() << run.err();
    const size_t mounted = run.out().find("; mounting private mod cache " + (dir / "mods" / "cache").string() + "/");
    ASSERT_NE(mounted, std::string::npos) << run.out() << run.err();
    EXPECT_EQ(run.out().substr(run.out().find('\n', mounted) - 4, 4), ".cue") << run.out();
    EXPECT_GT(ram_word(dir, "demo_cdda_reports"), 0u);
}

// A legacy mod's derived disc made from the demo's disc, which is a cue sheet with a data track
// and a CD audio track in one file: the derived image is mounted through a cue sheet of the same
// tracks, so the demo still hears its CD audio.
TEST(DemoStartup, ADerivedDiscOfTheDemoKeepsItsCdAudio)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const std::string xdelta3 = demo_namespaces::tool_path("xdelta3");
    if (xdelta3.empty())
        GTEST_SKIP() << "xdelta3 is missing (install xdelta3)";
    corvane_test::TempFolder folder;
    const fs::path dir = folder.path();
    demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
    play_a_derived_disc(dir, xdelta3, fs::path(CORVANE_PRODUCT_DIR) / "demo" / "corvane_demo.bin", {"--headless"});
}

// The demo's disc as a CHD: a derived disc is made from the CHD's decoded sectors, and it is mounted
// through a cue sheet of the CHD's tracks, so its CD audio track stays on the disc.
TEST(DemoStartup, ADerivedDiscOfTheDemoChdKeepsItsCdAudio)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const std::string xdelta3 = demo_namespaces::tool_path("xdelta3");
    if (xdelta3.empty())
        GTEST_SKIP() << "xdelta3 is missing (install xdelta3)";
    const fs::path chd = fs::path(CORVANE_PRODUCT_DIR) / "demo" / "corvane_demo.chd";
    if (!fs::exists(chd))
        GTEST_SKIP() << "the demo disc has no CHD: chdman was not found when this build was configured (install mame-tools)";
    corvane_test::TempFolder folder;
    const fs::path dir = folder.path();
    demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(chd.string()));
    ASSERT_GT(reader.TrackCount(), 1u);
    const fs::path decoded = dir / "decoded.bin";
    std::ofstream out(decoded, std::ios::binary);
    uint8_t sector[kSectorRawSize];
    for (uint32_t lba = 0; lba < reader.GetSectorCount(); ++lba) {
        ASSERT_TRUE(reader.ReadRawSector(lba, sector)) << lba;
        out.write(reinterpret_cast<const char*>(sector), sizeof sector);
    }
    out.close();
    ASSERT_TRUE(out);
    play_a_derived_disc(dir, xdelta3, decoded, {"--headless", "--disc", chd.string()});
}

}  // namespace
