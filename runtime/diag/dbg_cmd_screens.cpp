// Debug commands that write what the console displays, or displayed in a recent frame, to PNG files
// (or a raw VRAM file): the display area, a supersampled copy through the renderer, the native-wide
// composite and its full surface, a fixed dump of VRAM rows, and the frames of the display ring.
// Every file is a plain name in the diagnostics folder, written through a temporary file.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "runtime/diag/debug_host_view.h"
#include "runtime/diag/debug_png.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/widescreen/ws_viewport.h"

namespace {

inline constexpr size_t kPathText = 512;
// Larger displays are cropped to their top left part, not scaled down.
inline constexpr int kShotMaxW = 640;
inline constexpr int kShotMaxH = 512;
inline constexpr int kDumpW = 512;
inline constexpr int kDumpH = 240;
// Equals 2048 x 2048 pixels, which makes the buffer for the full wide surface 16 MiB at four bytes
// each.
inline constexpr int kWideFullPixels = 4194304;
inline constexpr int kRgb = 3;
inline constexpr int kArgbBytes = 4;
// Widens a 5-bit colour to 8 bits by multiplying, so the brightest value is 31 * 8 = 248, not 255.
inline constexpr int kFiveBitScale = 8;
inline constexpr int kFiveBitMask = 31;
inline constexpr size_t kVramWords = size_t(kDbgVramW) * kDbgVramH;

void sync_gl()
{
    // The host view and its hook are both optional. Without them this does nothing, so callers
    // need no check of their own.
    if (const DebugHostView* v = debug_server_host_view(); v != nullptr && v->gl_sync_cpu != nullptr)
        v->gl_sync_cpu();
}

void sync_renderers()
{
    sync_gl();
    if (const DebugHostView* v = debug_server_host_view(); v != nullptr && v->vk_sync_cpu != nullptr)
        v->vk_sync_cpu();
}

// The output file: "path" or the command's default name, confined to the diagnostics folder. On
// refusal the error reply is sent and false returned; `shown` is the name the reply echoes.
bool output_file(int id, const char* request, const char* fallback, std::string* shown, std::filesystem::path* out,
                 bool required = false)
{
    // `shown` and `out` are set only on success. `shown` keeps the name as requested, so the reply
    // doesn't expose the resolved path.
    char name[kPathText];
    if (json_get_str(request, "path", name, sizeof name) == nullptr) {
        if (required) {
            dbg_reply_error(id, "missing path");
            return false;
        }
        std::snprintf(name, sizeof name, "%s", fallback);
    }
    // Larger than the name buffer because the resolved path also holds the folder.
    char full[kPathText * 4];
    if (!dbg_output_path(id, name, full, sizeof full))
        return false;
    *shown = name;
    *out = full;
    return true;
}

// Writes the PNG; on failure the error reply is sent and false returned.
bool write_png(int id, const std::filesystem::path& path, const std::vector<uint8_t>& rgb, int w, int h)
{
    std::string error;
    if (!png_write_rgb(path, rgb.data(), uint32_t(w), uint32_t(h), &error)) {
        dbg_reply_error(id, "cannot open file");
        return false;
    }
    return true;
}

// 0xAARRGGBB words as packed R, G, B.
std::vector<uint8_t> argb_to_rgb(const std::vector<uint32_t>& px, size_t count)
{
    std::vector<uint8_t> rgb(count * kRgb);
    for (size_t i = 0; i < count; ++i) {
        // The shifts drop the alpha byte: 0xFF102030 becomes 16, 32, 48.
        rgb[i * kRgb] = uint8_t(px[i] >> 16);
        rgb[i * kRgb + 1] = uint8_t(px[i] >> 8);
        rgb[i * kRgb + 2] = uint8_t(px[i]);
    }
    return rgb;
}

// The size test matters as much as the flag: the handlers turn width and height into unsigned
// buffer sizes, where a negative value would become huge.
bool display_on(const GPUDisplayInfo& d) { return d.disabled == 0 && d.width > 0 && d.height > 0; }

void handle_screenshot_file(int id, const char* request)
{
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    if (!display_on(d))
        return dbg_reply_error(id, "display disabled");
    if (!d.depth24)
        sync_renderers();
    // The cap bounds the buffer and the loops below.
    const int w = std::min(d.width, kShotMaxW), h = std::min(d.height, kShotMaxH);
    std::string shown;
    std::filesystem::path path;
    if (!output_file(id, request, "psx_screenshot.png", &shown, &path))
        return;
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * kRgb);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * kRgb];
            gpu_display_pixel_rgb(&d, x, y, &p[0], &p[1], &p[2]);
        }
    if (!write_png(id, path, rgb, w, h))
        return;
    DbgReply(id).str("path", shown.c_str()).unum("width", uint32_t(w)).unum("height", uint32_t(h));
}

void handle_screenshot_hires(int id, const char* request)
{
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    if (!display_on(d))
        return dbg_reply_error(id, "display disabled");
    if (d.depth24)
        return dbg_reply_error(id, "24bpp scanout (unsupported)");
    // A scale of 0 or less is treated as 1, so the buffer never ends up empty.
    int scale = gr_scale();
    if (scale <= 0)
        scale = 1;
    const int w = std::min(d.width, kShotMaxW), h = std::min(d.height, kShotMaxH);
    // Sized for the supersampled picture, so the fallback at scale 1 fits in the same buffer. A
    // 320 x 240 display at scale 4 needs 1280 x 960 words, while the fallback fills only the first
    // 76800. The pitch passed to the renderer is in bytes, not pixels.
    std::vector<uint32_t> px(size_t(scale * w) * size_t(scale * h));
    if (gr_render_display_hires(px.data(), scale * w * kArgbBytes, d.start_x, d.start_y, w, h) == 0) {
        // Resetting the scale also corrects the image size and the reply, which are derived from
        // it below. Without this the PNG would be read with the wrong row length.
        scale = 1;
        if (gr_render_display(px.data(), w * kArgbBytes, d.start_x, d.start_y, w, h) == 0)
            return dbg_reply_error(id, "no display surface");
    }
    std::string shown;
    std::filesystem::path path;
    if (!output_file(id, request, "psx_screenshot_hires.png", &shown, &path))
        return;
    const int iw = scale * w, ih = scale * h;
    if (!write_png(id, path, argb_to_rgb(px, size_t(iw) * size_t(ih)), iw, ih))
        return;
    DbgReply(id).str("path", shown.c_str()).unum("width", uint32_t(iw)).unum("height", uint32_t(ih)).num("scale", scale);
}

void handle_wide_shot(int id, const char* request)
{
    sync_gl();
    if (!gr_wide_supported())
        return dbg_reply_error(id, "active backend has no wide compositor");
    // The extra width in unscaled pixels; with none there is no wide picture to compose.
    const int extra = ws_nw_extra();
    if (extra <= 0)
        return dbg_reply_error(id, "native-wide not engaged (extra=0; need a wide game frame)");
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    if (!display_on(d))
        return dbg_reply_error(id, "display disabled");
    int scale = gr_scale();
    if (scale <= 0)
        scale = 1;
    // The extra columns are added before scaling: an extra of 106 on a 320 x 240 display at scale
    // 2 gives 852 x 480. The 640 x 512 cap of the plain screenshots isn't applied here.
    const int w = scale * (extra + d.width), h = scale * d.height;
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    if (gr_render_wide_display(px.data(), w * kArgbBytes, d.start_x, d.start_y, d.height) <= 0)
        return dbg_reply_error(id, "no wide surface for displayed buffer");
    std::string shown;
    std::filesystem::path path;
    if (!output_file(id, request, "psx_wide.png", &shown, &path))
        return;
    if (!write_png(id, path, argb_to_rgb(px, px.size()), w, h))
        return;
    DbgReply(id).str("path", shown.c_str()).num("width", w).num("height", h);
}

void handle_wide_full(int id, const char* request)
{
    sync_gl();
    const int base_x = json_get_int(request, "base_x", 0);
    // The surface size is known only after the call, so the buffer has a fixed capacity that is
    // passed along.
    std::vector<uint32_t> px(kWideFullPixels);
    int w = 0, h = 0;
    // The returned size is checked again before w * h pixels are read from the buffer. The product
    // is taken in 64 bits because two large int values could overflow.
    if (gr_wide_dump_full(px.data(), kWideFullPixels, &w, &h, base_x) <= 0 || w <= 0 || h <= 0 ||
        int64_t(w) * h > kWideFullPixels)
        return dbg_reply_error(id, "no wide surface (SW backend? native-wide engaged?)");
    std::string shown;
    std::filesystem::path path;
    if (!output_file(id, request, "psx_wide_full.png", &shown, &path))
        return;
    if (!write_png(id, path, argb_to_rgb(px, size_t(w) * size_t(h)), w, h))
        return;
    DbgReply(id).str("path", shown.c_str()).num("width", w).num("height", h);
}

void handle_dump_buffer(int id, const char* request)
{
    sync_renderers();
    const int y0 = json_get_int(request, "y", 0);
    std::string shown;
    std::filesystem::path path;
    if (!output_file(id, request, "psx_buffer.png", &shown, &path))
        return;
    // A made-up display area starting at column 0 of row y lets the normal pixel reader decode
    // these rows, whatever the console shows at the moment and even with the display off.
    const GPUDisplayInfo d{0, y0, kDumpW, kDumpH, 0, 0};
    std::vector<uint8_t> rgb(size_t(kDumpW) * kDumpH * kRgb);
    for (int y = 0; y < kDumpH; ++y)
        for (int x = 0; x < kDumpW; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kDumpW + size_t(x)) * kRgb];
            gpu_display_pixel_rgb(&d, x, y, &p[0], &p[1], &p[2]);
        }
    if (!write_png(id, path, rgb, kDumpW, kDumpH))
        return;
    DbgReply(id).str("path", shown.c_str()).num("y", y0);
}

// The display-ring slot of a frame; on refusal the error reply is sent and null returned.
const DbgDisplaySlot* ring_slot(int id, const char* request, int* frame, std::string* shown, std::filesystem::path* path)
{
    *frame = json_get_int(request, "frame", -1);
    if (*frame < 0) {
        dbg_reply_error(id, "missing frame");
        return nullptr;
    }
    // Only tests that a path was given, so a missing one is reported before the state of the ring.
    // output_file reads the name again once the slot is accepted.
    char probe[kPathText];
    if (json_get_str(request, "path", probe, sizeof probe) == nullptr) {
        dbg_reply_error(id, "missing path");
        return nullptr;
    }
    if (!g_dbg_display_pixels) {
        dbg_reply_error(id, "display ring not started");
        return nullptr;
    }
    // Frames that lie a multiple of kDbgDisplayRing apart share a slot, so the stored frame number
    // must be compared. It differs once a later frame has taken the slot.
    const DbgDisplaySlot& slot = g_dbg_display_ring[*frame % kDbgDisplayRing];
    if (!slot.valid || slot.frame != uint64_t(*frame)) {
        dbg_reply_error(id, "frame not in display ring");
        return nullptr;
    }
    if (!output_file(id, request, "", shown, path, true))
        return nullptr;
    return &slot;
}

void handle_display_ring_get(int id, const char* request)
{
    int frame = 0;
    std::string shown;
    std::filesystem::path path;
    const DbgDisplaySlot* slot = ring_slot(id, request, &frame, &shown, &path);
    if (slot == nullptr)
        return;
    // The conversion below reads each pixel as one 16-bit word, which doesn't fit a 24-bit frame.
    if (slot->depth24)
        return dbg_reply_error(id, "frame is 24bpp scanout (unsupported)");
    const uint16_t* pixels = dbg_display_slot_pixels(frame % kDbgDisplayRing);
    std::vector<uint8_t> rgb(size_t(slot->width) * size_t(slot->height) * kRgb);
    for (int y = 0; y < slot->height; ++y)
        for (int x = 0; x < slot->width; ++x) {
            // Rows in the slot are kDbgDisplayMaxW words apart whatever the frame's width, while
            // the output rows are packed.
            const uint16_t p = pixels[size_t(y) * kDbgDisplayMaxW + size_t(x)];
            uint8_t* o = &rgb[(size_t(y) * size_t(slot->width) + size_t(x)) * kRgb];
            // Red is in the low five bits, then green, then blue: 0x03E0 gives 0, 248, 0.
            o[0] = uint8_t((p & kFiveBitMask) * kFiveBitScale);
            o[1] = uint8_t(((p >> 5) & kFiveBitMask) * kFiveBitScale);
            o[2] = uint8_t(((p >> 10) & kFiveBitMask) * kFiveBitScale);
        }
    if (!write_png(id, path, rgb, slot->width, slot->height))
        return;
    DbgReply(id)
        .num("frame", frame)
        .str("path", shown.c_str())
        .unum("width", uint32_t(slot->width))
        .unum("height", uint32_t(slot->height));
}

void handle_display_ring_aux(int id, const char* request)
{
    int frame = 0;
    std::string shown;
    std::filesystem::path path;
    // Only the checks and the path are needed here. The file gets the whole VRAM copy of the slot,
    // so the frame's size and colour depth don't matter.
    if (ring_slot(id, request, &frame, &shown, &path) == nullptr)
        return;
    const uint16_t* vram = dbg_display_slot_vram(frame % kDbgDisplayRing);
    std::vector<uint8_t> bytes(kVramWords * 2);
    // Words are stored low byte first on any host, so the raw file has the same layout everywhere.
    for (size_t i = 0; i < kVramWords; ++i)
        platform::le_put_u16(&bytes[i * 2], vram[i]);
    std::string error;
    if (!platform::write_file_atomic(path, bytes.data(), bytes.size(), &error))
        return dbg_reply_error(id, "cannot open file");
    DbgReply(id).num("frame", frame).str("path", shown.c_str()).unum("vram_words", uint32_t(kVramWords));
}

void handle_present_screenshot(int id, const char* request)
{
    // These are the first two conditions handle_wide_shot tests itself. Once it is chosen there is
    // no way back: if it finds no wide surface, its error is the reply and no plain screenshot is
    // made. The default file name differs between the two paths as well.
    if (gr_wide_supported() && ws_nw_extra() > 0)
        return handle_wide_shot(id, request);
    handle_screenshot_file(id, request);
}

}  // namespace

// "screenshot" picks between the wide and the plain picture, while "wide_shot" and
// "screenshot_file" force one of them. The null pair closes the table.
const DbgCommand kDbgScreenCommands[] = {
    {"screenshot", handle_present_screenshot},
    {"screenshot_file", handle_screenshot_file},
    {"screenshot_hires", handle_screenshot_hires},
    {"display_ring_get", handle_display_ring_get},
    {"display_ring_aux", handle_display_ring_aux},
    {"dump_buffer", handle_dump_buffer},
    {"wide_full", handle_wide_full},
    {"wide_shot", handle_wide_shot},
    {nullptr, nullptr},
};
