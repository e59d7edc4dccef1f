// The on-screen display against an injected clock: message length and expiry, the status line
// behind a message, the volume bar's fill, the present bookkeeping, and the published snapshot.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host_diag.h"
#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/osd_font8x8.h"
#include "runtime/gpu/overlay_layout.h"
#include "tests/host/host_fixture.h"

namespace {

// The display's only time source in these tests. It moves when a test adds to it, so expiry can be
// checked to the millisecond without sleeping.
uint32_t g_now = 1000;
uint32_t now_ms() { return g_now; }

class OsdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = 1000;
        host_osd_set_clock(now_ms);
        host_osd_reset();
        // A known starting volume, since the volume outlives a test and the bar's fill depends on
        // it.
        host_volume_set(100);
    }
    void TearDown() override
    {
        host_osd_reset();
        // Takes the test clock out again, so that code running after these tests does not read
        // g_now.
        host_osd_set_clock(nullptr);
    }
};

int bar_filled_rows(const uint32_t* px)
{
    // Samples the middle column only and counts pure white. The frame is 0xFFE0E0E0, so its rows
    // at the top and bottom are not counted.
    int rows = 0;
    for (int y = 0; y < kOsdBarHeight; ++y)
        rows += px[y * kOsdBarWidth + kOsdBarWidth / 2] == 0xFFFFFFFFu;
    return rows;
}

TEST_F(OsdTest, LongMessagesWrapInsideTheViewBetweenWords)
{
    // Lines of at most 38 characters (16 pixels each, 4 of inset at both sides), 20 pixels apart.
    const struct {
        const char* text;
        int w, h;
    } cases[] = {
        {"Saved slot 2", 16 * 12 + 8, 24},
        {"Load failed slot 2: load rejected: state from another build", 16 * 34 + 8, 44},  // "...rejected:" / "state..."
        {"Rewind is off while netplay runs: both peers must agree", 16 * 38 + 8, 44},
    };
    // Twelve characters give 16 * 12 + 8 = 200. The second text breaks after 34 because " state"
    // would need 40 cells; the third fills all 38 with "Rewind is off while netplay runs: both". A
    // second line adds 20 to the height of 24.
    for (const auto& c : cases) {
        host_osd_push(c.text, 500);
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
        // The limit is 624. 38 characters take 616 pixels, and a 39th would make 632, which is why
        // a line stops at 38.
        EXPECT_LE(w, 640 - 2 * 8) << "inside the view with its margins";
    }
}

TEST_F(OsdTest, MessageIsCutTo63CharactersAndExpires)
{
    host_osd_push(std::string(80, 'x').c_str(), 500);
    EXPECT_EQ(std::string(host_osd_last_message()), std::string(63, 'x'));
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    // Of the 63 characters kept, 38 fill the first line and 25 go to the second, which gives two
    // lines and a height of 44.
    EXPECT_EQ(w, 16 * 38 + 8) << "a word longer than a line is broken";
    EXPECT_EQ(h, 44);
    EXPECT_EQ(px[0], 0xFF202020u);
    host_osd_push("", 0);  // ignored
    EXPECT_EQ(std::string(host_osd_last_message()), std::string(63, 'x'));
    // Pushed at 1000 for 500 ms, the message still shows at 1499 and is gone at exactly 1500.
    g_now += 499;
    EXPECT_EQ(host_osd_needs_present(), 1);
    g_now += 1;
    EXPECT_EQ(host_osd_image(&px, &w, &h), 0);
    // With nothing to show, the call also clears the caller's pointer, so the old picture cannot
    // be drawn by mistake.
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(host_osd_needs_present(), 1);  // one more present erases it
    // This acknowledges the erasing present. Until it is called the display keeps asking for one,
    // even though there is no image any more.
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);

    host_osd_push("hi", 0);  // 0 ms shows for 2000
    g_now += 1999;
    EXPECT_STREQ(host_osd_last_message(), "hi");
    g_now += 1;
    EXPECT_STREQ(host_osd_last_message(), "");
}

TEST_F(OsdTest, QueuedMessagesShowOneAfterAnother)
{
    host_osd_push_queued("first", 100);  // nothing shows: at once
    host_osd_push_queued("second", 200);
    host_osd_push_queued("third", 300);
    const struct {
        uint32_t advance;
        const char* shown;
    } steps[] = {{0, "first"}, {99, "first"}, {1, "second"}, {199, "second"}, {1, "third"}, {300, ""}};
    // A queued message's time starts when it appears, not when it was pushed: first covers 0 to 99
    // ms, second 100 to 299 and third 300 to 599. The steps land on the last millisecond of one
    // message and the first of the next.
    for (const auto& step : steps) {
        g_now += step.advance;
        EXPECT_STREQ(host_osd_last_message(), step.shown) << g_now;
    }
    // An ordinary message replaces the one showing; the queue waits behind it.
    host_osd_push_queued("a", 100);
    host_osd_push_queued("b", 100);
    host_osd_push("now", 50);
    EXPECT_STREQ(host_osd_last_message(), "now");
    g_now += 50;
    // The replaced message "a" does not come back, although half its time was left; "b" was still
    // waiting and follows.
    EXPECT_STREQ(host_osd_last_message(), "b");
    for (int i = 0; i < 12; ++i)
        host_osd_push_queued(std::to_string(i).c_str(), 10);
    int shown = 0;
    // The first 100 ms end "b", which was showing while the twelve were pushed. Each one lasts 10
    // ms, so a 10 ms step moves on by exactly one message and the loop counts those that were
    // kept.
    for (g_now += 100; host_osd_last_message()[0] != '\0'; g_now += 10)
        ++shown;
    EXPECT_EQ(shown, 8) << "at most eight wait behind the message showing";
}

TEST_F(OsdTest, StatusLineReturnsAfterAMessage)
{
    host_osd_set_status("60 FPS");
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 16 * 6 + 8);
    host_osd_push("Saved slot 1", 100);
    host_osd_image(&px, &w, &h);
    EXPECT_EQ(w, 16 * 12 + 8);
    g_now += 100;
    host_osd_image(&px, &w, &h);
    EXPECT_EQ(w, 16 * 6 + 8);
    // Null removes the status line. As with an expired message, one more present is needed to wipe
    // it from the screen.
    host_osd_set_status(nullptr);
    EXPECT_EQ(host_osd_image(&px, &w, &h), 0);
    EXPECT_EQ(host_osd_needs_present(), 1);
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(OsdTest, VolumeClampsAndTheBarFillsByPercent)
{
    host_volume_set(98);
    EXPECT_EQ(host_volume_adjust(5), 100);
    host_volume_set(3);
    EXPECT_EQ(host_volume_adjust(-5), 0);
    // Percent against filled rows, out of 232: 50 gives 116, 1 gives 2.32 cut to 2, and 0 leaves
    // the bar empty.
    const int fills[][2] = {{100, 232}, {50, 116}, {1, 2}, {0, 0}};
    for (const auto& f : fills) {
        host_volume_set(f[0]);
        // Setting the volume does not bring up the bar, so an adjustment by 0 shows it without
        // changing the value.
        host_volume_adjust(0);
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1) << f[0];
        EXPECT_EQ(w, kOsdBarWidth);
        EXPECT_EQ(bar_filled_rows(px), f[1]) << f[0];
        EXPECT_EQ(px[0], 0xFFE0E0E0u);                         // frame
        // The fill ends at row 235 and the frame lies below it, so even the two rows of 1 percent
        // reach this pixel.
        EXPECT_EQ(px[kOsdBarWidth * 235 + 4] == 0xFFFFFFFFu, f[1] > 0);  // fill starts at the bottom row
    }
    g_now += 2000;
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(host_osd_volume_image(&px, &w, &h), 0);
    host_volume_set(40);  // setting does not show the bar
    EXPECT_EQ(host_osd_volume_image(&px, &w, &h), 0);
}

TEST_F(OsdTest, APublishedSnapshotNeverChangesUnderItsReader)
{
    host_osd_push("first", 1000);
    // Held across the later pushes, as a presenter would hold it while drawing. The pixels are
    // copied next so that a change can be told from the original.
    const HostOsdSnapshot held = host_osd_snapshot();
    ASSERT_NE(held.text, nullptr);
    EXPECT_EQ(held.bar, nullptr);
    const std::vector<uint32_t> before(held.text->pixels,
                                       held.text->pixels + size_t(held.text->width) * size_t(held.text->height));
    for (const char* text : {"second message", "third", "fourth one"}) {
        host_osd_push(text, 1000);
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        host_osd_image(&px, &w, &h);
        // Three further pictures are drawn, so a display that merely alternated between two
        // buffers would come back to the held one and fail here.
        EXPECT_NE(px, held.text->pixels);
    }
    EXPECT_EQ(held.text->width, 16 * 5 + 8);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), held.text->pixels));
    EXPECT_EQ(host_osd_snapshot().text->width, 16 * 10 + 8);
    g_now += 1000;
    // The display gets a chance to notice the expiry before the snapshot is read; what is
    // published then has no text.
    host_osd_needs_present();
    EXPECT_EQ(host_osd_snapshot().text, nullptr);
}

TEST_F(OsdTest, TheSdlPathPlacesTextAndBarByTheOutputSize)
{
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(target, nullptr);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(renderer, nullptr);
    host_osd_push("hi", 1000);
    host_volume_adjust(0);
    host_osd_draw_sdl(renderer);
    SDL_RenderPresent(renderer);
    // The pitch is in bytes and may exceed the width, so it is divided by 4 to step in pixels.
    auto at = [target](int x, int y) {
        return static_cast<const uint32_t*>(target->pixels)[size_t(y) * size_t(target->pitch / 4) + size_t(x)];
    };
    // Scale 2, margin 16: the 40 x 24 text image doubled at (16, 16).
    EXPECT_EQ(at(16, 16), 0xFF202020u);
    // Alpha is masked off because only the colour of the untouched background is of interest here.
    EXPECT_EQ(at(15, 16) & 0xFFFFFFu, 0u);
    EXPECT_EQ(at(16 + 79, 16 + 47), 0xFF202020u);
    EXPECT_EQ(at(16 + 80, 16) & 0xFFFFFFu, 0u);
    // The bar 64 x 480 at x 1840, y 300.
    EXPECT_EQ(at(1840, 300), 0xFFE0E0E0u);
    // The bar ends 16 pixels from the right edge, 1840 + 64 = 1904 = 1920 - 16, and is centred
    // vertically: (1080 - 480) / 2 = 300. Its last pixel is therefore (1903, 779).
    EXPECT_EQ(at(1839, 300) & 0xFFFFFFu, 0u);
    EXPECT_EQ(at(1903, 779), 0xFFE0E0E0u);
    EXPECT_EQ(at(1904, 779) & 0xFFFFFFu, 0u);
    EXPECT_EQ(at(1840, 299) & 0xFFFFFFu, 0u);
    // Must come before the renderer is destroyed, since SDL frees a renderer's textures along with
    // it. The surface goes last because the software renderer draws into it.
    host_osd_release_renderer(renderer);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(target);
}

// The status line's picture as the presenters get it: one 24-pixel line holding every character of
// the text, read back cell by cell with the display's own 8x8 glyphs, inside the 640-pixel view with
// its margins and, placed as every presenter places it, inside common windows.
void expect_one_line_inside_the_view(const char* text)
{
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1) << text;
    const int n = int(std::strlen(text));
    EXPECT_EQ(h, kOsdTextHeight) << text << ": one line";
    EXPECT_LE(w, 640 - 2 * 8) << text;
    ASSERT_EQ((w - 8) % n, 0) << text;
    // The cell width is worked back from the picture: "60 FPS" is 104 wide, (104 - 8) / 6 = 16, so
    // scale 2. A longer text may use narrower cells, as long as they divide evenly.
    const int pitch = (w - 8) / n, scale = pitch / kOsdGlyphSize;
    ASSERT_GE(scale, 1) << text;
    // Centres a smaller glyph in the 16-pixel line: scale 2 starts at row 4, scale 1 at 4 + 8 / 2
    // = 8.
    const int top = 4 + kOsdGlyphSize * (2 - scale) / 2;
    for (int i = 0; i < n; ++i) {
        const uint8_t* rows = osd_font8x8_glyph(static_cast<unsigned char>(text[i]));
        for (int r = 0; r < kOsdGlyphSize; ++r)
            for (int c = 0; c < kOsdGlyphSize; ++c) {
                const bool lit = px[size_t(top + r * scale) * size_t(w) + size_t(4 + pitch * i + c * scale)] == 0xFFFFFFFFu;
                // The lowest bit of a glyph row is its leftmost column. One pixel per scaled dot
                // is enough to read it.
                ASSERT_EQ(lit, ((rows[r] >> c) & 1) != 0) << text << ": character " << i << " row " << r << " column " << c;
            }
    }
    for (const auto& window : {std::pair{640, 480}, std::pair{1280, 960}, std::pair{1920, 1080}, std::pair{1024, 768}}) {
        const OverlayPlace at = overlay_message_place(window.first, window.second, w, h);
        EXPECT_LE(at.x + at.w, window.first - overlay_margin(window.second)) << text << " in " << window.first;
    }
}

TEST_F(OsdTest, AStatusLineStandsOnOneLineInsideTheView)
{
    // The second text has 39 characters, one more than fits at 16 pixels each, and the last has
    // 62. Both would wrap as messages but must shrink as a status line.
    for (const char* text : {"60 FPS", "Guest 59.9 Hz/60  100% RT | Host 60 FPS",
                             "Guest 59.9 Hz/60  100% RT | Host 144 | Display 144 FPS",
                             "Guest 119.9 Hz/60  199% RT | Host 1000 | Display 1000 FPS 0123"}) {
        host_osd_set_status(text);
        expect_one_line_inside_the_view(text);
    }
}

// The frame-rate readout the DisplayPerf hotkey turns on, with the display rate shown beside it.
TEST_F(HostTest, TheFrameRateReadoutStandsOnOneLineInsideTheView)
{
    host_settings_edit().frame_interpolation = 1;
    host_settings_edit().host_refresh_hz = 144.0;
    fps_readout_toggle();
    host_osd_reset();  // the "FPS readout on" notice would hide the readout
    // The readout measures a rate over time, so it needs one tick to begin and another a second
    // later.
    fps_readout_tick();
    clock.advance_ms(1000);
    fps_readout_tick();
    const std::string status = host_osd_status();
    EXPECT_NE(status.find("Display 144 FPS"), std::string::npos) << status;
    expect_one_line_inside_the_view(status.c_str());
    // The readout is a switch that outlives the test, so it is turned off again, which also has to
    // empty the status line.
    fps_readout_toggle();
    EXPECT_STREQ(host_osd_status(), "");
}

}  // namespace
