/*
 * Paints the open settings menu over a finished frame, back to front: a dimming layer, the panel
 * with its border, the header, the visible rows, then the footer with help and status. Layout
 * lengths are whole multiples of one scale unit taken from the image height. Text is measured, cut
 * to its width and drawn glyph by glyph, and both glyphs and boxes end in one clipped rectangle
 * fill, which is what keeps the writes inside the image. The menu state is read afresh on each
 * call, and the status timer is counted down here.
 */
#include "host/menus/keel_runtime_ui_render.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/menus/keel_font5x7.h"
#include "host/menus/keel_runtime_ui_palette.h"

namespace {

// Layout lengths in scale units.
inline constexpr int kUnitHeight = 224;
inline constexpr int kPanelWidthLimit = 244;
inline constexpr int kPanelTop = 6;
inline constexpr int kTitleY = 14;
inline constexpr int kSubtitleWrap = 10;
inline constexpr int kHeaderRuleY = 30;
inline constexpr int kFirstRowY = 38;
inline constexpr int kRowPitch = 15;
inline constexpr int kPanelMargin = 12;
inline constexpr int kTextInset = 8;
// Twice kTextInset, so that the inner width equals the distance between the left and right text
// edges.
inline constexpr int kInnerReduction = 16;
inline constexpr int kFooterOffset = 28;
inline constexpr int kHighlightInset = 4;
inline constexpr int kHighlightRise = 3;
inline constexpr int kHelpDrop = 3;
inline constexpr int kMarkerOffset = 5;
inline constexpr int kFooterRuleRise = 4;
// Counted from the footer's top, the second help line ends at 3 + 9 + 7 = 19 units and the status
// starts at 28 - 8 = 20, so the two do not overlap.
inline constexpr int kStatusRise = 8;
inline constexpr int kHelpLines = 2;
inline constexpr int kHelpPitch = 9;
inline constexpr int kSubtitleGap = 4;
inline constexpr int kSubtitleLines = 3;  // below the title, at most
inline constexpr int kLabelGap = 8;
// Five glyph columns and one blank column.
inline constexpr int kGlyphAdvance = 6;

inline constexpr uint32_t kOpaque = 0xFF000000u;
inline constexpr int kDimAlpha = 130;
inline constexpr int kPanelAlpha = 238;
inline constexpr int kFullAlpha = 255;
inline constexpr size_t kValueChars = 96;

inline constexpr const char* kDefaultTitle = "Settings";
inline constexpr const char* kDefaultHint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";

struct Image {
    uint32_t* pixels;
    int w, h;
    int stride;  // in pixels
};

// x / 255 for every x up to 255 * 255, without a division.
inline uint32_t div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// Takes r, g and b already multiplied by alpha, with keep = 255 - alpha. Black at alpha 130 over
// white has keep 125: 255 * 125 = 31875, and div255 gives (31875 + 1 + 124) >> 8 = 125. The alpha
// byte of the result is 255 whatever it was before.
uint32_t blend_pixel(uint32_t old, uint32_t r, uint32_t g, uint32_t b, uint32_t keep)
{
    return kOpaque | div255(r + ((old >> 16) & 0xFF) * keep) << 16 | div255(g + ((old >> 8) & 0xFF) * keep) << 8 |
           div255(b + (old & 0xFF) * keep);
}

// Four pixels at a time in 16-bit lanes: every product and the rounding sum stay below 65536, so
// the result is the same as the pixel-by-pixel formula.
void blend_span(uint32_t* p, int n, uint32_t colour, uint32_t alpha)
{
    const uint32_t r = ((colour >> 16) & 0xFF) * alpha, g = ((colour >> 8) & 0xFF) * alpha, b = (colour & 0xFF) * alpha;
    const uint32_t keep = kFullAlpha - alpha;
    const __m128i zero = _mm_setzero_si128();
    // Lanes follow the byte order of a little-endian 0xAARRGGBB pixel: blue, green, red, alpha.
    // Products above 32767 turn negative as short but keep their bits, and the shifts below are
    // unsigned.
    const __m128i add = _mm_setr_epi16(short(b), short(g), short(r), 0, short(b), short(g), short(r), 0);
    const __m128i mul = _mm_set1_epi16(short(keep));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i opaque = _mm_set1_epi32(int(kOpaque));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), mul), add);
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), mul), add);
        // The div255 formula in each lane; the results are at most 255, so the pack below does not
        // saturate.
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, one), _mm_srli_epi16(lo, 8)), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, one), _mm_srli_epi16(hi, 8)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
    // The last one to three pixels go singly, because a load of four would run past the end of the
    // span.
    for (; i < n; ++i)
        p[i] = blend_pixel(p[i], r, g, b, keep);
}

void rect(const Image& img, int x, int y, int w, int h, uint32_t colour, int alpha)
{
    // The far edges are computed before x and y are clamped, so a box that starts off the image
    // loses just its hidden part: x = -3 with w = 10 fills columns 0 to 6.
    const int x1 = std::min(img.w, x + w), y1 = std::min(img.h, y + h);
    x = std::max(0, x);
    y = std::max(0, y);
    if (x >= x1 || y >= y1)
        return;
    for (int row = y; row < y1; ++row) {
        uint32_t* p = img.pixels + size_t(row) * size_t(img.stride);
        if (alpha >= kFullAlpha)
            std::fill(p + x, p + x1, colour | kOpaque);
        else
            blend_span(p + x, x1 - x, colour, uint32_t(alpha));
    }
}

// Bytes of 128 and above, the parts of multi-byte UTF-8 characters, add no width. The blank column
// after the last glyph is counted, so four ASCII characters at u = 2 measure 48.
int text_width(const char* text, int u)
{
    int n = 0;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s != 0; ++s)
        n += *s < 128;
    return n * kGlyphAdvance * u;
}

// A byte without a glyph takes no room. Drawing stops before the first glyph that would cross
// limit, so no glyph is cut down the middle.
void draw_text(const Image& img, int x, int y, int scale, uint32_t colour, const char* text, int limit)
{
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s != 0; ++s) {
        uint64_t bits = 0;
        if (!keel_font5x7_glyph(*s, &bits))
            continue;
        if (x + kKeelFontColumns * scale > limit)
            return;
        // The glyph is packed with its top row in the lowest bits and the leftmost column in the
        // highest bit of each row; with five columns, row 0 column 0 is bit 4.
        for (int r = 0; r < kKeelFontRows; ++r)
            for (int c = 0; c < kKeelFontColumns; ++c)
                if ((bits >> (kKeelFontColumns * r + kKeelFontColumns - 1 - c)) & 1)
                    rect(img, x + c * scale, y + r * scale, scale, scale, colour, kFullAlpha);
        x += kGlyphAdvance * scale;
    }
}

// The text as it fits in `width` pixels: whole, or cut after a whole character and ended by "...".
std::string fitted(const char* text, int width, int u)
{
    std::string t = text != nullptr ? text : "";
    if (text_width(t.c_str(), u) <= width)
        return t;
    const int dots = text_width("...", u);
    // At u = 1 and a width of 60, "Settings menu" measures 78; with 18 set aside for the dots it
    // shrinks to 42, giving "Setting...". If even the dots are too wide, the text empties and the
    // dots are left for draw_text to stop at its limit.
    while (!t.empty() && text_width(t.c_str(), u) + dots > width)
        t.pop_back();
    while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80)
        t.pop_back();  // never half a character
    return t + "...";
}

// Draws the text cut to fit between x and limit.
void draw_fitted(const Image& img, int x, int y, int u, uint32_t colour, const char* text, int limit)
{
    draw_text(img, x, y, u, colour, fitted(text, limit - x, u).c_str(), limit);
}

// Draws the text on up to `lines` lines `pitch` apart, broken between words; what the last line
// cannot hold is cut with "...".
void draw_wrapped(const Image& img, int x, int y, int u, uint32_t colour, const char* text, int limit, int lines,
                  int pitch)
{
    std::string rest = text != nullptr ? text : "";
    for (int line = 0; line < lines && !rest.empty(); ++line, y += pitch) {
        // The last permitted line takes all that is left, so the cut and its dots fall there.
        if (line == lines - 1 || text_width(rest.c_str(), u) <= limit - x) {
            draw_fitted(img, x, y, u, colour, rest.c_str(), limit);
            return;
        }
        // The longest run of whole words that fits; a single word too long for a line is cut.
        size_t cut = 0;
        for (size_t space = rest.find(' '); space != std::string::npos; space = rest.find(' ', space + 1)) {
            if (text_width(rest.substr(0, space).c_str(), u) > limit - x)
                break;
            cut = space;
        }
        // Drawing ends with this line, unlike break_subtitle, which carries on after a long word.
        if (cut == 0) {
            draw_fitted(img, x, y, u, colour, rest.c_str(), limit);
            return;
        }
        draw_text(img, x, y, u, colour, rest.substr(0, cut).c_str(), limit);
        // Skips a run of spaces at the break, so that the next line starts with a word.
        const size_t next = rest.find_first_not_of(' ', cut);
        rest = next == std::string::npos ? std::string() : rest.substr(next);
    }
}

// A subtitle broken between words into lines of at most `width` pixels; a word longer than a line
// stands alone (and is cut with dots), and what the last line cannot hold is cut with dots too.
struct SubtitleLines {
    std::string line[kSubtitleLines];
    int count = 0;
};

// The text must not be null, since it goes straight into a std::string; the caller tests it first.
// Each round fills one line, so the loop ends after at most kSubtitleLines rounds.
SubtitleLines break_subtitle(const char* text, int width, int u)
{
    SubtitleLines out;
    std::string rest = text;
    while (!rest.empty() && out.count < kSubtitleLines) {
        size_t cut = rest.size();
        // The last line takes the whole rest, even if it is too wide; draw_fitted shortens it when
        // it is drawn.
        if (out.count < kSubtitleLines - 1 && text_width(rest.c_str(), u) > width) {
            cut = 0;
            for (size_t space = rest.find(' '); space != std::string::npos; space = rest.find(' ', space + 1)) {
                if (text_width(rest.substr(0, space).c_str(), u) > width)
                    break;
                cut = space;
            }
            // Without a space find returns npos, and the minimum turns that into the whole rest.
            if (cut == 0)
                cut = std::min(rest.find(' '), rest.size());
        }
        out.line[out.count++] = rest.substr(0, cut);
        const size_t next = rest.find_first_not_of(' ', cut);
        rest = next == std::string::npos ? std::string() : rest.substr(next);
    }
    return out;
}

// Produces the text at a row's right edge, cut to cap. A choice without labels falls through to
// its plain number; "?" stands for a value that cannot be read or has no label.
void value_text(const KeelRuntimeUi* ui, const KeelRuntimeUiItem& item, char* out, size_t cap)
{
    if (item.kind == KEEL_RUNTIME_UI_ACTION) {
        std::snprintf(out, cap, ">");
        return;
    }
    int v = 0;
    if (!keel_runtime_ui_current_value(ui, &item, &v)) {
        std::snprintf(out, cap, "?");
        return;
    }
    if (item.kind == KEEL_RUNTIME_UI_TOGGLE) {
        std::snprintf(out, cap, "%s", v != 0 ? "On" : "Off");
        return;
    }
    if (item.kind == KEEL_RUNTIME_UI_CHOICE && item.choice_labels != nullptr) {
        const char* label = keel_runtime_ui_choice_label(&item, v);
        std::snprintf(out, cap, "%s", label != nullptr ? label : "?");
        return;
    }
    std::snprintf(out, cap, "%d", v);
}

}  // namespace

// The division truncates: 720 gives 3 and 1080 gives 4. Below 224 the unit stays 1, since 0 would
// collapse the whole layout.
int keel_runtime_ui_render_unit(int height) { return height < kUnitHeight ? 1 : height / kUnitHeight; }

void keel_runtime_ui_render_argb8888(KeelRuntimeUi* ui, uint32_t* pixels, int width, int height, int stride_bytes)
{
    // The 64-bit product keeps a very large width from overflowing in the stride test.
    if (!keel_runtime_ui_is_open(ui) || pixels == nullptr || width <= 0 || height <= 0 ||
        int64_t(stride_bytes) < int64_t(width) * 4)
        return;
    const Image img{pixels, width, height, stride_bytes / 4};
    const KeelRuntimeUiPalette& pal = keel_runtime_ui_palette(ui->config.system_id);
    const int u = keel_runtime_ui_render_unit(height);

    rect(img, 0, 0, width, height, 0, kDimAlpha);
    // For 1280 x 720, u is 3 and W = min(732, 1244) = 732, so x0 = 274 and the text runs from X =
    // 298 to R = 982.
    const int W = std::min(kPanelWidthLimit * u, width - kPanelMargin * u);
    const int x0 = (width - W) / 2;
    const int top = kPanelTop * u, bottom = height - kPanelTop * u;
    rect(img, x0, top, W, height - 2 * kPanelTop * u, pal.panel, kPanelAlpha);
    rect(img, x0, top, W, u, pal.accent, kFullAlpha);
    rect(img, x0, bottom - u, W, u, pal.accent, kFullAlpha);
    rect(img, x0, top, u, bottom - top, pal.accent, kFullAlpha);
    rect(img, x0 + W - u, top, u, bottom - top, pal.accent, kFullAlpha);

    const int X = x0 + kTextInset * u, R = x0 + W - kTextInset * u, inner = W - kInnerReduction * u;
    const char* title = ui->config.title != nullptr ? ui->config.title : kDefaultTitle;
    draw_fitted(img, X, kTitleY * u, u, pal.accent, title, R);
    int shift = 0;
    const char* subtitle = ui->config.subtitle;
    if (subtitle != nullptr && subtitle[0] != '\0') {
        // The inner width is at most 228 units. A title of 16 characters (96 units) and a subtitle
        // of 40 (240 units) therefore cannot share a line, and the subtitle goes below.
        if (text_width(title, u) + text_width(subtitle, u) + kSubtitleGap * u <= inner) {
            draw_text(img, std::max(X, R - text_width(subtitle, u)), kTitleY * u, u, pal.secondary, subtitle, R);
        } else {
            // Lines of their own below the title, broken between words, each right-aligned; the
            // header rule and the rows move down by one line each.
            const SubtitleLines lines = break_subtitle(subtitle, R - X, u);
            for (int l = 0; l < lines.count; ++l) {
                shift += kSubtitleWrap * u;
                const std::string& line = lines.line[l];
                draw_fitted(img, std::max(X, R - text_width(line.c_str(), u)), kTitleY * u + shift, u, pal.secondary,
                            line.c_str(), R);
            }
        }
    }
    rect(img, X, kHeaderRuleY * u + shift, inner, u, pal.rule, kFullAlpha);

    const int F = height - kPanelTop * u - kFooterOffset * u;
    const int first_y = kFirstRowY * u + shift, pitch = kRowPitch * u;
    // At height 720 without a shift, F = 618, first_y = 114 and pitch = 45, so 504 / 45 gives 11
    // rows. The minimum of 1 keeps the selected row drawn and the casts to size_t below
    // non-negative.
    const int visible = std::max(1, (F - first_y) / pitch);
    const bool in_section = ui->in_section != 0;
    const size_t count = in_section ? keel_runtime_ui_section_item_count(ui, ui->current_section) : ui->section_count;
    const size_t selected = in_section ? ui->current_item : ui->current_section;
    // Scrolls just far enough to keep the selection on the last visible row: selected 11 with 9
    // visible rows starts at row 3.
    const size_t first = selected < size_t(visible) ? 0 : selected - size_t(visible) + 1;
    char value[kValueChars];
    for (size_t i = first; i < count && i < first + size_t(visible); ++i) {
        const int Y = first_y + int(i - first) * pitch;
        const bool is_selected = i == selected;
        if (is_selected)
            rect(img, x0 + kHighlightInset * u, Y - kHighlightRise * u, W - 2 * kHighlightInset * u, pitch,
                 pal.highlight, kFullAlpha);
        if (!in_section) {
            // The label ends 12 units before R to leave room for the marker, whose five columns
            // end exactly on R, which draw_text still accepts.
            draw_fitted(img, X, Y, u, is_selected ? pal.primary : pal.secondary, ui->sections[i], R - kPanelMargin * u);
            draw_text(img, R - kMarkerOffset * u, Y, u, is_selected ? pal.accent : pal.secondary, ">", R);
            continue;
        }
        const KeelRuntimeUiItem* item = keel_runtime_ui_section_item(ui, ui->current_section, i);
        // The row's slot stays blank; the rows after it keep their places.
        if (item == nullptr)
            continue;
        value_text(ui, *item, value, sizeof value);
        // The value is measured first because the label may run only up to 8 units before it, so a
        // long value shortens the label.
        const int vx = R - text_width(value, u);
        // A selected but disabled item keeps its highlight bar and loses the bright colours, so
        // the cursor stays visible.
        const bool lit = is_selected && keel_runtime_ui_item_enabled(ui, item);
        draw_text(img, vx, Y, u, lit ? pal.accent : pal.secondary, value, R);
        draw_fitted(img, X, Y, u, lit ? pal.primary : pal.secondary, item->label != nullptr ? item->label : "",
                    vx - kLabelGap * u);
    }

    rect(img, X, F - kFooterRuleRise * u, inner, u, pal.rule, kFullAlpha);
    const char* help = kDefaultHint;
    // The section list keeps the default key hint; inside a section the selected item's own help
    // replaces it if there is one.
    if (in_section) {
        const KeelRuntimeUiItem* item = keel_runtime_ui_section_item(ui, ui->current_section, ui->current_item);
        if (item != nullptr && item->help != nullptr && item->help[0] != '\0')
            help = item->help;
    }
    draw_wrapped(img, X, F + kHelpDrop * u, u, pal.secondary, help, R, kHelpLines, kHelpPitch * u);

    if (ui->status_timer > 0) {
        const std::string status = fitted(ui->status, R - X, u);
        draw_text(img, R - text_width(status.c_str(), u), height - kPanelTop * u - kStatusRise * u, u, pal.accent,
                  status.c_str(), R);
        // Counts drawn frames, not time, so the status stays longer when the menu is drawn less
        // often.
        --ui->status_timer;
    }
}
