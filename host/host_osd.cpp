/*
 * Keeps the text message, status line and volume bar shown over the game, draws them into 32-bit
 * pixel buffers, and hands them out as raw pixels, SDL draws or a snapshot. Callers change one
 * static state; pictures that are out of date are then redrawn and published. Messages and the
 * status line share one picture, in which a message hides the status. Nothing runs on a timer:
 * expiry takes effect when a call looks at the clock. The state has no lock, so other threads may
 * use the snapshot and nothing else here.
 */
#include "host/host_osd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "host/osd_font8x8.h"
#include "platform/sdl_shim.h"
#include "runtime/gpu/overlay_layout.h"
#include "runtime/savestate/savestate.h"

namespace {

inline constexpr int kTextBytes = kOsdMessageChars + 1;
inline constexpr int kGlyphPitch = 16;
inline constexpr int kGlyphScale = 2;
inline constexpr int kTextInset = 4;
inline constexpr uint32_t kBackground = 0xFF202020u;
inline constexpr uint32_t kWhite = 0xFFFFFFFFu;
inline constexpr uint32_t kBarFrame = 0xFFE0E0E0u;
inline constexpr int kBarBorder = 4;
inline constexpr int kBarInterior = kOsdBarHeight - 2 * kBarBorder;
inline constexpr int kVolumeMax = 100;
// Pictures kept per image: the current one, one a reader may still hold, and one to draw into.
inline constexpr int kPoolDepth = 3;

// The 640 x 480 view the pictures are drawn for, and the margin of one scale step (overlay_layout).
inline constexpr int kViewWidth = 640;
inline constexpr int kViewHeight = 480;
inline constexpr int kMarginPerScale = 8;
// Messages wrap between words to lines that fit the 640-pixel view with its margins, so that
// scaled with the window they stay inside it; a word longer than a line is broken.
inline constexpr int kLinePitch = kOsdTextHeight - kTextInset;
// Here (640 - 16 - 8) / 16 = 38 whole glyphs, the half glyph left over being dropped.
inline constexpr int kLineChars = (kViewWidth - 2 * kMarginPerScale - 2 * kTextInset) / kGlyphPitch;
inline constexpr int kTextMaxLines = 3;  // 63 characters in lines of 38, broken between words
inline constexpr int kTextImageMaxWidth = kGlyphPitch * kLineChars + 2 * kTextInset;
inline constexpr int kTextImageMaxHeight = kTextInset + kTextMaxLines * kLinePitch;
// The status line at single glyph pixels fits the view and the pictures' storage whatever its length.
static_assert(kOsdGlyphSize * kOsdMessageChars + 2 * kTextInset <= kTextImageMaxWidth);

// The picture's pixel pointer points into storage, so storage must not be resized once the picture
// is set.
struct PictureBuffer {
    HostOsdPicture picture{};
    std::vector<uint32_t> storage;
};

// Pictures are drawn into a buffer nobody else holds, then published; a published picture is never
// written again while any holder remains.
class PicturePool {
public:
    explicit PicturePool(size_t capacity) : capacity_(capacity) {}

    // Returns a buffer to draw into, which stays owned by the pool. A use count of 1 means that
    // the pool alone holds it, so no snapshot can see the drawing. When readers hold every buffer
    // the pool grows by one, and it never shrinks; earlier pointers stay valid because the vector
    // holds shared pointers, not the buffers.
    PictureBuffer* acquire()
    {
        if (buffers_.empty())
            reserve();
        for (auto& b : buffers_)
            if (b.use_count() == 1)
                return b.get();
        buffers_.push_back(std::make_shared<PictureBuffer>());
        buffers_.back()->storage.resize(capacity_);
        return buffers_.back().get();
    }

    std::shared_ptr<const HostOsdPicture> share(PictureBuffer* b) const
    {
        for (const auto& owner : buffers_)
            if (owner.get() == b)
                return std::shared_ptr<const HostOsdPicture>(owner, &owner->picture);
        return nullptr;
    }

    void reserve()
    {
        while (buffers_.size() < size_t(kPoolDepth)) {
            buffers_.push_back(std::make_shared<PictureBuffer>());
            buffers_.back()->storage.resize(capacity_);
        }
    }

private:
    size_t capacity_;
    std::vector<std::shared_ptr<PictureBuffer>> buffers_;
};

struct TextureSlot {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
};

enum TextureIndex { kTexText, kTexBar, kTexRewind, kTexMenu, kTextureCount };

// Cut to 32 bits, so the value wraps after about 49.7 days; reached allows for that.
uint32_t sdl_clock() { return uint32_t(platform::sdl_ticks_ms()); }

// A message that waits for the one showing to end.
struct QueuedMessage {
    char text[kTextBytes] = {};
    int ms = 0;
};
inline constexpr int kQueuedMessages = 8;

// All that the calls change, apart from the clock, the pools and the published snapshot. The dirty
// flags ask for a redraw of a picture; needs_clear asks for one more present, to erase something
// that has stopped showing.
struct OsdState {
    char message[kTextBytes] = {};
    bool message_active = false;
    uint32_t message_expiry = 0;
    QueuedMessage queued[kQueuedMessages];
    int queued_count = 0;
    char status[kTextBytes] = {};
    bool status_active = false;
    bool status_dirty = true;
    bool text_dirty = true;
    bool needs_clear = false;
    int volume = kVolumeMax;
    int bar_percent = kVolumeMax;
    bool bar_active = false;
    uint32_t bar_expiry = 0;
    bool bar_dirty = true;
    PictureBuffer* text = nullptr;  // the current text picture
    PictureBuffer* bar = nullptr;
    TextureSlot textures[kTextureCount];
    SDL_Renderer* texture_renderer = nullptr;
};

OsdState s;
uint32_t (*s_now)() = sdl_clock;
PicturePool s_text_pool(size_t(kTextImageMaxWidth) * kTextImageMaxHeight);
PicturePool s_bar_pool(size_t(kOsdBarWidth) * kOsdBarHeight);

std::mutex s_publish_lock;
HostOsdSnapshot s_published;

// The signed difference keeps the test right across a wrap: with expiry 0x10 and now 0xFFFFFFF0 it
// is -32, not yet reached, and at now 0x10 it is 0, reached. Durations must stay below 2^31 ms.
bool reached(uint32_t expiry) { return int32_t(s_now() - expiry) >= 0; }

uint32_t expiry_after(int ms) { return s_now() + uint32_t(ms > 0 ? ms : kOsdDefaultMs); }

void copy_text(char* dst, const char* src)
{
    // Cuts the text at kOsdMessageChars, which leaves room for the terminator; dst must hold
    // kTextBytes.
    const size_t n = strnlen(src, kOsdMessageChars);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Replaces the message that is showing, if any, and leaves the queue alone.
void start_message(const char* text, int ms)
{
    copy_text(s.message, text);
    s.message_active = true;
    s.message_expiry = expiry_after(ms);
    s.needs_clear = false;
    s.text_dirty = true;
}

// An expired message gives way to the next queued one, or to nothing.
void expire_message()
{
    if (!s.message_active || !reached(s.message_expiry))
        return;
    if (s.queued_count > 0) {
        // Copied out before the shift below overwrites slot 0. Its time starts now rather than
        // when it was queued, so each waiting message gets its full duration.
        const QueuedMessage next = s.queued[0];
        std::copy(s.queued + 1, s.queued + s.queued_count, s.queued);
        --s.queued_count;
        start_message(next.text, next.ms);
        return;
    }
    s.message_active = false;
    s.message[0] = '\0';
    s.needs_clear = true;
    s.text_dirty = true;
}

// True when the bar had been showing and has just expired.
bool expire_bar()
{
    if (!s.bar_active || !reached(s.bar_expiry))
        return false;
    s.bar_active = false;
    s.needs_clear = true;
    s.bar_dirty = true;
    return true;
}

// The message's lines: as many words as fit kLineChars, a longer word broken at the line's end.
struct Lines {
    std::string_view line[kTextMaxLines];
    size_t count = 0;
};

Lines wrap_lines(std::string_view text)
{
    Lines lines;
    while (!text.empty() && lines.count < size_t(kTextMaxLines)) {
        // The search starts at index kLineChars, one past the last character that fits, so a word
        // ending exactly at the 38th character stays on the line.
        size_t cut = text.size() <= size_t(kLineChars) ? text.size() : text.rfind(' ', size_t(kLineChars));
        // Without a usable space the word is broken at 38 characters. A cut of 0 must not stand,
        // as the line would be empty.
        if (cut == std::string_view::npos || cut == 0)
            cut = std::min(text.size(), size_t(kLineChars));
        lines.line[lines.count++] = text.substr(0, cut);
        text.remove_prefix(cut);
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
    }
    return lines;
}

// How a text is laid out in its picture: glyph pixels of kGlyphScale, or of one for a status line
// too long for a line at that scale.
struct TextLayout {
    Lines lines;
    int scale = kGlyphScale;
};

// Messages wrap between words. The status line (the frame-rate readout) is one line whatever its
// length: a line longer than kLineChars is drawn with single glyph pixels, which hold the longest
// status text within the view, centred in the line's height.
TextLayout layout_text(const char* text, bool one_line)
{
    TextLayout t;
    if (!one_line) {
        t.lines = wrap_lines(text);
        return t;
    }
    const std::string_view line(text);
    t.lines.line[0] = line;
    t.lines.count = line.empty() ? 0 : 1;
    if (line.size() > size_t(kLineChars))
        t.scale = 1;
    return t;
}

// Draws the text into a free buffer and makes it the current text picture. The image is only as
// large as its text: two characters at scale 2 give a width of 2 * 16 + 8 = 40.
void rasterize_text(const char* text, bool one_line)
{
    PictureBuffer* b = s_text_pool.acquire();
    const TextLayout layout = layout_text(text, one_line);
    const Lines& lines = layout.lines;
    const int scale = layout.scale, pitch = kOsdGlyphSize * scale;
    const int drop = kOsdGlyphSize * (kGlyphScale - scale) / 2;  // centres smaller glyphs in the line
    size_t longest = 0;
    for (size_t l = 0; l < lines.count; ++l)
        longest = std::max(longest, lines.line[l].size());
    const int w = pitch * int(longest) + 2 * kTextInset;
    const int h = kTextInset + int(std::max<size_t>(lines.count, 1)) * kLinePitch;
    // Rows are packed at the image's own width, not the buffer's greatest width, so the first w *
    // h pixels are all that need clearing.
    std::fill(b->storage.begin(), b->storage.begin() + size_t(w) * size_t(h), kBackground);
    for (size_t l = 0; l < lines.count; ++l)
        for (size_t i = 0; i < lines.line[l].size(); ++i) {
            const uint8_t* rows = osd_font8x8_glyph(static_cast<unsigned char>(lines.line[l][i]));
            for (int r = 0; r < kOsdGlyphSize; ++r)
                for (int c = 0; c < kOsdGlyphSize; ++c)
                    if ((rows[r] >> c) & 1)
                        for (int d = 0; d < scale * scale; ++d) {
                            const int x = kTextInset + pitch * int(i) + c * scale + d % scale;
                            const int y = kTextInset + drop + int(l) * kLinePitch + r * scale + d / scale;
                            b->storage[size_t(y) * size_t(w) + size_t(x)] = kWhite;
                        }
        }
    b->picture = HostOsdPicture{w, h, b->storage.data()};
    s.text = b;
    s.text_dirty = false;
}

void draw_bar()
{
    PictureBuffer* b = s_bar_pool.acquire();
    std::fill(b->storage.begin(), b->storage.end(), kBackground);
    for (int y = 0; y < kOsdBarHeight; ++y)
        for (int x = 0; x < kOsdBarWidth; ++x)
            if (y < kBarBorder || y >= kOsdBarHeight - kBarBorder || x < kBarBorder || x >= kOsdBarWidth - kBarBorder)
                b->storage[size_t(y) * kOsdBarWidth + size_t(x)] = kBarFrame;
    const int p = std::clamp(s.bar_percent, 0, kVolumeMax);
    // Adding half of kVolumeMax rounds to the nearest row: 0 percent gives 50 / 100 = 0 rows, and
    // 100 percent gives exactly kBarInterior.
    const int k = (p * kBarInterior + kVolumeMax / 2) / kVolumeMax;
    const int bottom = kOsdBarHeight - kBarBorder - 1;
    // Fills k rows upwards from the lowest row inside the frame.
    for (int y = bottom; y > bottom - k; --y)
        std::fill_n(b->storage.begin() + y * kOsdBarWidth + kBarBorder, kOsdBarWidth - 2 * kBarBorder, kWhite);
    b->picture = HostOsdPicture{kOsdBarWidth, kOsdBarHeight, b->storage.data()};
    s.bar = b;
    s.bar_dirty = false;
}

// The text picture that shows now, rasterised again when it is out of date; null when none shows.
PictureBuffer* current_text()
{
    expire_message();
    if (s.message_active) {
        if (s.text_dirty || s.text == nullptr)
            rasterize_text(s.message, false);
        return s.text;
    }
    if (s.status_active) {
        // text_dirty counts here too, because the shared picture may still hold a message;
        // starting or ending a message sets it, so the status is drawn afresh.
        if (s.status_dirty || s.text_dirty || s.text == nullptr) {
            rasterize_text(s.status, true);
            s.status_dirty = false;
        }
        return s.text;
    }
    return nullptr;
}

PictureBuffer* current_bar()
{
    expire_bar();
    if (!s.bar_active)
        return nullptr;
    if (s.bar_dirty || s.bar == nullptr)
        draw_bar();
    return s.bar;
}

// Makes what shows now visible to other threads.
void publish()
{
    PictureBuffer* text = current_text();
    PictureBuffer* bar = current_bar();
    // Sharing raises the use counts, so the next redraw picks another buffer. All drawing is done
    // before the lock is taken, and a reader waits for no more than the swap.
    HostOsdSnapshot next{text ? s_text_pool.share(text) : nullptr, bar ? s_bar_pool.share(bar) : nullptr};
    std::lock_guard<std::mutex> lock(s_publish_lock);
    s_published = std::move(next);
}

bool anything_active() { return s.message_active || s.status_active || s.bar_active; }

// Uploads the pixels and draws them at x, y. The slot's texture is kept between frames and made
// anew when the image size changes; a dw or dh of 0 or less means the unscaled size.
void blit(SDL_Renderer* renderer, TextureSlot& slot, const uint32_t* pixels, int w, int h, int x, int y, int dw, int dh)
{
    if (slot.texture == nullptr || slot.w != w || slot.h != h) {
        if (slot.texture != nullptr)
            platform::sdl_destroy_texture(slot.texture);
        slot.texture = platform::sdl_create_overlay_texture(renderer, w, h);
        // A failed creation leaves the size at 0, and the next call tries again.
        slot.w = slot.texture != nullptr ? w : 0;
        slot.h = slot.texture != nullptr ? h : 0;
        if (slot.texture == nullptr)
            return;
    }
    const platform::SdlRect whole{0, 0, w, h};
    platform::sdl_update_texture(slot.texture, &whole, pixels, w * 4);
    const platform::SdlRect dst{x, y, dw > 0 ? dw : w, dh > 0 ? dh : h};
    platform::sdl_render_texture(renderer, slot.texture, &whole, &dst);
}

}  // namespace

// Shows the text at once in place of the current message. Null or empty text is ignored and does
// not clear what is showing.
void host_osd_push(const char* text, int ms)
{
    if (text == nullptr || text[0] == '\0')
        return;
    start_message(text, ms);
    publish();
}

void host_osd_push_queued(const char* text, int ms)
{
    if (text == nullptr || text[0] == '\0')
        return;
    // Expiring first brings up the next waiting message, so the direct push below happens only
    // with an empty queue and the order is kept.
    expire_message();
    if (!s.message_active) {
        host_osd_push(text, ms);
        return;
    }
    // With eight messages waiting, a further one is dropped.
    if (s.queued_count == kQueuedMessages)
        return;
    QueuedMessage& q = s.queued[s.queued_count++];
    copy_text(q.text, text);
    q.ms = ms;
}

void host_osd_set_status(const char* text)
{
    if (text != nullptr && text[0] != '\0') {
        copy_text(s.status, text);
        s.status_active = true;
        s.needs_clear = false;
    } else {
        // Asks for an erasing present only if a status was showing, so clearing it repeatedly
        // causes no extra frames.
        if (s.status_active)
            s.needs_clear = true;
        s.status[0] = '\0';
        s.status_active = false;
    }
    s.status_dirty = true;
    publish();
}

// Shows the bar for a percentage without changing the stored volume; a duration of 0 or less means
// the default.
void host_osd_show_volume(int percent, int ms)
{
    s.bar_percent = std::clamp(percent, 0, kVolumeMax);
    s.bar_active = true;
    s.bar_expiry = expiry_after(ms);
    s.needs_clear = false;
    s.bar_dirty = true;
    publish();
}

int host_osd_needs_present()
{
    int result;
    // Done first, so a message that has just ended sets needs_clear and still gets the present
    // that erases it.
    expire_message();
    if (psx_rewind_needs_present() || psx_savestate_menu_needs_present() || s.message_active || s.status_active)
        result = 1;
    else if (!s.bar_active)
        result = s.needs_clear;
    else
        result = 1;  // showing, or just expired and in need of one present to erase it
    expire_bar();
    publish();
    return result;
}

// Gives the current text picture and returns 0 with null pixels when there is none. The pixels
// belong to the pool and may be redrawn after later calls; a holder that needs them longer takes a
// snapshot.
int host_osd_image(const uint32_t** pixels, int* width, int* height)
{
    PictureBuffer* b = current_text();
    publish();
    *pixels = b ? b->picture.pixels : nullptr;
    *width = b ? b->picture.width : 0;
    *height = b ? b->picture.height : 0;
    return b != nullptr;
}

int host_osd_volume_image(const uint32_t** pixels, int* width, int* height)
{
    PictureBuffer* b = current_bar();
    publish();
    *pixels = b ? b->picture.pixels : nullptr;
    *width = b ? b->picture.width : 0;
    *height = b ? b->picture.height : 0;
    return b != nullptr;
}

// To be called after a present: returns 1 while something still shows, otherwise drops the clear
// request, which that frame has met.
int host_osd_present_done()
{
    if (anything_active())
        return 1;
    s.needs_clear = false;
    return 0;
}

HostOsdSnapshot host_osd_snapshot()
{
    std::lock_guard<std::mutex> lock(s_publish_lock);
    // The copy shares ownership, so its pixels stay unchanged for as long as the caller keeps it.
    return s_published;
}

void host_osd_draw_sdl(SDL_Renderer* renderer)
{
    if (renderer == nullptr)
        return;
    if (renderer != s.texture_renderer) {
        // The old textures belong to the old renderer, which destroyed them with itself.
        for (TextureSlot& t : s.textures)
            t = TextureSlot{};
        s.texture_renderer = renderer;
    }
    int tw = 0, th = 0;
    // Places are worked out in the logical size when there is one, else in the output size, and in
    // 640 x 480 when neither is known.
    if (!platform::sdl_renderer_logical_size(renderer, &tw, &th)) {
        if (!platform::sdl_renderer_output_size(renderer, &tw, &th))
            tw = th = 0;
        if (tw <= 0)
            tw = kViewWidth;
        if (th <= 0)
            th = kViewHeight;
    }
    if (PictureBuffer* t = current_text()) {
        const OverlayPlace at = overlay_message_place(tw, th, t->picture.width, t->picture.height);
        blit(renderer, s.textures[kTexText], t->picture.pixels, t->picture.width, t->picture.height, at.x, at.y, at.w,
             at.h);
    }
    if (PictureBuffer* b = current_bar()) {
        const OverlayPlace at = overlay_volume_place(tw, th, kOsdBarWidth, kOsdBarHeight);
        blit(renderer, s.textures[kTexBar], b->picture.pixels, kOsdBarWidth, kOsdBarHeight, at.x, at.y, at.w, at.h);
    }
    // This frame is drawn without the expired items, so no further present is needed to erase
    // them.
    if (!anything_active())
        s.needs_clear = false;
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    // The rewind strip and then the menu are drawn after the text and bar, and so lie on top of
    // them.
    if (psx_rewind_overlay_image(&px, &w, &h) && px != nullptr && h > 0) {
        const OverlayPlace at = overlay_rewind_place(tw, th, w, h, psx_rewind_slide());
        blit(renderer, s.textures[kTexRewind], px, w, h, at.x, at.y, at.w, at.h);
    }
    if (psx_savestate_menu_overlay_image(&px, &w, &h) && px != nullptr) {
        const OverlayPlace at = overlay_menu_place(tw, th);
        blit(renderer, s.textures[kTexMenu], px, w, h, at.x, at.y, at.w, at.h);
    }
    publish();
}

// Call this while the renderer still exists, since SDL destroys a renderer's textures along with
// it. A renderer other than the one last drawn with is ignored.
void host_osd_release_renderer(SDL_Renderer* renderer)
{
    if (renderer == nullptr || renderer != s.texture_renderer)
        return;
    for (TextureSlot& t : s.textures) {
        if (t.texture != nullptr)
            platform::sdl_destroy_texture(t.texture);
        t = TextureSlot{};
    }
    s.texture_renderer = nullptr;
}

// The text is empty when no message shows. The pointer leads into the static state, so the next
// message overwrites it.
const char* host_osd_last_message()
{
    expire_message();
    return s.message;
}

const char* host_osd_status() { return s.status; }

void host_osd_reset()
{
    // Volume and textures are carried over: the volume is a setting rather than something shown,
    // and losing the texture pointers would leave nothing to destroy them by. The picture pointers
    // become null, which forces a redraw.
    OsdState fresh;
    fresh.volume = s.volume;
    fresh.texture_renderer = s.texture_renderer;
    std::copy(std::begin(s.textures), std::end(s.textures), fresh.textures);
    s = fresh;
    publish();
}

// Expiry times already stored are not converted, so they are compared with the new clock as they
// are.
void host_osd_set_clock(uint32_t (*now_ms)()) { s_now = now_ms != nullptr ? now_ms : sdl_clock; }

int host_volume_get() { return s.volume; }

void host_volume_set(int volume) { s.volume = std::clamp(volume, 0, kVolumeMax); }

int host_volume_adjust(int delta)
{
    // The sum is clamped, so 95 + 10 gives 100. The bar is shown even when the volume was already
    // at its limit.
    s.volume = std::clamp(s.volume + delta, 0, kVolumeMax);
    host_osd_show_volume(s.volume, kOsdDefaultMs);
    return s.volume;
}
