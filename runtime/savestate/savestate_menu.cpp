// The savestate menu's overlay: one 640 x 480 ARGB image with the savestate view (three of the
// twelve slots with their thumbnails) or the runtime view's controller-route panel, redrawn only
// when something it shows changed.
#include <cstdio>
#include <ctime>

#include "runtime/savestate/savestate.h"
#include "runtime/savestate/savestate_menu.h"
#include "runtime/savestate/savestate_menu_font.h"

namespace {

constexpr int kImageWidth = 640;
constexpr int kImageHeight = 480;
constexpr int kVisibleRows = 3;
// Twelve slots less three rows gives 9, the window that shows slots 10 to 12 as the player counts
// them.
constexpr int kLastFirstSlot = kSavestateSlotCount - kVisibleRows;

constexpr uint32_t kBackground = 0xFF0F1118;
constexpr uint32_t kBand = 0xFF171B25;
constexpr uint32_t kTitle = 0xFFFFD24D;
constexpr uint32_t kSecondary = 0xFFB8BDC8;
constexpr uint32_t kDim = 0xFF7F8796;
constexpr uint32_t kLabel = 0xFFE2E5EB;
constexpr uint32_t kLabelQuiet = 0xFFB2B8C2;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRowSelected = 0xFF2B2830;
constexpr uint32_t kRowPlain = 0xFF191D27;
constexpr uint32_t kRowBorder = 0xFF303746;
constexpr uint32_t kThumbEmpty = 0xFF242A35;
constexpr uint32_t kThumbEmptyBorder = 0xFF3A4352;
constexpr uint32_t kThumbEmptyText = 0xFF707887;
constexpr uint32_t kPadDpad = 0xFFD7DCE6;
constexpr uint32_t kPadCross = 0xFF5FA8FF;
constexpr uint32_t kPadSquare = 0xFFFF7EB6;
constexpr uint32_t kPadCircle = 0xFFFF6B6B;
constexpr uint32_t kRouteBox = 0xFF202631;
constexpr uint32_t kRouteBorderOff = 0xFF596171;
constexpr uint32_t kAlpha = 0xFF000000;

// Hotkey actions whose labels the views show, and their labels without a key map.
constexpr int kActionSaveStateMenu = 6;
constexpr int kActionRuntimeMenu = 7;
constexpr int kActionSwapPorts = 8;

// The slot rows.
constexpr int kRowTop = 58;
constexpr int kRowPitch = 114;
constexpr int kRowHeight = 107;
constexpr int kThumbBoxX0 = 146;
constexpr int kThumbBoxW = 136;
constexpr int kThumbBoxH = 102;
constexpr int kFooterTop = 410;
constexpr int kLegendY = 428;

uint32_t s_image[kImageWidth * kImageHeight];
uint32_t s_thumbs[kSavestateSlotCount][kThumbPixels];
// Refilled together with s_thumbs whenever the savestate view is drawn; a slot's pixels are used
// only while its flag is set.
int s_thumb_present[kSavestateSlotCount];
int s_open = 0;
int s_selected = 0;
int s_runtime_open = 0;
int s_route_swapped = 0;
int s_route_available = 0;
// Borrowed from the caller: compared by address and handed to the renderer, never freed here.
void* s_runtime_ui = nullptr;
// Starts at 1 so that the first request with an open view draws the image, which holds nothing
// useful before that.
int s_dirty = 1;
const char* (*s_label_source)(int action) = nullptr;
SavestateMenuRuntimeRenderer s_runtime_renderer = nullptr;
constexpr int kImageStrideBytes = kImageWidth * 4;

const MenuImage kImage{s_image, kImageWidth, kImageHeight};

// A source that returns null or an empty label counts as having none, so the fallback is shown.
const char* hotkey_label(int action, const char* fallback)
{
    const char* label = s_label_source != nullptr ? s_label_source(action) : nullptr;
    return label != nullptr && label[0] != '\0' ? label : fallback;
}

void draw_thumbnail(int slot, int y0)
{
    const int top = y0 + 3;
    if (!s_thumb_present[slot]) {
        // Corners are inclusive, hence the -1: a box 136 wide starting at 146 covers columns 146
        // to 281.
        menu_fill_rect(kImage, kThumbBoxX0, top, kThumbBoxX0 + kThumbBoxW - 1, top + kThumbBoxH - 1, kThumbEmpty);
        menu_rect_border(kImage, kThumbBoxX0, top, kThumbBoxX0 + kThumbBoxW - 1, top + kThumbBoxH - 1, kThumbEmptyBorder);
        menu_draw_text(kImage, 197, y0 + 46, "NEW", kThumbEmptyText);
        return;
    }
    for (int r = 0; r < kThumbBoxH; r++)
        for (int c = 0; c < kThumbBoxW; c++) {
            // Nearest-neighbour scaling. Multiplying before dividing keeps the fraction, and as r
            // and c stay below the box size, the source row and column stay below the thumbnail's
            // size.
            const uint32_t px = s_thumbs[slot][size_t(r * kThumbHeight / kThumbBoxH) * kThumbWidth + size_t(c * kThumbWidth / kThumbBoxW)];
            // Alpha is forced to opaque, whatever the stored pixel carries in its top byte.
            s_image[size_t(top + r) * kImageWidth + size_t(kThumbBoxX0 + c)] = px | kAlpha;
        }
}

// Takes both the slot and its place on screen, k from 0 to 2. The last row starts at 58 + 2 * 114
// = 286 and ends at 393, above the footer at 410. The thumbnail flags must already be filled in
// for this redraw.
void draw_slot_row(int slot, int k)
{
    const int y0 = kRowTop + kRowPitch * k;
    const bool selected = slot == s_selected;
    menu_fill_rect(kImage, 28, y0, 611, y0 + kRowHeight, selected ? kRowSelected : kRowPlain);
    menu_rect_border(kImage, 28, y0, 611, y0 + kRowHeight, selected ? kTitle : kRowBorder);
    char text[64];
    // Slots count from 0 in the code and from 1 on screen, so slot 0 reads "SLOT 01".
    std::snprintf(text, sizeof text, "SLOT %02d", slot + 1);
    menu_draw_text(kImage, 46, y0 + 18, text, selected ? kTitle : kLabel);
    draw_thumbnail(slot, y0);
    int64_t mtime = 0;
    // The date line depends on the file's time and not on the thumbnail, so a slot without a
    // thumbnail can still show when it was saved.
    if (savestate_slot_mtime(slot, &mtime)) {
        const time_t t = time_t(mtime);
        struct tm local {};
        localtime_r(&t, &local);
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    } else {
        std::snprintf(text, sizeof text, "NEW SLOT");
    }
    menu_draw_text(kImage, 306, y0 + 42, text, selected ? kWhite : kLabelQuiet);
    if (selected)
        menu_draw_text(kImage, 524, y0 + 82, "SELECT", kTitle);
}

// A 2 x 2 pen along a line.
void draw_stroke(int x0, int y0, int x1, int y1, uint32_t argb)
{
    // The step count is the longer of the two extents, which leaves no gaps in the line. Only the
    // horizontal one is made absolute, so callers pass y0 no greater than y1.
    const int steps = (x1 > x0 ? x1 - x0 : x0 - x1) > (y1 - y0) ? (x1 > x0 ? x1 - x0 : x0 - x1) : (y1 - y0);
    for (int i = 0; i <= steps; i++) {
        // For the first diagonal of the cross, 10 across and 11 down, step 5 of 11 gives x = 136 +
        // 50 / 11 = 140 and y = 432. A line of zero length divides by 1 and draws a single pen
        // mark.
        const int x = x0 + (x1 - x0) * i / (steps == 0 ? 1 : steps);
        const int y = y0 + (y1 - y0) * i / (steps == 0 ? 1 : steps);
        menu_fill_rect(kImage, x, y, x + 1, y + 1, argb);
    }
}

// Fills each pixel whose squared distance from the centre is within the squared radius, so no
// square root is needed.
void draw_disc(int cx, int cy, int radius, uint32_t argb)
{
    for (int y = -radius; y <= radius; y++)
        for (int x = -radius; x <= radius; x++)
            if (x * x + y * y <= radius * radius)
                menu_fill_rect(kImage, cx + x, cy + y, cx + x, cy + y, argb);
}

void draw_pad_legend()
{
    constexpr int kDpadX = 32, kCrossX = 132, kSquareX = 230, kCircleX = 328, kWordOffset = 24, kCentreY = 433;
    menu_fill_rect(kImage, kDpadX + 7, 425, kDpadX + 11, 441, kPadDpad);
    menu_fill_rect(kImage, kDpadX + 2, kCentreY - 2, kDpadX + 18, kCentreY + 2, kPadDpad);
    draw_stroke(kCrossX + 4, 427, kCrossX + 14, 438, kPadCross);
    draw_stroke(kCrossX + 14, 427, kCrossX + 4, 438, kPadCross);
    // Two borders, one nested a pixel inside the other, make a square with a line two pixels
    // thick.
    menu_rect_border(kImage, kSquareX + 3, 427, kSquareX + 15, 439, kPadSquare);
    menu_rect_border(kImage, kSquareX + 4, 428, kSquareX + 14, 438, kPadSquare);
    draw_disc(kCircleX + 8, kCentreY, 8, kPadCircle);
    // The smaller disc in the band's colour cuts the middle out of the one before it and leaves a
    // ring, so it must be drawn second and match the footer's background.
    draw_disc(kCircleX + 8, kCentreY, 5, kBand);
    menu_draw_text(kImage, kDpadX + kWordOffset, kLegendY, "SLOT", kLabel);
    menu_draw_text(kImage, kCrossX + kWordOffset, kLegendY, "LOAD", kLabel);
    menu_draw_text(kImage, kSquareX + kWordOffset, kLegendY, "SAVE", kLabel);
    menu_draw_text(kImage, kCircleX + kWordOffset, kLegendY, "BACK", kLabel);
}

// Paints from back to front: the background covers the previous picture, then come the header, the
// rows and the footer, each over what lies below it.
void draw_savestate_view()
{
    menu_fill_rect(kImage, 0, 0, kImageWidth - 1, kImageHeight - 1, kBackground);
    menu_fill_rect(kImage, 0, 0, kImageWidth - 1, 45, kBand);
    menu_draw_text(kImage, 24, 14, "SAVE STATES", kTitle, 2);
    char text[64];
    std::snprintf(text, sizeof text, "%s MENU", hotkey_label(kActionSaveStateMenu, "F7"));
    menu_draw_text(kImage, 432, 18, text, kSecondary);
    // Reads the thumbnails again at every redraw, before any row is drawn. A slot file that
    // changes on disk therefore shows up only once something marks the image dirty, which is what
    // psx_savestate_menu_note_slots_changed is for.
    for (int slot = 0; slot < kSavestateSlotCount; slot++)
        s_thumb_present[slot] = savestate_read_thumb(slot, s_thumbs[slot], kThumbWidth, kThumbHeight);
    const int first = menu_first_visible_slot(s_selected);
    // With slot index 5 selected the window starts at 4 and the text reads "05-07 / 12".
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + kVisibleRows, kSavestateSlotCount);
    menu_draw_text(kImage, 24, 42, text, kDim);
    for (int k = 0; k < kVisibleRows; k++)
        draw_slot_row(first + k, k);
    menu_fill_rect(kImage, 0, kFooterTop, kImageWidth - 1, kImageHeight - 1, kBand);
    draw_pad_legend();
    menu_draw_text(kImage, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", kSecondary);
}

void draw_route_panel()
{
    menu_fill_rect(kImage, 0, 0, kImageWidth - 1, kImageHeight - 1, kBackground);
    menu_fill_rect(kImage, 0, 0, kImageWidth - 1, 53, kBand);
    menu_draw_text(kImage, 24, 16, "RUNTIME SETTINGS", kTitle, 2);
    char text[64];
    std::snprintf(text, sizeof text, "%s MENU", hotkey_label(kActionRuntimeMenu, "F1"));
    menu_draw_text(kImage, 480, 20, text, kSecondary);
    menu_draw_text(kImage, 44, 96, "CONTROLLER ROUTE", kLabel);
    menu_fill_rect(kImage, 36, 124, 603, 219, kRouteBox);
    menu_rect_border(kImage, 36, 124, 603, 219, s_route_available ? kTitle : kRouteBorderOff);
    menu_draw_text(kImage, 58, 146, "HOST CONTROLLER 1", kLabelQuiet);
    menu_draw_text(kImage, 58, 174, "CONNECTED TO", kDim);
    // Availability is tested before the swap state, so a route that cannot be changed shows
    // neither port.
    if (!s_route_available) {
        menu_draw_text(kImage, 296, 159, "UNAVAILABLE", kPadCircle, 2);
        menu_draw_text(kImage, 58, 236, "DISABLED DURING NETPLAY OR MULTITAP", kSecondary);
    } else {
        menu_draw_text(kImage, 360, 159, s_route_swapped ? "PORT 2" : "PORT 1", kTitle, 2);
        menu_draw_text(kImage, 58, 236,
                       s_route_swapped ? "SWAPPED MODE: CONTROLLER 1 DRIVES CONSOLE PORT 2" : "NORMAL MODE: CONTROLLER 1 DRIVES CONSOLE PORT 1",
                       kLabel);
    }
    std::snprintf(text, sizeof text, "%s QUICK SWAP", hotkey_label(kActionSwapPorts, "F6"));
    menu_draw_text(kImage, 58, 284, text, kLabelQuiet);
    menu_draw_text(kImage, 58, 316, "ENTER / LEFT / RIGHT  TOGGLE ROUTE", kLabel);
    menu_draw_text(kImage, 58, 344, "ESC / BACK  RESUME GAME", kLabel);
    menu_draw_text(kImage, 58, 396, "THE GAME IS PAUSED WHILE THIS MENU IS OPEN.", kDim);
}

// Brings any non-zero value to 1, so that a caller passing 2 after 1 does not count as a change.
int as_flag(int v) { return v != 0 ? 1 : 0; }

}  // namespace

// Selection 0 gives 0, 5 gives 4 with the selected slot in the middle row, and 11 gives 10, which
// is held to 9 and puts it in the bottom row.
int menu_first_visible_slot(int selected)
{
    const int first = selected - 1;
    return first < 0 ? 0 : first > kLastFirstSlot ? kLastFirstSlot : first;
}

void psx_savestate_menu_set_label_source(const char* (*label)(int action))
{
    // Marks the image dirty even for the same function, since the labels it returns may have
    // changed.
    s_label_source = label;
    s_dirty = 1;
}

void psx_savestate_menu_set_runtime_renderer(SavestateMenuRuntimeRenderer render) { s_runtime_renderer = render; }

void psx_savestate_menu_set_state(int open, int slot)
{
    // Clamped before the comparison, so pushing past either end of the list causes no redraw.
    slot = slot < 0 ? 0 : slot >= kSavestateSlotCount ? kSavestateSlotCount - 1 : slot;
    if (as_flag(open) != s_open || slot != s_selected)
        s_dirty = 1;
    s_open = as_flag(open);
    s_selected = slot;
}

void psx_savestate_menu_note_slots_changed() { s_dirty = 1; }
void psx_savestate_menu_note_runtime_changed() { s_dirty = 1; }

int psx_savestate_menu_set_runtime_settings(int open, int swapped, int available)
{
    // Compared with the stored values before they are overwritten; repeating the same settings
    // every frame costs no redraw.
    if (as_flag(open) != s_runtime_open || as_flag(swapped) != s_route_swapped || as_flag(available) != s_route_available)
        s_dirty = 1;
    s_runtime_open = as_flag(open);
    s_route_swapped = as_flag(swapped);
    s_route_available = as_flag(available);
    return s_runtime_open;
}

void psx_savestate_menu_set_runtime_ui(void* ui)
{
    if (ui != s_runtime_ui)
        s_dirty = 1;
    s_runtime_ui = ui;
}

int psx_savestate_menu_needs_present() { return s_open || s_runtime_open; }

int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height)
{
    *pixels = nullptr;
    *width = 0;
    *height = 0;
    // The outputs have been cleared by now, so a caller that ignores the result still finds no
    // image.
    if (!s_open && !s_runtime_open)
        return 0;
    if (s_runtime_open && s_runtime_ui != nullptr && s_runtime_renderer != nullptr) {
        // The settings menu object changes as it is navigated: drawn at every request.
        menu_fill_rect(kImage, 0, 0, kImageWidth - 1, kImageHeight - 1, kBackground);
        // Draws straight into the shared image, over a fresh background, so nothing of the
        // previous view shows through.
        s_runtime_renderer(s_runtime_ui, s_image, kImageWidth, kImageHeight, kImageStrideBytes);
        // The picture is current now. Closing the view or changing the menu object sets the flag
        // again, which makes the next view redraw over the renderer's output.
        s_dirty = 0;
    } else if (s_dirty) {
        // The runtime view takes precedence; without a menu object it shows the controller route.
        if (s_runtime_open)
            draw_route_panel();
        else
            draw_savestate_view();
        s_dirty = 0;
    }
    *pixels = s_image;
    *width = kImageWidth;
    *height = kImageHeight;
    // The pixels belong to this module and the same buffer is handed out each time; a later
    // request may redraw it in place.
    return 1;
}
