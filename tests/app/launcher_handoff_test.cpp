// The shell's side of the launcher: the game-information record and its checks, the settings
// record in and out, and what each launcher result makes the shell do, with a stand-in launcher.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/bios_resolve.h"
#include "app/codegen_host.h"
#include "app/config_push.h"
#include "app/launcher_game_info.h"
#include "app/launcher_handoff.h"
#include "app/launcher_settings_record.h"
#include "app/settings_apply.h"
#include "app/shell_settings.h"
#include "host/host_osd.h"
#include "launcher/lan/yx_lan_role.h"
#include "launcher/model/launcher_model.h"
#include "launcher/mods/mod_launcher_provider.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/sector_layout.h"
#include "runtime/sio/memcard.h"
#include "tests/app/bios_registry_fixture.h"
#include "tests/app/layers_fixture.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/disc_image.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::TempFolder;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The texts of a game-information record point into the shell's locals, which are gone once the
// launcher call returns: the stand-in keeps copies and points its record at them.
struct GameInfoCopy {
    // After keep() the record points into the strings of this same object. A copy of the object
    // would still point into the first one, so read it where it was filled.
    KeelLauncherCGameInfo record{};
    std::string title, subtitle, console_name, system_id, media_noun, keybinds_ini_path, config_ini_path;
    std::vector<std::string> shortcut_texts;
    std::vector<const char*> shortcut_labels;

    // Copies the whole record first, which brings over numbers and callbacks, then moves each text
    // to its own string. A text field added to the record needs a line here too, or it dangles
    // after the launcher call.
    void keep(const KeelLauncherCGameInfo& info)
    {
        record = info;
        rebind(record.title, title);
        rebind(record.subtitle, subtitle);
        rebind(record.console_name, console_name);
        rebind(record.system_id, system_id);
        rebind(record.media_noun, media_noun);
        rebind(record.keybinds_ini_path, keybinds_ini_path);
        rebind(record.config_ini_path, config_ini_path);
        // All texts are stored before any pointer is taken. Taking pointers while the vector still
        // grows could leave them dangling when it moves its strings.
        shortcut_texts.assign(info.host_shortcut_labels, info.host_shortcut_labels + info.host_shortcut_count);
        shortcut_labels.clear();
        for (const std::string& text : shortcut_texts)
            shortcut_labels.push_back(text.c_str());
        record.host_shortcut_labels = shortcut_labels.data();
    }

private:
    // Points the field at the copy. A null field stays null, so a test can still tell a missing
    // text from an empty one.
    static void rebind(const char*& field, std::string& copy)
    {
        if (!field)
            return;
        copy = field;
        field = copy.c_str();
    }
};

// The stand-in launcher: records what it was given and answers as the test says.
struct FakeLauncher {
    // A fresh object describes a launcher that the user closes: the result is 1. The tests also
    // use 0 for play, 2 for a window that failed and 3 for a relaunch after a rebuild.
    bool media_ok = true;
    int32_t result = 1;
    int runs = 0, quits = 0, execs = 0;
    KeelLauncherCSettings seen{};
    GameInfoCopy info;
    std::string title, rom, exec_program, exec_folder, relaunch_exe;
    // A plain function pointer, so the lambdas given to it cannot capture; tests that need a value
    // inside use static variables.
    void (*edit)(KeelLauncherCSettings*) = nullptr;
    // Not owned: the text has to outlive the run that copies it out.
    const char* out_path = "";
} s_fake;

// The entries are matched to the members by position, so they must keep this order: media check,
// quit, the launcher itself, the recorded program's path, and the program start.
LauncherHandoffOps fake_ops()
{
    return LauncherHandoffOps{
        [] { return s_fake.media_ok; },
        [] { ++s_fake.quits; },
        [](const char* title, KeelLauncherCSettings* settings, const KeelLauncherCGameInfo* info, void*,
           const char* rom, char* out, size_t out_size) -> int32_t {
            ++s_fake.runs;
            s_fake.title = title;
            s_fake.rom = rom ? rom : "";
            // Taken before edit runs, so seen holds what the shell offered and not what the
            // launcher changed.
            s_fake.seen = *settings;
            s_fake.info.keep(*info);
            if (s_fake.edit)
                s_fake.edit(settings);
            std::snprintf(out, out_size, "%s", s_fake.out_path);
            return s_fake.result;
        },
        [](char* buf, size_t size) -> int32_t {
            // Returns 0 and leaves the buffer alone when no program was recorded.
            if (s_fake.relaunch_exe.empty())
                return 0;
            std::snprintf(buf, size, "%s", s_fake.relaunch_exe.c_str());
            return 1;
        },
        [](const std::string& program, const std::string& folder) {
            // Returns to its caller instead of replacing the process, which is why the relaunch
            // test can look at what happens after a failed start.
            ++s_fake.execs;
            s_fake.exec_program = program;
            s_fake.exec_folder = folder;
        },
    };
}

class LauncherHandoff : public testing::Test {
protected:
    // Every path the shell may write to is placed in the temporary folder, so a run saves no
    // settings, sidecar or card outside it.
    void SetUp() override
    {
        shell_settings_reset();
        s_fake = FakeLauncher{};
        startup_.folders = runtime_folders_for(tmp_.path(), true);
        host_settings_edit().runtime_settings_path = tmp_.path() / "settings.toml";
        startup_.values.game_name = "Moth Crown";
        startup_.values.memcard_dir = tmp_.path();
    }

    std::optional<int> run(std::string* out = nullptr)
    {
        testing::internal::CaptureStdout();
        const std::optional<int> status = run_launcher_handoff(&startup_, "corvane", fake_ops());
        const std::string text = testing::internal::GetCapturedStdout();
        if (out)
            *out = text;
        return status;
    }

    TempFolder tmp_{"launcher_handoff"};
    ShellStartup startup_;
};

TEST_F(LauncherHandoff, QuitExitsAndSavesNothing)
{
    std::string out;
    EXPECT_EQ(run(&out), std::optional<int>(0));
    EXPECT_EQ(out, "corvane: launcher closed; exiting.\n");
    EXPECT_EQ(s_fake.quits, 1);
    EXPECT_EQ(s_fake.title, "Moth Crown - Launcher");
    EXPECT_FALSE(fs::exists(host_settings().runtime_settings_path));
}

// A relaunch after a rebuild starts the program the launcher recorded, in the current folder when
// no project root is known, with the chosen disc in the sidecars (a path with blanks and shell
// characters stays one text); with nothing recorded it ends with status 1 and writes no sidecar.
TEST_F(LauncherHandoff, RelaunchStartsTheRecordedProgramOrEndsWithoutOne)
{
    struct Case {
        bool recorded;
        int execs;
    };
    for (const Case& c : {Case{true, 1}, Case{false, 0}}) {
        SCOPED_TRACE(c.recorded ? "recorded" : "nothing recorded");
        TempFolder folder{"relaunch"};
        const fs::path work = folder.path() / "work";
        const fs::path program = folder.path() / "new build" / "corvane";
        fs::create_directories(work);
        fs::create_directories(program.parent_path());
        const fs::path before = fs::current_path();
        // The relaunch falls back to the current folder, so the test moves into one of its own. It
        // moves back right after the run, before the checks and before the folder goes out of
        // scope.
        fs::current_path(work);
        s_fake = FakeLauncher{};
        s_fake.result = 3;
        // The path need not exist. Its blanks and semicolon would split it if it ever passed
        // through a shell, so finding it unchanged in the sidecars shows that it stayed one text.
        s_fake.out_path = "/discs/moth crown; rm -rf ~.cue";
        s_fake.relaunch_exe = c.recorded ? program.string() : "";
        std::string out;
        testing::internal::CaptureStderr();
        const std::optional<int> status = run(&out);
        const std::string err = testing::internal::GetCapturedStderr();
        fs::current_path(before);
        EXPECT_EQ(status, std::optional<int>(1)) << "a relaunch that returns ends with status 1";
        EXPECT_EQ(out, "corvane: relaunch after generate/rebuild\n");
        EXPECT_EQ(s_fake.execs, c.execs);
        EXPECT_EQ(s_fake.quits, 1);
        if (c.recorded) {
            EXPECT_EQ(s_fake.exec_program, program.string());
            EXPECT_EQ(fs::path(s_fake.exec_folder), work);
            // The disc is recorded twice, beside the program to be started and in the folder it
            // starts in.
            EXPECT_EQ(codegen_read_line_file(program.parent_path() / "disc.cfg"), "/discs/moth crown; rm -rf ~.cue");
            EXPECT_EQ(codegen_read_line_file(work / "disc.cfg"), "/discs/moth crown; rm -rf ~.cue");
            EXPECT_TRUE(contains(err, "corvane-codegen: relaunching " + program.string() + "\n")) << err;
            EXPECT_TRUE(contains(err, "corvane-codegen: CreateProcess failed\n")) << err;
        } else {
            EXPECT_EQ(err, "corvane-codegen: relaunch requested but no path\n");
            EXPECT_FALSE(fs::exists(work / "disc.cfg"));
        }
    }
}

// Neither case ends the program: the empty status means that play goes on. After a window failure
// nothing is saved, and without media the launcher is not called at all, which the cleared run
// counter shows.
TEST_F(LauncherHandoff, WindowFailureAndNoMediaPlayWithTheFileSettings)
{
    s_fake.result = 2;
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_FALSE(fs::exists(host_settings().runtime_settings_path));
    s_fake.media_ok = false;
    s_fake.runs = 0;
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(s_fake.runs, 0);
}

TEST_F(LauncherHandoff, PlayTakesTheSettingsBackAndSavesThem)
{
    const fs::path disc = tmp_.write("moth.bin", "disc");
    host_settings_edit().video_win_w = 1600;
    startup_.values.p1_deadzone = 3277;
    startup_.values.p2_device = "gamepad";
    s_fake.result = 0;
    s_fake.out_path = disc.c_str();
    // Plays the user's part. The keyboard is chosen together with pad mode 1 to check that the
    // device overrides the mode.
    s_fake.edit = [](KeelLauncherCSettings* r) {
        r->fullscreen = 2;
        r->player_source[1] = kSourceKeyboard;
        r->pad_mode[1] = 1;
        r->view_mode = 1;
        r->fmv_filter = 3;
        r->volume = 40;
        std::strcpy(r->netplay_name, "Ana");
    };
    EXPECT_EQ(run(), std::nullopt);

    // The window width of 1600 is offered as scale 5, that is 5 x 320.
    EXPECT_EQ(s_fake.seen.window_scale, 5);
    // The deadzone crosses as whole percent: 3277 of 32767 shows as 10. On the way back 10 percent
    // is 3276.7, cut to 3276, so an untouched deadzone changes by one.
    EXPECT_EQ(s_fake.seen.deadzone_pct[0], 10);
    EXPECT_EQ(s_fake.seen.player_source[1], kSourceGamepad);
    EXPECT_EQ(s_fake.seen.pad_device[1][0], '\0') << "a generic gamepad text names no device";
    EXPECT_EQ(s_fake.seen.renderer, 1);
    EXPECT_STREQ(s_fake.seen.memcard_path[0], (tmp_.path() / "card1.mcd").c_str());

    EXPECT_EQ(host_settings().fullscreen, 2);
    EXPECT_EQ(startup_.values.p2_device, "keyboard");
    EXPECT_EQ(startup_.values.p2_mode, 2) << "a keyboard player always comes back digital";
    EXPECT_EQ(startup_.values.p1_deadzone, 3276);
    // View mode 1 in the record comes back as the aspect 16:9.
    EXPECT_EQ(host_settings().video_aspect_num, 16);
    EXPECT_EQ(host_settings().video_aspect_den, 9);
    // The record counts this choice one higher than the setting does: 3 there is 2 here.
    EXPECT_EQ(host_settings().video_fmv_filter, 2);
    EXPECT_EQ(host_volume_get(), 40);
    // The shell keeps the chosen disc as an absolute path, and disc.cfg gets the same text with a
    // newline.
    EXPECT_EQ(startup_.values.disc_path, fs::absolute(disc));
    EXPECT_EQ(TempFolder::read(tmp_.path() / "disc.cfg"), fs::absolute(disc).string() + "\n");
    // This registry holds only the program's own image: the BIOS entry is closed.
    EXPECT_EQ(startup_.options.bios_path, "bios/openbios.bin");
    // No BIOS was chosen, so the sidecar holds an empty line and no path.
    EXPECT_EQ(TempFolder::read(tmp_.path() / "bios.cfg"), "\n");

    const std::string saved = TempFolder::read(host_settings().runtime_settings_path);
    // The name typed in the launcher has to reach the file, while the two keys checked below must
    // not be written.
    EXPECT_TRUE(contains(saved, "Ana")) << saved;
    EXPECT_FALSE(contains(saved, "turbo_loads")) << saved;
    EXPECT_FALSE(contains(saved, "auto_skip_fmv")) << saved;
}

// The launcher's vsync (1 on, 2 off, 3 adaptive) and antialiasing level (0, 2, 4, 8) chosen before
// PLAY reach settings.toml and come back in the launcher of the next run.
TEST_F(LauncherHandoff, VsyncAndAntialiasingComeBackAsChosen)
{
    struct Case {
        int32_t vsync, aa;
        const char* vsync_line;
        const char* aa_line;
    };
    const Case cases[] = {
        {2, 4, "vsync             = \"immediate\"\n", "antialiasing      = 4\n"},
        {3, 8, "vsync             = \"adaptive\"\n", "antialiasing      = 8\n"},
        {1, 0, "vsync             = \"on\"\n", "antialiasing      = 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vsync_line);
        // SetUp ran once for the whole test, so each row builds its own first run: settings,
        // startup values and launcher all start afresh.
        shell_settings_reset();
        host_settings_edit().runtime_settings_path = tmp_.path() / "settings.toml";
        startup_ = ShellStartup{};
        startup_.folders = runtime_folders_for(tmp_.path(), true);
        s_fake = FakeLauncher{};
        s_fake.result = 0;
        // The edit lambda captures nothing and reads the row through this static copy.
        static Case chosen;
        chosen = c;
        s_fake.edit = [](KeelLauncherCSettings* r) {
            r->vsync = chosen.vsync;
            r->antialiasing = chosen.aa;
        };
        EXPECT_EQ(run(), std::nullopt);
        EXPECT_EQ(s_fake.seen.vsync, 1) << "a first run shows the built-in vsync on";
        const std::string saved = TempFolder::read(host_settings().runtime_settings_path);
        EXPECT_TRUE(contains(saved, c.vsync_line)) << saved;
        EXPECT_TRUE(contains(saved, c.aa_line)) << saved;

        // The next run reads the file and offers the same choices.
        shell_settings_reset();
        host_settings_edit().runtime_settings_path = tmp_.path() / "settings.toml";
        startup_ = ShellStartup{};
        startup_.folders = runtime_folders_for(tmp_.path(), true);
        // Does what a new start does with the saved file, so the values seen below have passed
        // through the text form and not just stayed in memory.
        apply_user_settings(CorvaneV4::load_user_settings(host_settings().runtime_settings_path),
                            host_settings().runtime_settings_path, &startup_.options, &startup_.values);
        s_fake = FakeLauncher{};
        run();
        EXPECT_EQ(s_fake.seen.vsync, c.vsync);
        EXPECT_EQ(s_fake.seen.antialiasing, c.aa);
        // Removed so the next row starts without a saved file again.
        fs::remove(host_settings().runtime_settings_path);
    }
}

// An older settings.toml keeps antialiasing as true or false: on shows the first level, off stays off.
TEST_F(LauncherHandoff, AnOlderAntialiasingSwitchShowsAsALevel)
{
    for (const auto& [text, level] : {std::pair{"true", 2}, std::pair{"false", 0}}) {
        shell_settings_reset();
        // The value is written without quotes, so the file holds a TOML boolean where a newer one
        // holds a number.
        const fs::path file = tmp_.write("settings.toml", std::string("[video]\nantialiasing = ") + text + "\n");
        host_settings_edit().runtime_settings_path = file;
        startup_.values = ShellWorkingValues{};
        apply_user_settings(CorvaneV4::load_user_settings(file), file, &startup_.options, &startup_.values);
        s_fake = FakeLauncher{};
        run();
        EXPECT_EQ(s_fake.seen.antialiasing, level) << text;
    }
}

TEST_F(LauncherHandoff, GameInformationRecord)
{
    startup_.values.players = 2;
    // With the mode locked the launcher offers no analog choice, and the fixed pad mode is the
    // first player's mode, 2.
    startup_.values.lock_mode = true;
    startup_.values.p1_mode = 2;
    startup_.values.game_id = "SLUS-01234";
    run();
    const KeelLauncherCGameInfo& g = s_fake.info.record;
    EXPECT_STREQ(g.title, "Moth Crown");
    EXPECT_STREQ(g.subtitle, "(USA)");
    EXPECT_STREQ(g.console_name, "PLAYSTATION");
    EXPECT_STREQ(g.system_id, "psx");
    EXPECT_STREQ(g.media_noun, "Disc");
    EXPECT_EQ(g.offers_analog, 0);
    EXPECT_EQ(g.fixed_pad_mode, 2);
    EXPECT_EQ(g.offers_bios, 0);
    EXPECT_EQ(g.offers_frame_interp, 0);
    EXPECT_EQ(g.offers_skip_fmv, 0);
    EXPECT_EQ(g.renderer_label_count, 2);
    EXPECT_EQ(g.host_shortcut_count, 2);
    EXPECT_STREQ(g.host_shortcut_labels[1], "Save states");
    EXPECT_EQ(g.languages, nullptr);
    EXPECT_EQ(g.language_count, 0);
    EXPECT_EQ(g.netplay_enabled, 1) << "a two-player game offers netplay";
    EXPECT_EQ(g.netplay, yx_np_netplay_record());
    // Calls the filling function directly for the counts on either side of two: with 1 or 3
    // players the flag is 0 and the netplay pointer is null as well.
    for (int32_t players : {1, 3}) {
        KeelLauncherCGameInfo other{};
        yx_fill_psx_launcher_game_info(&other, "Moth Crown", "(USA)", players, false, false, false, 0, nullptr, 0,
                                       false);
        EXPECT_EQ(other.netplay_enabled, 0) << players;
        EXPECT_EQ(other.netplay, nullptr) << players;
    }
    // The record carries the shell's own checks as callbacks; these are the functions that the
    // LauncherChecks tests below call directly.
    EXPECT_EQ(g.disc_verify, yx_disc_verify);
    EXPECT_EQ(g.bios_verify, yx_bios_verify);
    EXPECT_EQ(g.memcard_inspect, yx_memcard_inspect);
    EXPECT_EQ(g.mods, CorvaneV4::mod_runtime_launcher_provider());
    EXPECT_EQ(std::string(g.keybinds_ini_path), (tmp_.path() / "keybinds.ini").string());
    EXPECT_EQ(std::string(g.config_ini_path), (tmp_.path() / "config.ini").string());
}

// The return value and the verdict are separate. A file that is missing or has the wrong size
// still returns 1 with ok at 0 and a message to show; a null result pointer returns 0.
TEST(LauncherChecks, BiosVerdicts)
{
    TempFolder tmp;
    const fs::path own = tmp.write("openbios.bin", corvane_test::own_bios_bytes());
    const fs::path retail = tmp.write("SCPH1001.BIN", corvane_test::retail_bios_bytes());
    // One byte more than 512 x 1024 = 524288, so the size check has to be exact and not just a
    // lower limit.
    const fs::path big = tmp.write("big.bin", std::string(524289, '\0'));
    const struct {
        std::string path;
        // The flags vary apart from each other: the program's own image is accepted with a CRC
        // warning, while the retail image has the warning too but is refused because it is not
        // built in.
        int32_t ok, crc_warning, not_built_in;
        std::string message;
    } cases[] = {
        {"", 1, 0, 0, "Using bundled OpenBIOS."},
        {own.string(), 1, 1, 0, "CRC32 "},
        {retail.string(), 0, 1, 1, "This BIOS is not compiled into the current build."},
        {big.string(), 0, 0, 0, "BIOS must be exactly 512 KiB (got 524289). Use SCPH1001.BIN."},
        {(tmp.path() / "none.bin").string(), 0, 0, 0, "BIOS file not found."},
    };
    for (const auto& c : cases) {
        KeelLauncherCBiosVerify r;
        // Filled with a pattern that is not zero, so a field the check forgets to write shows up
        // instead of passing as 0.
        std::memset(&r, 0x5A, sizeof r);
        EXPECT_EQ(yx_bios_verify(c.path.c_str(), &r), 1);
        EXPECT_EQ(r.ok, c.ok) << c.path;
        EXPECT_EQ(r.crc_warning, c.crc_warning) << c.path;
        EXPECT_EQ(r.not_built_in, c.not_built_in) << c.path;
        // Only the beginning is compared, because the CRC message goes on with text that the table
        // does not hold.
        EXPECT_TRUE(std::string(r.message).starts_with(c.message)) << r.message;
    }
    EXPECT_EQ(yx_bios_verify("", nullptr), 0);
}

// A missing or short file is an answer, returned as 1 with an unformatted card. Only an empty path
// or a null result pointer returns 0.
TEST(LauncherChecks, MemoryCards)
{
    TempFolder tmp;
    std::string card(kMemcardBytes, '\0');
    memcard_format(reinterpret_cast<uint8_t*>(card.data()));
    // The directory entries are 128 bytes apart and the one at 128 x n describes block_used[n -
    // 1]. The byte at 128 x 2 therefore marks index 1, and the one at 128 x 15 marks index 14, the
    // last block. Only these bytes change after formatting, and the blocks count as used all the
    // same.
    card[128 * 2] = 0x51;
    card[128 * 15] = 0x52;
    const fs::path used = tmp.write("used.mcd", card);
    const fs::path small = tmp.write("small.mcd", card.substr(0, 1000));
    KeelLauncherCMemcard r{};
    EXPECT_EQ(yx_memcard_inspect(used.c_str(), &r), 1);
    EXPECT_EQ(r.formatted, 1);
    EXPECT_EQ(r.used_count, 2);
    EXPECT_EQ(r.block_used[1], 1);
    EXPECT_EQ(r.block_used[14], 1);
    EXPECT_EQ(r.block_used[0], 0);
    EXPECT_EQ(yx_memcard_inspect(small.c_str(), &r), 1);
    // The first 1000 bytes are those of a formatted card, so it is the short length that makes
    // this one unformatted.
    EXPECT_EQ(r.formatted, 0);
    EXPECT_EQ(yx_memcard_inspect((tmp.path() / "none.mcd").c_str(), &r), 1);
    // The same result record is used again, so the zeros also show that nothing of the used card's
    // answer is left in it.
    EXPECT_EQ(r.formatted + r.used_count, 0);
    EXPECT_EQ(yx_memcard_inspect("", &r), 0);
    EXPECT_EQ(yx_memcard_inspect(used.c_str(), nullptr), 0);
}

// The length of the file behind the boot file. The cut test removes about half of it, so it must
// be long enough to lose sectors while the boot file stays whole.
inline constexpr size_t kDataSectorsAfterBoot = 20;

// A one-track raw disc whose SYSTEM.CNF boots SZZZ_123.45, followed by a data file; returns its
// data file.
fs::path write_game_disc(const fs::path& stem)
{
    // Failures are reported with EXPECT because ASSERT cannot be used in a function that returns a
    // value. The boot file's 4096 bytes fill two sectors, which lets the cut test stop in the
    // middle of it.
    fixture::IsoBuilder iso("MOTH_CROWN");
    std::string error;
    EXPECT_TRUE(iso.add_file("SZZZ_123.45", std::vector<uint8_t>(4096, 0x24), &error)) << error;
    EXPECT_TRUE(iso.add_system_cnf("SZZZ_123.45", &error)) << error;
    EXPECT_TRUE(iso.add_file("ZZ_DATA.BIN", std::vector<uint8_t>(kDataSectorsAfterBoot * kSectorUserDataSize, 0x17), &error)) << error;
    fixture::WrittenDisc written;
    EXPECT_TRUE(fixture::write_data_disc(iso, stem, &written, &error)) << error;
    return written.bins.front();
}

// Verdict 1 is a disc that matches, 2 one that is usable with a warning, 3 one that is refused.
// The right serial gives 1, and so does an empty expected serial; a wrong serial gives 3; the
// right serial with a CRC that does not match gives 2.
TEST(LauncherChecks, DiscVerdicts)
{
    TempFolder tmp;
    const fs::path bin = write_game_disc(tmp.path() / "game");
    const struct {
        const char* expected;
        bool crc;
        uint32_t crc_value;
        int32_t verdict;
    } cases[] = {{"SZZZ-12345", false, 0, 1}, {"", false, 0, 1}, {"SLUS-00001", false, 0, 3},
                 {"SZZZ-12345", true, 0x12345678u, 2}};
    for (const auto& c : cases) {
        // The check reads its expectations from these globals, so they are set for each row and
        // cleared further down before they can affect other tests.
        g_lnch_expected_serial = c.expected;
        g_lnch_has_crc = c.crc;
        g_lnch_expected_crc = c.crc_value;
        KeelLauncherCDiscVerify r{};
        EXPECT_EQ(yx_disc_verify(bin.c_str(), &r), 1);
        EXPECT_EQ(r.verdict, c.verdict) << c.expected << " crc " << c.crc;
        // The serial comes from the disc's boot file name: SZZZ_123.45 becomes SZZZ-12345, with
        // the underscore turned into a hyphen and the dot dropped. It is reported whatever was
        // expected.
        EXPECT_STREQ(r.serial, "SZZZ-12345");
        EXPECT_EQ(r.identified, 1);
    }
    // A file of garbage has no volume: not usable, and no ISO header, so PLAY stays blocked.
    g_lnch_has_crc = false;
    // About 850 raw sectors, long enough to reach past sector 16 where an ISO 9660 volume
    // descriptor belongs, so the file fails on its contents and not on its length.
    const fs::path garbage = tmp.write("garbage.bin", std::string(2000000, '\x5A'));
    KeelLauncherCDiscVerify r{};
    EXPECT_EQ(yx_disc_verify(garbage.c_str(), &r), 1);
    EXPECT_EQ(r.verdict, 3);
    EXPECT_EQ(r.identified, 0);
    g_lnch_expected_serial.clear();

    // Cut short after its boot file the disc is usable with a warning; cut inside it, it is bad.
    PS1::ISOReader reader;
    // The whole disc is read first to learn where its volume ends and where the boot file starts;
    // the cuts are placed from these numbers.
    ASSERT_TRUE(reader.Open(bin.string()));
    PS1::ISOFileEntry boot;
    ASSERT_TRUE(reader.FindFile("SZZZ_123.45", boot));
    const std::string whole = TempFolder::read(bin);
    const uint32_t volume = reader.GetVolumeSectorCount();
    reader.Close();
    // The first cut ends ten sectors before the end of the volume, inside the trailing data file.
    // The second keeps only the first of the boot file's two sectors and a part of the next.
    const std::pair<size_t, int32_t> cuts[] = {{volume - kDataSectorsAfterBoot / 2, 2}, {boot.lba + 1, 3}};
    for (const auto& [sectors, verdict] : cuts) {
        // Half a sector is added, so the file also ends in the middle of a sector.
        const fs::path cut = tmp.write("cut.img", whole.substr(0, sectors * kSectorRawSize + kSectorRawSize / 2));
        KeelLauncherCDiscVerify r{};
        EXPECT_EQ(yx_disc_verify(cut.c_str(), &r), 1);
        EXPECT_EQ(r.verdict, verdict) << sectors << " sectors";
    }
}


// The game description's disc CRC reaches the launcher: a dump with the right serial and other data
// is told apart from a verified disc, and the lobby names an unnamed game "PSX".
TEST_F(LauncherHandoff, TheGameDescriptionsDiscCrcReachesTheLaunchersVerdict)
{
    const fs::path bin = write_game_disc(tmp_.path() / "game");
    // Static because the edit lambda cannot capture: it reads the disc path from one and leaves
    // its verdict in the other.
    static int32_t s_verdict;
    static std::string s_bin;
    s_bin = bin.string();
    for (const auto& [crc_line, verdict] : {std::pair{"", 1}, std::pair{"disc_crc = \"0x12345678\"\n", 2}}) {
        SCOPED_TRACE(crc_line);
        std::string table = corvane_test::kGameTable;
        // A TOML key belongs to the table header above it, so the CRC line goes in just before the
        // next header. The first row inserts nothing and stands for a description without a CRC.
        table.insert(table.find("[zodevuvu]"), crc_line);
        testing::internal::CaptureStdout();
        push_game_config(CorvaneV4::load_game_config(tmp_.write("p/game.toml", table)), {}, &startup_.values);
        testing::internal::GetCapturedStdout();
        // Cleared after the description is pushed, so a name taken from it cannot hide the
        // fall-back to "PSX".
        startup_.values.game_name.clear();
        // Not a verdict the check gives in these tests, so a check that was never reached cannot
        // pass for an answer.
        s_verdict = -1;
        s_fake = FakeLauncher{};
        // The disc is checked from inside the launcher call, at the moment a real launcher would
        // do it, so the expectations must already be in place by then.
        s_fake.edit = [](KeelLauncherCSettings*) {
            KeelLauncherCDiscVerify r{};
            if (yx_disc_verify(s_bin.c_str(), &r) == 1)
                s_verdict = r.verdict;
        };
        run();
        EXPECT_EQ(s_verdict, verdict);
        EXPECT_EQ(g_lnch_netplay_game_name, "PSX");
    }
}
// A path that leads nowhere is still answered, with return value 1 and verdict 3; an empty path or
// a null result pointer gives 0.
TEST(LauncherChecks, DiscWithoutAnImage)
{
    KeelLauncherCDiscVerify r{};
    g_lnch_expected_serial = "SLUS-01234";
    EXPECT_EQ(yx_disc_verify("/no/such/disc.cue", &r), 1);
    EXPECT_EQ(r.verdict, 3);
    EXPECT_STREQ(r.serial, "SLUS-01234") << "the expected serial shows when none was found";
    EXPECT_EQ(r.fingerprint_ok, 1) << "without netplay the disc is always accepted for it";
    EXPECT_EQ(yx_disc_verify("", &r), 0);
    EXPECT_EQ(yx_disc_verify("/x.cue", nullptr), 0);
    // The expected serial is a global, so it is emptied again for the tests that follow.
    g_lnch_expected_serial.clear();
}

// The way back cuts off the fraction: 16384 shows as 50, and 50 percent of 32767 is 16383.5, which
// becomes 16383. Only the two ends, 0 and 32767, come back unchanged in this table.
TEST(LauncherSettingsRecord, DeadzonePercentRoundTrip)
{
    const struct {
        int32_t axis, percent, back;
    } cases[] = {{3277, 10, 3276}, {0, 0, 0}, {32767, 100, 32767}, {16384, 50, 16383}};
    for (const auto& c : cases) {
        EXPECT_EQ(deadzone_to_percent(c.axis), c.percent) << c.axis;
        EXPECT_EQ(deadzone_from_percent(c.percent), c.back) << c.axis;
    }
}

}  // namespace
