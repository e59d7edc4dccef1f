// Slot thumbnails: "PSTH", 128 and 96, then 128 x 96 ARGB pixels taken from the display; and the
// slot's pair of files, the state and its thumbnail, replaced together, or a peer's state put in
// place of both.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "runtime/gpu/gpu.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/savestate_folder.h"
#include "runtime/savestate/savestate_store.h"

namespace {

// Builds a small picture of the display for each local save, reads it back, and replaces a slot's
// files in a fixed order. A local save stages the state and the picture as temporaries, then
// commits the state and after it the picture. A peer's state comes without a picture: it is
// checked against this BIOS and game, the old picture is removed, and only then is the state
// written, with the picture put back if that fails. A staged temporary is either committed or
// abandoned before the save returns.
constexpr int kDefaultDisplayWidth = 320;
constexpr int kDefaultDisplayHeight = 240;
constexpr uint32_t kOpaque = 0xFF000000;
// A header of 12 bytes and 12288 pixels of 4 bytes make 49164 bytes; the reader accepts no smaller
// file.
constexpr size_t kThumbFileBytes = kThumbHeaderBytes + kThumbPixels * 4;

// The thumbnail file of the current display.
std::vector<uint8_t> thumb_file_of_display()
{
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    const int width = d.width > 0 ? d.width : kDefaultDisplayWidth;
    const int height = d.height > 0 ? d.height : kDefaultDisplayHeight;
    std::vector<uint8_t> file(kThumbFileBytes);
    platform::le_put_u32(file.data(), kThumbMagic);
    platform::le_put_u32(file.data() + 4, kThumbWidth);
    platform::le_put_u32(file.data() + 8, kThumbHeight);
    uint8_t* out = file.data() + kThumbHeaderBytes;
    for (int r = 0; r < kThumbHeight; r++)
        for (int c = 0; c < kThumbWidth; c++) {
            // Picks one source pixel per thumbnail pixel, rounding down: at 320 x 240, column 127
            // reads 127 * 320 / 128 = 317 and row 95 reads 237, so both stay inside the display. A
            // disabled display gives plain black, and alpha is full either way.
            const uint32_t argb = d.disabled ? kOpaque : gpu_display_pixel_argb(&d, c * width / kThumbWidth, r * height / kThumbHeight) | kOpaque;
            platform::le_put_u32(out, argb);
            out += 4;
        }
    return file;
}

bool write_all(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure, since retrying without progress could loop for ever.
        if (n <= 0)
            return false;
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The bytes in a temporary beside `path`, not yet in its place; false (nothing left behind) when
// that fails.
bool stage(platform::AtomicFileStream* stream, const char* path, const uint8_t* data, size_t size)
{
    if (!platform::atomic_stream_begin(stream, path))
        return false;
    if (write_all(stream->fd, data, size))
        return true;
    platform::atomic_stream_abandon(stream);
    return false;
}

}  // namespace

bool savestate_write_slot_pair(int slot, const uint8_t* state, size_t size)
{
    char state_path[kSavestatePathChars + 64], thumb_path[kSavestatePathChars + 64];
    if (!savestate_slot_path(slot, state_path, sizeof state_path) || !savestate_thumb_path(slot, thumb_path, sizeof thumb_path))
        return false;
    const std::vector<uint8_t> thumb = thumb_file_of_display();
    platform::AtomicFileStream state_file, thumb_file;
    if (!stage(&state_file, state_path, state, size)) {
        std::fprintf(stderr, "savestate: slot %d keeps its state: %s cannot be written: %s\n", slot, state_path, std::strerror(errno));
        return false;
    }
    if (!stage(&thumb_file, thumb_path, thumb.data(), thumb.size())) {
        std::fprintf(stderr, "savestate: slot %d keeps its state: %s cannot be written: %s\n", slot, thumb_path, std::strerror(errno));
        // The state's temporary is already complete at this point and must be abandoned too, or it
        // would stay behind beside the slot file.
        platform::atomic_stream_abandon(&state_file);
        return false;
    }
    // The state goes first, because a failure here can still abandon both temporaries and keep the
    // old pair.
    if (!platform::atomic_stream_commit(&state_file)) {
        std::fprintf(stderr, "savestate: slot %d keeps its state: %s cannot be put in place: %s\n", slot, state_path,
                     std::strerror(errno));
        platform::atomic_stream_abandon(&state_file);
        platform::atomic_stream_abandon(&thumb_file);
        return false;
    }
    if (!platform::atomic_stream_commit(&thumb_file)) {
        std::fprintf(stderr, "savestate: slot %d saved; its thumbnail %s cannot be put in place: %s\n", slot, thumb_path,
                     std::strerror(errno));
        // The new state is already in place, so the lost picture does not turn the save into a
        // failure.
        platform::atomic_stream_abandon(&thumb_file);
    }
    return true;
}

namespace {

// The first bytes of a thumbnail file, up to a whole thumbnail's size; false when it does not open.
bool read_thumb_file(const char* path, std::vector<uint8_t>* file)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    file->resize(kThumbFileBytes);
    // Shrinks the buffer to the bytes read, so a short file shows by its size; bytes past 49164
    // are not looked at.
    file->resize(std::fread(file->data(), 1, file->size(), f));
    std::fclose(f);
    return true;
}

}  // namespace

int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height)
{
    char path[kSavestatePathChars + 64];
    if (pixels == nullptr || width != kThumbWidth || height != kThumbHeight || !savestate_thumb_path(slot, path, sizeof path))
        return 0;
    std::vector<uint8_t> file;
    // The size is tested first, so the header fields are read only from a whole thumbnail.
    if (!read_thumb_file(path, &file) || file.size() != kThumbFileBytes || platform::le_get_u32(file.data()) != kThumbMagic ||
        platform::le_get_u32(file.data() + 4) != uint32_t(kThumbWidth) || platform::le_get_u32(file.data() + 8) != uint32_t(kThumbHeight))
        return 0;
    for (size_t i = 0; i < kThumbPixels; i++)
        pixels[i] = platform::le_get_u32(file.data() + kThumbHeaderBytes + 4 * i);
    return 1;
}

bool savestate_replace_slot_state(int slot, const std::function<bool()>& write_state)
{
    char path[kSavestatePathChars + 64];
    if (!savestate_thumb_path(slot, path, sizeof path))
        return write_state();
    std::vector<uint8_t> old;
    // Kept in memory because the file is gone by the time the write can fail.
    const bool had_thumb = read_thumb_file(path, &old);
    std::string error;
    if (!platform::remove_file_durably(path, &error)) {
        std::fprintf(stderr, "savestate: slot %d keeps its state: %s\n", slot, error.c_str());
        return false;
    }
    if (write_state())
        return true;
    if (had_thumb && !platform::write_file_atomic(path, old.data(), old.size(), &error))
        std::fprintf(stderr, "savestate: slot %d thumbnail not restored: %s\n", slot, error.c_str());
    return false;
}

int savestate_write_slot(int slot, const uint8_t* data, size_t length)
{
    if (data == nullptr || length == 0)
        return 0;
    if (!savestate_configured() || slot < 0 || slot >= kSavestateSlotCount) {
        std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
                     savestate_dir(), savestate_configured());
        return 0;
    }
    // A peer's container must belong to this BIOS and game and stay in bounds before it replaces a slot.
    uint32_t bios_checksum = 0, entry_pc = 0;
    savestate_get_integrity(&bios_checksum, &entry_pc);
    char reason[256];
    // Checked before anything on disk changes, so a refused container leaves both state and
    // picture alone.
    if (!boot_state_check_buffer(data, length, bios_checksum, entry_pc, reason, sizeof reason)) {
        std::fprintf(stderr, "savestate: write_slot=%d refused: %s\n", slot, reason);
        return 0;
    }
    char path[kSavestatePathChars + 64];
    // Cannot fail here: the store is configured, the slot is in range and the buffer has room for
    // the longest name.
    savestate_slot_path(slot, path, sizeof path);
    savestate_make_folder(savestate_dir());
    // The old thumbnail shows a state of this machine, not the peer's: the slot has none until saved here.
    return savestate_replace_slot_state(slot, [&] {
               std::string error;
               if (platform::write_file_atomic(path, data, length, &error))
                   return true;
               std::fprintf(stderr, "savestate: write_slot('%s') failed: %s\n", path, error.c_str());
               return false;
           })
               ? 1
               : 0;
}
