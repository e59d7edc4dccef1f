// The host hotkeys as config.ini's KeyMap section sets them: which sections count, chords with
// modifier groups, the four-chord limit, defaults for unbound actions, and the labels.
#include <gtest/gtest.h>

#include <SDL_keycode.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host_keymap.h"
#include "host/menus/savestate_menu_loop.h"
#include "runtime/savestate/savestate.h"
#include "runtime/savestate/savestate_menu.h"
#include "runtime/savestate/savestate_menu_font.h"
#include "tests/support/temp_folder.h"

namespace {

// Writes the text to a config.ini in a temporary folder and loads the key map from that path. The
// folder object ends with this function, so whatever the tests ask afterwards has to have been
// taken from the file during the call.
void load(const std::string& text)
{
    corvane_test::TempFolder dir("keymap");
    host_keymap_load(dir.write("config.ini", text).c_str());
}

class KeymapTest : public ::testing::Test {
protected:
    // The bindings are state of the whole process. Without this reset, a chord loaded by the last
    // case of one test would still be bound when the next test starts.
    void TearDown() override { host_keymap_reset_defaults(); }
};

TEST_F(KeymapTest, SectionsChordsAndDefaults)
{
    // A row loads `file`, then asks whether `key` with `mods` triggers `action`. `chords` is how
    // many chords the action holds afterwards, defaults included: Turbo under [KeyMap2] still
    // counts 1, its default Tab.
    struct Case {
        const char* what;
        const char* file;
        int action;
        int32_t key;
        uint16_t mods;
        bool fires;
        int chords;
    };
    // Ctrl and Shift stand for either side of the keyboard, so KMOD_RCTRL satisfies Ctrl. The held
    // groups must equal the chord's: Shift+ctrl+Up with Shift alone does not fire.
    const Case cases[] = {
        {"[keymap] in any case opens", "[keymap]\nTurbo = F9\n", kHostKeyTurbo, SDLK_F9, 0, true, 1},
        {"[KeyMap2] does not", "[KeyMap2]\nTurbo = F9\n", kHostKeyTurbo, SDLK_F9, 0, false, 1},
        {"[] ends the key map", "[KeyMap]\n[]\nTurbo = F9\n", kHostKeyTurbo, SDLK_TAB, 0, true, 1},
        {"comments and a line without = are skipped", "  [KeyMap]\n# x\n; y\nTurbo\n\tTurbo = F9\n", kHostKeyTurbo,
         SDLK_F9, 0, true, 1},
        {"two chords, the second with Ctrl", "[KeyMap]\nRuntimeMenu = F2, Ctrl+F3\n", kHostKeyRuntimeMenu, SDLK_F3,
         KMOD_RCTRL, true, 2},
        {"the last line for an action wins", "[KeyMap]\nRuntimeMenu = F2, Ctrl+F3\nruntimemenu = F4\n",
         kHostKeyRuntimeMenu, SDLK_F2, 0, false, 1},
        {"modifier groups in any order and case", "[KeyMap]\nVolumeUp = Shift+ctrl+Up\n", kHostKeyVolumeUp, SDLK_UP,
         KMOD_LSHIFT | KMOD_RCTRL, true, 1},
        {"a group must be held exactly", "[KeyMap]\nVolumeUp = Shift+ctrl+Up\n", kHostKeyVolumeUp, SDLK_UP,
         KMOD_LSHIFT, false, 1},
        {"five keys give four", "[KeyMap]\nTurbo = a, b, c, d, e\n", kHostKeyTurbo, SDLK_d, 0, true, 4},
        {"the fifth is dropped", "[KeyMap]\nTurbo = a, b, c, d, e\n", kHostKeyTurbo, SDLK_e, 0, false, 4},
        {"None gives back the default", "[KeyMap]\nFullscreen = None\n", kHostKeyFullscreen, SDLK_RETURN, KMOD_LALT,
         true, 2},
        {"(unbound) Rewind stays unbound", "[KeyMap]\nRewind = (unbound)\n", kHostKeyRewind, SDLK_r, 0, false, 0},
        {"an unknown key leaves the default", "[KeyMap]\nDisplayPerf = NoSuchKey\n", kHostKeyDisplayPerf, SDLK_f, 0,
         true, 1},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // No reset stands between the rows, so a load must start from the defaults itself. The
        // first row binds Turbo to F9, and the second expects F9 not to fire although nothing else
        // unbound it.
        load(c.file);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(host_keymap_match(c.action, c.key, c.mods) != 0, c.fires) << c.what;
        EXPECT_EQ(host_keymap_chord_count(c.action), c.chords) << c.what;
        const bool unknown = std::string(c.file).find("NoSuchKey") != std::string::npos;
        // Only the unknown key is reported. Dropping a fifth chord, skipping a line without = and
        // reading None all have to stay silent.
        EXPECT_EQ(err, unknown ? "host_keymap: unknown key 'NoSuchKey'\n" : "") << c.what;
    }
    // A null path and a file that cannot be opened both leave the defaults usable: F7 and F1 still
    // answer.
    host_keymap_load(nullptr);
    EXPECT_TRUE(host_keymap_match(kHostKeySaveStateMenu, SDLK_F7, 0));
    host_keymap_load("/nonexistent/config.ini");
    EXPECT_TRUE(host_keymap_match(kHostKeyRuntimeMenu, SDLK_F1, 0));
}

TEST_F(KeymapTest, AScancodeMatchFiresOnlyTheEventTest)
{
    load("[KeyMap]\nTurbo = q\n");
    // The event carries keycode a but the scancode of Q, as on a layout that prints A on that key.
    // The keycode misses the binding and the scancode hits it; the plain match sees no scancode
    // and so fails.
    EXPECT_TRUE(host_keymap_match_event(kHostKeyTurbo, SDLK_a, SDL_SCANCODE_Q, 0));  // another layout
    EXPECT_FALSE(host_keymap_match(kHostKeyTurbo, SDLK_a, 0));
    // Indexed by scancode, as SDL's own keyboard state is, with 1 for a held key.
    uint8_t state[512] = {};
    state[SDL_SCANCODE_Q] = 1;
    // Num Lock belongs to none of the modifier groups, so a chord without modifiers still counts
    // as held exactly while it is on.
    EXPECT_TRUE(host_keymap_down(kHostKeyTurbo, state, KMOD_NUM));
}

TEST_F(KeymapTest, LabelsAreUpperCaseWithPunctuationWords)
{
    struct Case {
        const char* file;
        int action;
        const char* label;
    };
    // The label orders the groups Ctrl, Alt, Shift whatever the file's order. In "Turbo = =" the
    // first = separates and the second is the key. The empty files show default labels, and
    // Rewind, which has no default chord, gives an empty one.
    const Case cases[] = {
        {"[KeyMap]\nTurbo = Ctrl+Shift+a\n", kHostKeyTurbo, "Ctrl+Shift+A"},
        {"[KeyMap]\nTurbo = Shift+Alt+Ctrl+b\n", kHostKeyTurbo, "Ctrl+Alt+Shift+B"},
        {"[KeyMap]\nTurbo = =\n", kHostKeyTurbo, "EQUAL"},
        {"[KeyMap]\nTurbo = [\n", kHostKeyTurbo, "LBRK"},
        {"", kHostKeyVolumeUp, "KEYPAD +"},
        {"", kHostKeyRewind, ""},
        {"", kHostKeySaveStateMenu, "F7"},
    };
    char buf[32];
    for (const Case& c : cases) {
        load(c.file);
        EXPECT_STREQ(host_keymap_label(c.action, buf, sizeof buf), c.label) << c.file;
    }
    load("[KeyMap]\nTurbo = Ctrl+Shift+a\n");
    // Six bytes hold five characters and the terminator, so "Ctrl+Shift+A" is cut to "Ctrl+". With
    // no buffer at all the result is still a readable empty string, as it is for an action number
    // past the last.
    char small[6];
    EXPECT_STREQ(host_keymap_label(kHostKeyTurbo, small, sizeof small), "Ctrl+");
    EXPECT_STREQ(host_keymap_label(kHostKeyTurbo, nullptr, 0), "");
    EXPECT_STREQ(host_keymap_label(kHostKeyActionCount, buf, sizeof buf), "");
}

// True when the overlay shows `text` at (x, y) in `argb`: the text's pixels, and no others of that
// colour, in a box a few characters wider than the text.
bool overlay_shows(const uint32_t* overlay, int width, int x, int y, const std::string& text, uint32_t argb)
{
    // The three spare cells catch leftovers to the right: for "F7 MENU" the box is 7 + 3 = 10
    // glyphs wide, so a longer line beginning with the same text is refused. Only columns are
    // clamped to the image, so y plus a glyph's height must stay within the 480 rows.
    constexpr int kHeight = 480, kSpare = 3;
    std::vector<uint32_t> reference(size_t(width) * kHeight, 0);
    menu_draw_text(MenuImage{reference.data(), width, kHeight}, x, y, text.c_str(), argb);
    const int box_w = int(text.size() + kSpare) * kMenuGlyphSize;
    for (int r = y; r < y + kMenuGlyphSize; ++r)
        for (int c = x; c < std::min(width, x + box_w); ++c) {
            const size_t at = size_t(r) * size_t(width) + size_t(c);
            // Compares only whether a pixel has the text colour. The overlay's background may
            // therefore be anything else, while the reference's is 0.
            if ((overlay[at] == argb) != (reference[at] == argb))
                return false;
        }
    return true;
}

TEST_F(KeymapTest, TheSavestateMenusNameTheBoundKeys)
{
    constexpr uint32_t kHint = 0xFFB8BDC8, kCaption = 0xFFB2B8C2;
    const struct {
        const char* file;
        const char* menu;
        const char* runtime_menu;
        const char* swap;
    } cases[] = {
        {"", "F7 MENU", "F1 MENU", "F6 QUICK SWAP"},
        {"[KeyMap]\nSaveStateMenu = F8\nRuntimeMenu = Ctrl+F2\nSwapControllerPorts = F9\n", "F8 MENU", "CTRL+F2 MENU",
         "F9 QUICK SWAP"},
    };
    // Installed before any file is loaded, so the menus have to pick up labels that change later,
    // as the second row's do. The null source at the end takes it out again for other tests.
    savestate_menu_use_keymap_labels();
    for (const auto& c : cases) {
        load(c.file);
        const uint32_t* pixels = nullptr;
        int w = 0, h = 0;
        psx_savestate_menu_set_state(1, 0);
        ASSERT_EQ(psx_savestate_menu_overlay_image(&pixels, &w, &h), 1);
        EXPECT_TRUE(overlay_shows(pixels, w, 432, 18, c.menu, kHint)) << c.menu;
        psx_savestate_menu_set_runtime_settings(1, 0, 1);
        // Asked for again because the settings page changes the picture; the earlier pointer and
        // size belong to the previous one.
        ASSERT_EQ(psx_savestate_menu_overlay_image(&pixels, &w, &h), 1);
        EXPECT_TRUE(overlay_shows(pixels, w, 480, 20, c.runtime_menu, kHint)) << c.runtime_menu;
        EXPECT_TRUE(overlay_shows(pixels, w, 58, 284, c.swap, kCaption)) << c.swap;
        psx_savestate_menu_set_runtime_settings(0, 0, 0);
        psx_savestate_menu_set_state(0, 0);
    }
    psx_savestate_menu_set_label_source(nullptr);
}

}  // namespace
