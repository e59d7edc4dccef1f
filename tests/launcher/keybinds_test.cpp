/*
 * Checks keyboard binds from both sides that share keybinds.ini: the runtime, which turns the file
 * into pad input, and the launcher, which edits it. The two number things differently: the runtime
 * calls count players from 1 and put cross at 4, while the kui_psx_binds calls count players from
 * 0 and put cross at 6. Both fixtures work in a temporary folder and clear the process-wide binds
 * around each test. Two launcher tests load an edited file through the runtime, so an edit has to
 * mean the same to both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "config/binds/keybind_file.h"
#include "config/binds/keybinds.h"
#include "launcher/binds/psx_binds.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::TempFolder;

constexpr int kCross = 4, kStart = 14, kCircle = 5;  // runtime order
// After right, the launcher's sections go on with triangle (4), circle (5) and cross (6), so
// circle has the same index in both orders and cross does not. Passing kCross to a kui_psx_binds
// call would address triangle.
constexpr int kLauncherCross = 6, kLauncherCircle = 5;

class RuntimeKeybinds : public testing::Test {
protected:
    void SetUp() override
    {
        // The binds outlive the fixture, so they go back to the defaults before a test as well as
        // after it. PadWordSticksAndDpad loads no file and relies on this.
        psx_keybinds_reset_all();
        // The hint given to psx_keybinds_init names this file, and it has to exist. A hint without
        // an extension that is no file on disk is taken as a folder, as /opt/game is in
        // KeybindPaths, and keybinds.ini would then be looked for one level too deep.
        tmp_.write("corvane", "program");
    }
    void TearDown() override { psx_keybinds_reset_all(); }

    // Loads the binds and returns what was printed meanwhile. Empty text writes no file, so the
    // runtime meets whatever the folder already holds: nothing on a first call, its own default
    // file on a second.
    std::string init(const std::string& file_text)
    {
        if (!file_text.empty())
            tmp_.write("keybinds.ini", file_text);
        testing::internal::CaptureStdout();
        psx_keybinds_init((tmp_.path() / "corvane").c_str());
        return testing::internal::GetCapturedStdout();
    }

    TempFolder tmp_{"keybinds"};
    // One byte per keyboard code, nonzero while that key is down, so the zeroed array is a
    // keyboard at rest. Mouse codes start at 513 and lie outside it.
    uint8_t keys_[512] = {};
};

TEST_F(RuntimeKeybinds, FirstRunWritesTheDefaultFile)
{
    const std::string out = init("");
    const fs::path file = tmp_.path() / "keybinds.ini";
    EXPECT_EQ(out, "[Keybinds] Wrote " + file.string() + "\n");
    const std::string text = TempFolder::read(file);
    EXPECT_TRUE(text.starts_with("# Corvane Keyboard Keybinds (keyboard -> DualShock).\n"
                                 "# Edit values and restart, or rebind live in the launcher's Controls page.\n"));
    EXPECT_NE(text.find("# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n\n[player1]\n"
                        "up        = Up\ndown      = Down\nleft      = Left\nright     = Right\ncross     = X\n"
                        "circle    = S\nsquare    = Z\ntriangle  = A\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("select    = Right Shift\nls_up     = Up\n"), std::string::npos);
    // The last line of player 4 runs into the header of player 5 with one blank line between them.
    EXPECT_NE(text.find("rs_right  = None\n\n[player5]\n"), std::string::npos);
    // The file it wrote reads back as it was.
    EXPECT_EQ(init(""), "[Keybinds] Loaded " + file.string() + "\n");
    EXPECT_EQ(psx_keybinds_get_button(5, kCross), 27);
}

TEST_F(RuntimeKeybinds, LinesAndTheirValues)
{
    // Each line tries one rule: a bind ahead of any section, a primary with an alternate, names in
    // another case, three ways to leave an input unbound, a line without a value, a repeated
    // input, and a section for a player past the fifth.
    init("cross = Q\n"
         "[player1]\n"
         "cross = X, Mouse1\n"
         "CIRCLE = x\n"
         "rs_up = None\n"
         "rs_down =\n"
         "rs_left = Nonsense Key\n"
         "square\n"
         "[player2]\n"
         "cross = X, Mouse1\n"
         "cross = X\n"
         "circle = mouse middle\n"
         "[player3]\n"
         "up = None\n"
         "[player6]\n"
         "cross = Z\n");
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), 27);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 513);
    EXPECT_EQ(psx_keybinds_get_button(1, kCircle), 27);
    // Inputs 20 to 22 are rs_up, rs_down and rs_left. None, an empty value and an unknown key name
    // all end as code 0, which means unbound.
    for (int rs = 20; rs <= 22; ++rs)
        EXPECT_EQ(psx_keybinds_get_button(1, rs), 0) << rs;
    EXPECT_EQ(psx_keybinds_get_button(1, 6), 29) << "a line without = changes nothing";
    // A repeated line replaces the whole bind, not just its primary key: the second line names no
    // alternate, so Mouse1 from the first is gone.
    EXPECT_EQ(psx_keybinds_get_button_alt(2, kCross), 0) << "the later line wins";
    EXPECT_EQ(psx_keybinds_get_button(2, kCircle), 514);
    EXPECT_EQ(psx_keybinds_get_button(3, 0), 0) << "player 3 still binds the rest";
    EXPECT_EQ(psx_keybinds_get_button(4, kCross), 27);
    // Out of range reads nothing and writes nothing, also for the alternates.
    psx_keybinds_set_button_alt(6, kCross, 99);
    // Runtime players run from 1 to 5, so 0 is out of range too and must not land on player 1.
    psx_keybinds_set_button_alt(0, kCross, 99);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 513);
    EXPECT_EQ(psx_keybinds_get_button_alt(6, kCross), 0);
    EXPECT_STREQ(psx_keybinds_button_name(23), "rs_right");
    EXPECT_STREQ(psx_keybinds_button_label(24), "?");
}

TEST_F(RuntimeKeybinds, PlayerWithNothingBoundGetsTheDefaults)
{
    // Unbinds every input of player 2 by the runtime's own names. A single None is kept, as for
    // player 3 above, but a player left with no bind at all gets the full default set back.
    std::string all_none = "[player2]\n";
    for (int i = 0; i < kKeybindInputs; ++i)
        all_none += std::string(psx_keybinds_button_name(i)) + " = None\n";
    init(all_none);
    EXPECT_EQ(psx_keybinds_get_button(2, kCross), 27);
    EXPECT_EQ(psx_keybinds_get_button(2, 0), 82);
}

TEST_F(RuntimeKeybinds, PadWordSticksAndDpad)
{
    // -1 stands for no input: no key of the player is down, there is no key array, or the player
    // is out of range.
    EXPECT_EQ(psx_keybinds_pad_word(keys_, 1), -1);
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), -1);
    EXPECT_EQ(psx_keybinds_pad_word(keys_, 6), -1);
    keys_[27] = 1;  // X: Cross
    keys_[40] = 1;  // Return: Start
    // Buttons are active low, so a pressed button clears its bit. Cross clears 0x4000 and Start
    // clears 0x0008, which takes 0xFFFF to 0xBFF7.
    EXPECT_EQ(psx_keybinds_pad_word(keys_, 1) & 0xFFFF, 0xBFF7);
    EXPECT_EQ(uint32_t(psx_keybinds_pad_word(keys_, 1)) >> 16, 0xFFFFu);
    EXPECT_EQ(psx_keybinds_dpad_active(keys_, 1), 0);

    // By default the arrow keys drive both the d-pad and the left stick. With both ends held,
    // right wins and X goes to 255; with Left alone it goes to 0. Axes without a pressed key stay
    // at the centre, 0x80.
    keys_[80] = keys_[79] = 1;  // Left and Right: both ends of the left stick's X axis
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    psx_keybinds_sticks(keys_, 1, sticks);
    EXPECT_EQ(sticks[0], 255);
    EXPECT_EQ(sticks[1], 0x80);
    EXPECT_EQ(sticks[2], 0x80);
    EXPECT_EQ(psx_keybinds_dpad_active(keys_, 2), 1);
    keys_[79] = 0;
    psx_keybinds_sticks(keys_, 1, sticks);
    EXPECT_EQ(sticks[0], 0);
}

TEST(KeybindPaths, FromTheHint)
{
    TempFolder tmp;
    tmp.write("corvane", "program");
    const std::string dir = tmp.path().string();
    // A hint ending in a slash is a folder, and one with an extension is a file whose name is
    // dropped. Without either, the disk decides: dir/corvane exists as a file and gives its
    // folder, while /opt/game is expected not to be a file and is taken as the folder itself.
    const struct {
        std::string hint;
        std::string path;
    } cases[] = {
        {"", "keybinds.ini"},
        {"/opt/game/", "/opt/game/keybinds.ini"},
        {"/opt/game/corvane.exe", "/opt/game/keybinds.ini"},
        {"/opt/game", "/opt/game/keybinds.ini"},
        {"corvane.exe", "keybinds.ini"},
        {dir + "/corvane", dir + "/keybinds.ini"},
        {dir, dir + "/keybinds.ini"},
    };
    for (const auto& c : cases) {
        char out[1024];
        EXPECT_EQ(psx_keybinds_path_for(c.hint.c_str(), out, sizeof out), std::string(c.path)) << c.hint;
    }
}

TEST(KeyNames, BothReadersShareTheirWords)
{
    const struct {
        const char* name;
        int32_t code;
    } cases[] = {
        {"X", 27},     {"x", 27},       {"Right Shift", 229}, {"rshift", 229},       {"Enter", 40},
        {"esc", 41},   {"Mouse1", 513}, {"mouse5", 517},      {"Mouse6", 0},         {"MMB", 514},
        {"lalt", 226}, {"None", 0},     {"", 0},              {"mouse middle", 514}, {"Mouse X2", 517},
        {"Nonsense", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keybind_code_from_name(c.name, KeyNames::kPadBinds), c.code) << c.name;
    // The keyboard-only reader takes esc but refuses mouse words and short forms such as lalt, so
    // the same text can bind in one reader and give 0 in the other.
    EXPECT_EQ(keybind_code_from_name("Mouse1", KeyNames::kKeyboardOnly), 0);
    EXPECT_EQ(keybind_code_from_name("lalt", KeyNames::kKeyboardOnly), 0);
    EXPECT_EQ(keybind_code_from_name("esc", KeyNames::kKeyboardOnly), 41);
    EXPECT_EQ(keybind_code_name(0), "None");
    EXPECT_EQ(keybind_code_name(514), "Mouse2");
    EXPECT_EQ(keybind_code_name(600), "None");
}

class LauncherKeybinds : public testing::Test {
protected:
    // The launcher side keeps binds in memory between calls, so they are dropped here or a test
    // would see those of the file before.
    void SetUp() override { kui_psx_binds_forget(); }
    void TearDown() override { kui_psx_binds_forget(); }
    TempFolder tmp_{"launcher_keybinds"};
    fs::path file_ = tmp_.path() / "keybinds.ini";
};

TEST_F(LauncherKeybinds, MissingFileIsWrittenWithTheLauncherHeaderAndOrder)
{
    kui_psx_binds_init(file_.c_str());
    const std::string text = TempFolder::read(file_);
    EXPECT_TRUE(text.starts_with("# Corvane Keyboard Keybinds (keyboard -> DualShock).\n"
                                 "# Written by keel-ui's launcher (psx_keybinds-compatible format);\n"));
    EXPECT_NE(text.find("\"None\" to leave an input unbound.\n\n[player1]\nup        = Up\ndown      = Down\n"
                        "left      = Left\nright     = Right\ntriangle  = A\ncircle    = S\ncross     = X\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(file_.string() + ".bak"));
}

TEST_F(LauncherKeybinds, AFileOfAnotherConsoleIsKeptAsBakAndReplaced)
{
    const std::string theirs = "[player1]\nup = W\ndown = S\nstart = Return\nselect = Tab\n";
    tmp_.write("keybinds.ini", theirs);
    // The first read already replaces the file. Up comes back as the default 82 and not as W, so
    // nothing from the other file is carried over.
    EXPECT_EQ(kui_psx_binds_get(file_.c_str(), 0, 0), 82);
    EXPECT_EQ(TempFolder::read(file_.string() + ".bak"), theirs);
    EXPECT_NE(TempFolder::read(file_).find("triangle  = A"), std::string::npos);
}

TEST_F(LauncherKeybinds, EditsRewriteTheFileTheRuntimeReads)
{
    tmp_.write("keybinds.ini", "[player1]\ncross = X, Mouse1\ncircle = mouse middle\n");
    EXPECT_EQ(kui_psx_binds_get_slot(file_.c_str(), 0, kLauncherCross, 1), 513);
    EXPECT_EQ(kui_psx_binds_get(file_.c_str(), 0, kLauncherCircle), 514) << "the runtime's own word for the mouse";
    EXPECT_EQ(kui_psx_binds_get(file_.c_str(), 0, 0), 82) << "inputs without a line keep their defaults";
    EXPECT_EQ(kui_psx_binds_get(file_.c_str(), 1, kLauncherCross), 27);
    kui_psx_binds_set_slot(file_.c_str(), 1, kLauncherCross, 1, 515);
    // Player 7 and input 24 are both out of range, since the players here end at 4 and the inputs
    // at 23. The checks below show the valid binds unharmed.
    kui_psx_binds_set(file_.c_str(), 7, 0, 4);
    kui_psx_binds_set(file_.c_str(), 0, 24, 4);

    psx_keybinds_reset_all();
    testing::internal::CaptureStdout();
    // The hint is the path of the ini file itself. It has an extension, so its last part is
    // dropped and keybinds.ini is found in the same folder.
    psx_keybinds_init(file_.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_keybinds_get_button_alt(2, kCross), 515);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 513);
    psx_keybinds_reset_all();

    kui_psx_binds_reset(file_.c_str(), 0);
    EXPECT_EQ(kui_psx_binds_get(file_.c_str(), 0, 0), 82);
    EXPECT_EQ(kui_psx_binds_get_slot(file_.c_str(), 0, kLauncherCross, 1), 0);
}

// True when every line of `before` stands in `after`, in the same order.
bool keeps_every_line(const std::string& before, const std::string& after)
{
    size_t at = 0;
    size_t start = 0;
    while (start < before.size()) {
        const size_t end = before.find('\n', start);
        // For a last line without a newline, end is npos and the oversized count is cut off at the
        // end of the text. The added newline then makes the line complete, as it has to be in the
        // saved file.
        const std::string line = before.substr(start, end - start) + "\n";
        at = after.find(line, at);
        if (at == std::string::npos)
            return false;
        // Searching on from behind the match is what enforces the order: a line that was moved
        // ahead of its predecessor is not found.
        at += line.size();
        start = end == std::string::npos ? before.size() : end + 1;
    }
    return true;
}

TEST_F(LauncherKeybinds, AnEditOfTheRuntimesFileChangesOnlyItsLine)
{
    psx_keybinds_reset_all();
    testing::internal::CaptureStdout();
    psx_keybinds_init(file_.c_str());
    testing::internal::GetCapturedStdout();
    const std::string before = TempFolder::read(file_);

    EXPECT_TRUE(kui_psx_binds_set(file_.c_str(), 1, kLauncherCross, 20));
    std::string expected = before;
    const size_t player2 = expected.find("[player2]\n");
    // The search starts at the header of player 2, or it would hit the same line of player 1. Both
    // texts are 14 characters long, and the comparison below covers the whole file byte for byte.
    expected.replace(expected.find("cross     = X\n", player2), 14, "cross     = Q\n");
    EXPECT_EQ(TempFolder::read(file_), expected);
    psx_keybinds_reset_all();
}

TEST_F(LauncherKeybinds, AnEditKeepsCommentsAndTheRuntimesWords)
{
    const std::string mine = "# My own keys: keep this\n"
                             "[player1]\n"
                             "  # face buttons\n"
                             "cross = X, Mouse1\n"
                             "circle = mouse middle\n"
                             "triangle=A\n"
                             "turbo = F\n"
                             "\n"
                             "[player2]\n"
                             "; arrows are for player one\n"
                             "up = W\n"
                             "\n"
                             "[other]\n"
                             "cross = Z\n";
    tmp_.write("keybinds.ini", mine);
    EXPECT_EQ(kui_psx_binds_get(file_.c_str(), 0, kLauncherCircle), 514);
    constexpr int kLauncherSquare = 7;
    EXPECT_TRUE(kui_psx_binds_set(file_.c_str(), 0, kLauncherSquare, 20));
    const std::string after = TempFolder::read(file_);
    EXPECT_TRUE(keeps_every_line(mine, after)) << after;
    // Square had no line, so one is added in the writer's padded form. It has to stand before the
    // next header, or it would bind for player 2.
    EXPECT_LT(after.find("square    = Q\n"), after.find("[player2]")) << after;
    EXPECT_NE(after.find("[player5]\n"), std::string::npos) << "players without a section get one";

    // Both readers read the edited file as the player meant it.
    psx_keybinds_reset_all();
    testing::internal::CaptureStdout();
    psx_keybinds_init(file_.c_str());
    testing::internal::GetCapturedStdout();
    constexpr int kSquare = 6, kUp = 0;
    EXPECT_EQ(psx_keybinds_get_button(1, kCircle), 514);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 513);
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), 27) << "a section of another name binds nothing";
    EXPECT_EQ(psx_keybinds_get_button(1, kSquare), 20);
    EXPECT_EQ(psx_keybinds_get_button(2, kUp), 26);
    EXPECT_EQ(psx_keybinds_get_button(4, kStart), 40);
    psx_keybinds_reset_all();

    // Saving again what the file already says changes nothing.
    EXPECT_TRUE(kui_psx_binds_set(file_.c_str(), 0, kLauncherSquare, 20));
    EXPECT_EQ(TempFolder::read(file_), after);
}

}  // namespace
