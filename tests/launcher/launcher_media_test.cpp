/*
 * Drives the model's disc and BIOS handling through scripted host checks. A test sets the answers
 * and the fields of info_, makes a model from the fixture's disc and a BIOS path, and then reads
 * the verdicts, messages, launch gates and written files. The disc check gives one answer for any
 * path, while the BIOS check picks its answer by file name and counts its calls, which shows
 * whether a check took place. The answers live outside the fixture, so SetUp puts them back before
 * each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_media.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::TempFolder;
using corvane_test::TempWorkingFolder;
using launcher_test::make_model;
using launcher_test::psx_game_info;

// The host's checks, scripted per test.
KeelLauncherCDiscVerify s_disc_answer;
// With 0 the model does not use the answer and falls back to its placeholder verdict.
int32_t s_disc_return = 1;
int32_t fake_disc_verify(const char*, KeelLauncherCDiscVerify* out)
{
    *out = s_disc_answer;
    return s_disc_return;
}

// ret is what the check itself returns, while the other fields go into the record it fills.
struct BiosAnswer {
    int32_t ret, ok, not_built_in;
    const char* message;
};
std::map<std::string, BiosAnswer> s_bios_answers;  // by file name; "" is OpenBIOS
int s_bios_calls = 0;
int32_t fake_bios_verify(const char* path, KeelLauncherCBiosVerify* out)
{
    ++s_bios_calls;
    // The folder is dropped, so one entry serves each spelling of a path to the file. Letter case
    // still counts, and an empty path is looked up as it is.
    const std::string key = path[0] ? fs::path(path).filename().string() : "";
    const auto it = s_bios_answers.find(key);
    // A name without an entry gets a check that ran and refused the file.
    const BiosAnswer a = it != s_bios_answers.end() ? it->second : BiosAnswer{1, 0, 0, "BIOS file not found."};
    out->ok = a.ok;
    out->not_built_in = a.not_built_in;
    std::strncpy(out->message, a.message, sizeof out->message - 1);
    return a.ret;
}

class LauncherMedia : public testing::Test {
protected:
    void SetUp() override
    {
        s_disc_answer = {};
        s_disc_answer.verdict = kDiscOk;
        s_disc_return = 1;
        // Covers each outcome: own.bin is accepted, retail.bin is refused only because the build
        // lacks it, and short.bin is refused outright.
        s_bios_answers = {{"", {1, 1, 0, "Using bundled OpenBIOS."}},
                          {"own.bin", {1, 1, 0, "SCPH1001.BIN (CRC OK)."}},
                          {"retail.bin", {1, 0, 1, "This BIOS is not compiled into the current build."}},
                          {"short.bin", {1, 0, 0, "BIOS must be exactly 512 KiB (got 3). Use SCPH1001.BIN."}}};
        s_bios_calls = 0;
        disc_ = folder_.write("game.cue", std::string(2352, 'd'));
        own_ = folder_.write("own.bin", "own");
        retail_ = folder_.write("retail.bin", "retail");
        short_ = folder_.write("short.bin", "abc");
        info_ = psx_game_info();
        info_.disc_verify = fake_disc_verify;
        info_.bios_verify = fake_bios_verify;
    }

    // The sidecars are also written beside the running program: this test program's folder.
    void TearDown() override
    {
        const fs::path program = fs::read_symlink("/proc/self/exe").parent_path();
        // A sidecar that the test never caused to be written is no error here: remove just returns
        // false.
        for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"})
            fs::remove(program / name);
    }

    // The disc and the BIOS are checked while the model is made, so a test has to set its answers
    // and the fields of info_ before it calls this. An empty path selects OpenBIOS.
    std::unique_ptr<LauncherModel> model_with(const fs::path& bios)
    {
        KeelLauncherCSettings s{};
        std::strcpy(s.bios_path, bios.c_str());
        return make_model(&info_, &s, disc_.c_str());
    }

    // Also the current folder during a test, which is why some tests use bare names such as
    // "own.bin" and "bios.cfg".
    TempWorkingFolder folder_{"launcher_media"};
    fs::path disc_, own_, retail_, short_;
    KeelLauncherCGameInfo info_{};
};

TEST_F(LauncherMedia, SizeTexts)
{
    const fs::path mb = folder_.write("one.bin", std::string(1048576, 'x'));
    const fs::path cd = folder_.path() / "cd.bin";
    { std::ofstream(cd).put('x'); }
    // Grows the one-byte file to 700 x 1048576 bytes, which avoids building a text of that size in
    // memory.
    fs::resize_file(cd, 734003200);
    const fs::path empty_file = folder_.write("empty.bin", "");
    // A MB counts 1048576 bytes and the Mbit figure is eight times the MB, so 700 MB reads 5600
    // Mbit. An empty file, a missing one and no path at all share the "--" text.
    const struct {
        fs::path path;
        const char* text;
    } cases[] = {{mb, "1.00 MB (8 Mbit)"}, {cd, "700.00 MB (5600 Mbit)"}, {empty_file, "--"},
                 {folder_.path() / "missing.bin", "--"}, {"", "--"}};
    auto m = model_with("");
    for (const auto& c : cases) {
        launcher_model_set_rom(m.get(), c.path.c_str());
        EXPECT_STREQ(m->rom_size_text, c.text) << c.path;
    }
    // The name starts after the last separator of either kind, here the backslash. The file does
    // not exist, which matters to the size but not to the name.
    launcher_model_set_rom(m.get(), "/discs/sub\\Moth Crown.cue");
    EXPECT_STREQ(m->rom_display_name, "Moth Crown.cue");
}

TEST_F(LauncherMedia, DiscVerdictsGatePlayAndNetplay)
{
    KeelLauncherCNetplayCallbacks np{};
    // Launching needs just a verdict of ok or warning. With netplay on, finishing the setup needs
    // the fingerprint too, and netplay itself also refuses a warning. So a warning with
    // fingerprint "ab12" may launch and finish but not play online, and an ok disc without one may
    // only launch.
    const struct {
        int32_t verdict;
        bool netplay;
        int32_t fingerprint_ok;
        const char* fingerprint;
        bool launch, finish, netplay_ok;
    } cases[] = {
        {kDiscUnknown, false, 1, "", false, false, false},
        {kDiscOk, false, 1, "", true, true, false},
        {kDiscWarning, false, 1, "", true, true, false},
        {kDiscUnusable, false, 1, "", false, false, false},
        {kDiscOk, true, 1, "ab12", true, true, true},
        {kDiscOk, true, 0, "", true, false, false},
        {kDiscWarning, true, 1, "ab12", true, true, false},
        {kDiscWarning, true, 0, "", true, false, false},
    };
    for (const auto& c : cases) {
        s_disc_answer.verdict = c.verdict;
        s_disc_answer.fingerprint_ok = c.fingerprint_ok;
        std::strcpy(s_disc_answer.fingerprint, c.fingerprint);
        info_.netplay_enabled = c.netplay;
        info_.netplay = c.netplay ? &np : nullptr;
        // A new model for each case, since the verdict and the fingerprint are taken when it is
        // made.
        auto m = model_with("");
        EXPECT_EQ(m->disc_verdict, c.verdict);
        EXPECT_EQ(launcher_model_can_launch(m.get()) != 0, c.launch) << c.verdict << " netplay " << c.netplay;
        EXPECT_EQ(launcher_model_can_finish_setup(m.get()), c.finish) << c.verdict << " netplay " << c.netplay;
        EXPECT_EQ(launcher_model_netplay_disc_ok(m.get()) != 0, c.netplay_ok) << c.verdict << " netplay " << c.netplay;
    }
}

TEST_F(LauncherMedia, UncheckedDiscTakesThePlaceholderVerdict)
{
    // The scripted answer has no serial, so the one found below must come from the placeholder.
    s_disc_return = 0;
    // The region comes from this text, cut to seven characters: "PAL-Europe" gives "PAL-Eur".
    info_.subtitle = "PAL-Europe";
    auto m = model_with("");
    EXPECT_EQ(m->disc_verdict, kDiscOk);
    EXPECT_TRUE(m->disc_identified);
    EXPECT_STREQ(m->disc_region, "PAL-Eur");
    EXPECT_NE(m->disc_serial[0], '\0');
    // The placeholder is for a disc that could not be checked. Without a disc the verdict is
    // unknown, and launching stays shut.
    launcher_model_set_rom(m.get(), "");
    EXPECT_EQ(m->disc_verdict, kDiscUnknown);
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
}

TEST_F(LauncherMedia, RetailBiosIsStoredOnlyOnAccept)
{
    auto m = model_with(own_);
    // Set by hand to show that the question closes the setup window while it is open, and that
    // cancelling brings it back.
    m->setup_open = true;
    launcher_model_request_bios_path(m.get(), retail_.c_str());
    EXPECT_TRUE(m->bios_confirm_open);
    EXPECT_STREQ(m->bios_pending_path, retail_.c_str());
    EXPECT_STREQ(m->settings.bios_path, own_.c_str());
    EXPECT_FALSE(m->setup_open);

    launcher_model_bios_confirm_cancel(m.get());
    EXPECT_FALSE(m->bios_confirm_open);
    EXPECT_STREQ(m->settings.bios_path, own_.c_str());
    EXPECT_TRUE(m->setup_open);
    EXPECT_EQ(m->bios_pending_path[0], '\0');

    launcher_model_request_bios_path(m.get(), retail_.c_str());
    // Accepting stores the path although the build lacks this BIOS, so play stays blocked until
    // code is generated or the switch is undone.
    launcher_model_bios_confirm_accept(m.get());
    EXPECT_STREQ(m->settings.bios_path, retail_.c_str());
    EXPECT_TRUE(m->bios_switch_applied);
    EXPECT_TRUE(m->bios_not_built_in);
    EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), 1);
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);

    // Without code generation "Generate & rebuild" undoes the switch.
    launcher_model_bios_play_prompt(m.get());
    // The path from before the switch is still known to the model, and going back to it also opens
    // the launch gate again.
    launcher_model_bios_play_generate(m.get());
    EXPECT_FALSE(m->bios_play_prompt);
    EXPECT_STREQ(m->settings.bios_path, own_.c_str());
    EXPECT_FALSE(m->bios_switch_applied);
    EXPECT_EQ(launcher_model_can_launch(m.get()), 1);
}

TEST_F(LauncherMedia, RefusedBiosShowsTheMessageAndKeepsTheOld)
{
    auto m = model_with(own_);
    // The answer for short.bin has both ok and not_built_in at 0. Only the second flag leads to
    // the question, so this file is refused without one.
    launcher_model_request_bios_path(m.get(), short_.c_str());
    EXPECT_FALSE(m->bios_confirm_open);
    EXPECT_STREQ(m->settings.bios_path, own_.c_str());
    EXPECT_STREQ(m->bios_message, "BIOS must be exactly 512 KiB (got 3). Use SCPH1001.BIN.");
}

TEST_F(LauncherMedia, OpenBiosNeverBlocksPlayButItsFailedCheckStopsLaunch)
{
    // Two separate gates: blocks_play is about a BIOS that the build lacks, which never applies to
    // an empty path, while can_launch also needs the check to pass.
    s_bios_answers[""] = {1, 0, 0, "PlayStation BIOS required (SCPH1001.BIN)."};
    auto m = model_with("");
    EXPECT_FALSE(m->bios_ok);
    EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), 0);
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
    EXPECT_STREQ(m->bios_message, "PlayStation BIOS required (SCPH1001.BIN).");

    // An accepted check without a message gets the model's own text. The refresh is needed because
    // the model does not notice by itself that the answer has changed.
    s_bios_answers[""] = {1, 1, 0, ""};
    launcher_model_refresh_bios_status(m.get());
    EXPECT_STREQ(m->bios_message, "Using OpenBIOS.");
    EXPECT_EQ(launcher_model_can_launch(m.get()), 1);
    const int calls = s_bios_calls;
    // OpenBIOS is already the choice, so the request ends before the host is asked.
    launcher_model_request_bios_path(m.get(), "");
    EXPECT_EQ(s_bios_calls, calls);
}

// On Linux letter case names another file: only the same file is "the BIOS already set".
TEST_F(LauncherMedia, SameBiosIsTheSameFileNotTheSameLetters)
{
    auto m = model_with(own_);
    int calls = s_bios_calls;
    // Spelled differently from own_, with an extra "." step, but it leads to the same file.
    const fs::path same_file = folder_.path() / "." / "own.bin";
    launcher_model_request_bios_path(m.get(), same_file.c_str());
    EXPECT_EQ(s_bios_calls, calls);
    launcher_model_request_bios_path(m.get(), "own.bin");
    EXPECT_EQ(s_bios_calls, calls);

    // Needs a file system that tells letter case apart, as this would otherwise write over
    // own.bin.
    const fs::path upper = folder_.write("OWN.BIN", "other");
    s_bios_answers["OWN.BIN"] = {1, 1, 0, "SCPH1001.BIN (CRC OK)."};
    launcher_model_request_bios_path(m.get(), upper.c_str());
    EXPECT_GT(s_bios_calls, calls);
    EXPECT_STREQ(m->settings.bios_path, upper.c_str());
}

TEST_F(LauncherMedia, WithoutAHostCheckTheFileMustOpen)
{
    // With no host check the model can only try to open the file. The empty path still passes,
    // because OpenBIOS needs no file.
    info_.bios_verify = nullptr;
    auto m = model_with(folder_.path() / "gone.bin");
    EXPECT_FALSE(m->bios_ok);
    EXPECT_STREQ(m->bios_message, "BIOS file not found.");
    launcher_model_request_bios_path(m.get(), "");
    EXPECT_TRUE(m->bios_ok);
    EXPECT_STREQ(m->bios_message, "Using OpenBIOS.");
}

// These are outside the test because the callback is a plain function pointer, and its lambda
// cannot capture.
std::string s_changed_disc, s_changed_bios;
int s_changed_calls = 0;

TEST_F(LauncherMedia, StoringABiosRewritesTheSidecars)
{
    info_.sidecars_changed = [](void* user, const char* disc, const char* bios) {
        EXPECT_EQ(user, &s_changed_calls);
        ++s_changed_calls;
        s_changed_disc = disc;
        s_changed_bios = bios;
    };
    info_.sidecars_user = &s_changed_calls;
    auto m = model_with("");
    // One stored BIOS rewrites all three sidecars but calls the host once. The disc path goes into
    // both disc.cfg and rom.cfg, each a single line with a line end.
    launcher_model_request_bios_path(m.get(), own_.c_str());
    EXPECT_EQ(TempFolder::read("bios.cfg"), own_.string() + "\n");
    EXPECT_EQ(TempFolder::read("disc.cfg"), disc_.string() + "\n");
    EXPECT_EQ(TempFolder::read("rom.cfg"), disc_.string() + "\n");
    EXPECT_EQ(s_changed_calls, 1);
    EXPECT_EQ(s_changed_bios, own_.string());

    // An empty choice removes its sidecar and does not leave an empty file, and the host is told
    // with an empty text.
    launcher_model_set_rom(m.get(), "");
    launcher_model_set_bios_path(m.get(), "");
    EXPECT_FALSE(fs::exists("rom.cfg"));
    EXPECT_FALSE(fs::exists("disc.cfg"));
    EXPECT_FALSE(fs::exists("bios.cfg"));
    EXPECT_EQ(s_changed_disc, "");
    for (const auto& entry : fs::directory_iterator(folder_.path()))
        EXPECT_EQ(entry.path().extension() == ".cfg", false) << entry.path();
}

TEST_F(LauncherMedia, SidecarWriteReplacesTheFileWhole)
{
    lm_write_sidecar_in_dir(folder_.path().c_str(), "disc.cfg", "/a/b.cue");
    // A slash at the end of the folder makes no difference: this write replaces the same file.
    lm_write_sidecar_in_dir((folder_.path().string() + "/").c_str(), "disc.cfg", "/c.cue");
    EXPECT_EQ(TempFolder::read(folder_.path() / "disc.cfg"), "/c.cue\n");
    // An empty name and a folder text of 1100 characters are both turned down without writing
    // anything, which the file count below confirms.
    lm_write_sidecar_in_dir(folder_.path().c_str(), "", "/x");
    lm_write_sidecar_in_dir(std::string(1100, 'a').c_str(), "disc.cfg", "/x");
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_.path()))
        ++files;
    EXPECT_EQ(files, 5);  // the four fixtures and disc.cfg: no temporary file is left behind
}

TEST_F(LauncherMedia, RestoreDefaultsNeedsFactorySettings)
{
    auto m = model_with("");
    // info_ has no defaults yet, so there is nothing to restore and the question must not open.
    launcher_model_request_restore_defaults(m.get());
    EXPECT_FALSE(m->confirm_restore_defaults);

    KeelLauncherCSettings factory{};
    factory.volume = 80;
    // A depth of 3 is not taken over as it stands: the restored settings hold 50, whereas the
    // interval of 30 comes through unchanged.
    factory.rewind_depth = 3;
    factory.rewind_interval = 30;
    // info_ keeps only the address, so factory has to stay alive until the restore is done.
    info_.defaults = &factory;
    m = model_with("");
    m->settings.volume = 10;
    launcher_model_request_restore_defaults(m.get());
    EXPECT_TRUE(m->confirm_restore_defaults);
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(m->settings.volume, 80);
    EXPECT_EQ(m->settings.rewind_depth, 50);
    EXPECT_EQ(m->settings.rewind_interval, 30);
    EXPECT_FALSE(m->confirm_restore_defaults);
}

}  // namespace
