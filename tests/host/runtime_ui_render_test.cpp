// The software renderer: the layout at the scale units of common image heights, the telling glyphs
// of the 5x7 font, scrolling, the status line's lifetime, and texts wrapped or cut to the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/menus/keel_font5x7.h"
#include "host/menus/keel_runtime_ui_render.h"

namespace {

inline constexpr uint32_t kAccent = 0xFF2D7CFF;
inline constexpr uint32_t kRule = 0xFF283147;
inline constexpr uint32_t kHighlight = 0xFF202C45;

const char* const kRoute[] = {"Port 1", "Port 2"};
int g_values[16];

int get(void*, const KeelRuntimeUiItem* item, int* out)
{
    *out = g_values[item->min];  // the tests' items keep their value slot in min
    return 1;
}

struct Menu {
    std::vector<KeelRuntimeUiItem> items;
    KeelRuntimeUi* ui = nullptr;
    Menu(size_t n, const char* subtitle)
    {
        for (size_t i = 0; i < n; ++i)
            items.push_back({"k", "Section", "label", nullptr, KEEL_RUNTIME_UI_RANGE, int32_t(i), 99, 1, nullptr, 0,
                             nullptr});
        KeelRuntimeUiConfig c{};
        c.title = "Runtime settings";
        c.subtitle = subtitle;
        c.items = items.data();
        c.item_count = n;
        c.get_value = get;
        c.system_id = "psx";
        ui = keel_runtime_ui_create(&c);
        keel_runtime_ui_open(ui);
    }
    ~Menu() { keel_runtime_ui_destroy(ui); }
};

struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * size_t(h_), 0xFF000000u) {}
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
    void render(KeelRuntimeUi* ui) { keel_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4); }
};

TEST(RuntimeUiRender, UnitFollowsTheImageHeight)
{
    const int heights[][2] = {{200, 1}, {447, 1}, {448, 2}, {480, 2}, {672, 3}};
    for (const auto& h : heights)
        EXPECT_EQ(keel_runtime_ui_render_unit(h[0]), h[1]) << h[0];
}

TEST(RuntimeUiRender, LayoutAt640x480)
{
    Menu m(3, "Paused - live settings and session tools");
    Canvas c(640, 480);
    c.render(m.ui);
    // Panel 488 wide at x 76 from y 12 to 468, its accent border 2 pixels thick.
    EXPECT_EQ(c.at(76, 100), kAccent);
    EXPECT_EQ(c.at(77, 100), kAccent);
    EXPECT_NE(c.at(78, 100), kAccent);
    EXPECT_EQ(c.at(563, 100), kAccent);
    EXPECT_NE(c.at(75, 100), kAccent);
    EXPECT_EQ(c.at(300, 12), kAccent);
    EXPECT_EQ(c.at(300, 467), kAccent);
    EXPECT_NE(c.at(300, 468), kAccent);
    // The subtitle does not fit beside the title and stands on two lines below it: the header rule
    // moves to y 100.
    EXPECT_EQ(c.at(92, 100), kRule);
    EXPECT_EQ(c.at(547, 101), kRule);
    EXPECT_NE(c.at(548, 101), kRule);
    EXPECT_NE(c.at(92, 80), kRule);
    // First row at y 116: its highlight from y 110, 30 high, between x 84 and 556.
    EXPECT_EQ(c.at(84, 110), kHighlight);
    EXPECT_EQ(c.at(555, 139), kHighlight);
    EXPECT_NE(c.at(556, 139), kHighlight);
    EXPECT_NE(c.at(84, 140), kHighlight);
    EXPECT_NE(c.at(84, 109), kHighlight);
    // Footer rule at y 404.
    EXPECT_EQ(c.at(92, 404), kRule);
    // Outside the panel the image is dimmed black (alpha 130 over black stays black).
    EXPECT_EQ(c.at(10, 10), 0xFF000000u);
}

TEST(RuntimeUiRender, BlendsAreExactPerChannel)
{
    Menu m(1, nullptr);
    Canvas c(640, 480);
    std::fill(c.px.begin(), c.px.end(), 0x00336699u);
    c.render(m.ui);
    auto dim = [](uint32_t v) { return v * (255 - 130) / 255; };
    const uint32_t dimmed = 0xFF000000u | dim(0x33) << 16 | dim(0x66) << 8 | dim(0x99);
    for (int x = 0; x < 76; ++x)
        EXPECT_EQ(c.at(x, 200), dimmed) << x;
    // The panel (0x121725 at alpha 238) over the dimmed picture.
    auto over = [](uint32_t panel, uint32_t old) { return (panel * 238 + old * 17) / 255; };
    const uint32_t panel = 0xFF000000u | over(0x12, dim(0x33)) << 16 | over(0x17, dim(0x66)) << 8 |
                           over(0x25, dim(0x99));
    EXPECT_EQ(c.at(79, 200), panel);
    EXPECT_EQ(c.at(561, 200), panel);
}

TEST(RuntimeUiRender, LayoutAt640x447UsesUnitOne)
{
    Menu m(3, nullptr);
    Canvas c(640, 447);
    c.render(m.ui);
    // Panel 244 wide at x 198 from y 6 to 441.
    EXPECT_EQ(c.at(198, 100), kAccent);
    EXPECT_NE(c.at(199, 100), kAccent);
    EXPECT_EQ(c.at(441, 100), kAccent);
    EXPECT_EQ(c.at(300, 6), kAccent);
    EXPECT_EQ(c.at(300, 440), kAccent);
    EXPECT_EQ(c.at(206, 30), kRule);   // header rule
    EXPECT_EQ(c.at(206, 409), kRule);  // footer rule: 447 - 6 - 28 - 4
    EXPECT_EQ(c.at(206, 35), kHighlight);  // first row at 38, highlight from 35
}

TEST(RuntimeUiRender, TellingGlyphsAreBitExact)
{
    struct Glyph {
        char c;
        const char* rows[7];
    };
    const Glyph glyphs[] = {
        {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
        {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
        {'>', {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."}},
        {'_', {".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
    };
    for (const Glyph& g : glyphs) {
        // Drawn as the title at (92, 28), font pixels 2 x 2, in the accent colour.
        const char title[2] = {g.c, 0};
        KeelRuntimeUiItem item{"k", nullptr, "x", nullptr, KEEL_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr};
        KeelRuntimeUiConfig cfg{};
        cfg.title = title;
        cfg.items = &item;
        cfg.item_count = 1;
        cfg.system_id = "psx";
        KeelRuntimeUi* ui = keel_runtime_ui_create(&cfg);
        keel_runtime_ui_open(ui);
        Canvas c(640, 480);
        c.render(ui);
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < 5; ++col)
                for (int d = 0; d < 4; ++d) {
                    const bool set = c.at(92 + col * 2 + d % 2, 28 + r * 2 + d / 2) == kAccent;
                    EXPECT_EQ(set, g.rows[r][col] == '#') << g.c << " row " << r << " col " << col;
                }
        keel_runtime_ui_destroy(ui);
    }
    uint64_t lower = 0, upper = 0, brace = 0, question = 0;
    ASSERT_TRUE(keel_font5x7_glyph('q', &lower));
    ASSERT_TRUE(keel_font5x7_glyph('Q', &upper));
    EXPECT_EQ(lower, upper);
    ASSERT_TRUE(keel_font5x7_glyph('{', &brace));
    ASSERT_TRUE(keel_font5x7_glyph('?', &question));
    EXPECT_EQ(brace, question);
    EXPECT_FALSE(keel_font5x7_glyph(0xC3, &brace));
}

TEST(RuntimeUiRender, SelectionScrollsToTheLastVisibleRow)
{
    Menu m(15, "Paused - live settings and session tools");
    keel_runtime_ui_enter_section(m.ui, 0);
    m.ui->current_item = 12;
    Canvas c(640, 480);
    c.render(m.ui);
    // Nine rows from y 116, 30 apart: the selected item sits on the ninth (highlight from y 350).
    EXPECT_EQ(c.at(84, 350), kHighlight);
    EXPECT_NE(c.at(84, 349), kHighlight);
    EXPECT_NE(c.at(84, 320), kHighlight);
}

TEST(RuntimeUiRender, StatusLastsNinetyDrawnFrames)
{
    Menu m(1, nullptr);
    std::snprintf(m.ui->status, sizeof m.ui->status, "Saved");
    m.ui->status_timer = kKeelRuntimeUiStatusFrames;
    Canvas c(640, 480);
    for (int i = 0; i < kKeelRuntimeUiStatusFrames; ++i)
        c.render(m.ui);
    EXPECT_EQ(m.ui->status_timer, 0);
    c.render(m.ui);
    EXPECT_EQ(m.ui->status_timer, 0);
    // A closed menu or a short stride draws nothing.
    Canvas blank(640, 480);
    keel_runtime_ui_render_argb8888(m.ui, blank.px.data(), 640, 480, 640 * 4 - 1);
    EXPECT_EQ(blank.at(300, 12), 0xFF000000u);
}

// Reads back the text drawn at (x, y) in `colour` at scale u, glyph by glyph, until a cell holds no
// glyph of the font or three cells stay empty (letters read back in upper case).
std::string read_text(const Canvas& c, int x, int y, int u, uint32_t colour)
{
    std::string text;
    for (; x + kKeelFontColumns * u <= c.w; x += 6 * u) {
        char found = 0;
        bool blank = true;
        for (int code = kKeelFontFirst; code < kKeelFontFirst + kKeelFontCount && found == 0; ++code) {
            uint64_t bits = 0;
            keel_font5x7_glyph(static_cast<unsigned char>(code), &bits);
            bool same = true;
            for (int r = 0; r < kKeelFontRows && same; ++r)
                for (int col = 0; col < kKeelFontColumns && same; ++col) {
                    const bool on = (bits >> (kKeelFontColumns * r + kKeelFontColumns - 1 - col)) & 1;
                    const bool lit = c.at(x + col * u, y + r * u) == colour;
                    blank = blank && !lit;
                    same = on == lit;
                }
            if (same)
                found = char(code);
        }
        if (found == 0 || (found == ' ' && blank && text.ends_with("  ")))
            break;  // three empty cells: the text has ended
        text += found;
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

TEST(RuntimeUiRender, LongTextsWrapBetweenWordsOrEndInDots)
{
    constexpr uint32_t kSecondary = 0xFF7D89A2;
    constexpr int kU = 2, kTextX = 92, kPanelRight = 548;
    const char* const kHelp = "Sets the window size for this game and keeps it for the whole session too";
    const char* const kLabel = "A label far too long to stand beside its value in the panel";
    Menu m(2, nullptr);
    m.items[0].help = kHelp;
    m.items[1].label = kLabel;
    keel_runtime_ui_enter_section(m.ui, 0);
    m.ui->current_item = 0;
    Canvas c(640, 480);
    c.render(m.ui);
    // The help stands on two lines below the footer rule, broken between words, inside the panel.
    const std::string first = read_text(c, kTextX, 418, kU, kSecondary);
    const std::string second = read_text(c, kTextX, 436, kU, kSecondary);
    EXPECT_EQ(first + " " + second, "SETS THE WINDOW SIZE FOR THIS GAME AND KEEPS IT FOR THE WHOLE SESSION TOO");
    EXPECT_LE(kTextX + int(first.size()) * 6 * kU, kPanelRight);
    // The second row's label is cut with dots before its value.
    const std::string row = read_text(c, kTextX, 106, kU, kSecondary);
    const size_t dots = row.find("...");
    ASSERT_NE(dots, std::string::npos) << row;
    EXPECT_EQ(std::string("A LABEL FAR TOO LONG TO STAND BESIDE ITS VALUE").rfind(row.substr(0, dots), 0), 0u) << row;
    EXPECT_TRUE(row.ends_with(" 0")) << "the value still stands at the right: " << row;

    // The default hint, wider than the panel, wraps too.
    Menu top(1, nullptr);
    Canvas d(640, 480);
    d.render(top.ui);
    EXPECT_EQ(read_text(d, kTextX, 418, kU, kSecondary), "UP/DOWN SELECT  LEFT/RIGHT CHANGE");
    EXPECT_EQ(read_text(d, kTextX, 436, kU, kSecondary), "ENTER ACCEPT");
}

// The host's subtitle, too wide for the panel beside the title, stands whole below it inside the
// panel at every common image size: broken between words into right-aligned lines 10 units apart,
// read back with the font's own glyphs, every one of its pixels between the text inset and the
// right limit; the header rule and the first row move down by one line per subtitle line.
TEST(RuntimeUiRender, TheSubtitleStandsWholeInsideThePanel)
{
    constexpr uint32_t kSecondary = 0xFF7D89A2;
    struct Size {
        int w, h, lines;
    };
    for (const Size size : {Size{640, 480, 2}, Size{320, 240, 2}, Size{896, 672, 2}, Size{1280, 960, 2},
                            Size{256, 224, 2}}) {
        Menu m(3, "Paused - live settings and session tools");
        Canvas c(size.w, size.h);
        c.render(m.ui);
        const int u = keel_runtime_ui_render_unit(c.h);
        const int W = std::min(244 * u, c.w - 12 * u), x0 = (c.w - W) / 2;
        const int X = x0 + 8 * u, R = x0 + W - 8 * u;
        std::string read;
        for (int line = 0; line < size.lines; ++line) {
            const int y = 24 * u + 10 * u * line;
            int left = c.w, right = -1;
            for (int row = y; row < y + 7 * u; ++row)
                for (int x = 0; x < c.w; ++x)
                    if (c.at(x, row) == kSecondary) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            ASSERT_LE(left, right) << size.w << "x" << size.h << ": no line " << line;
            EXPECT_GE(left, X) << size.w << "x" << size.h;
            EXPECT_LT(right, R) << size.w << "x" << size.h;
            EXPECT_GE(right, R - u - 1) << size.w << "x" << size.h << ": line " << line << " is right-aligned";
            read += (line > 0 ? " " : "") + read_text(c, left, y, u, kSecondary);
        }
        EXPECT_EQ(read, "PAUSED - LIVE SETTINGS AND SESSION TOOLS") << size.w << "x" << size.h;
        EXPECT_EQ(c.at(X, (30 + 10 * size.lines) * u), kRule) << size.w << "x" << size.h;
    }
}

}  // namespace
