// The card images in memory: the blank layout, sector access, write-through, rebinding to other
// files, raw export and import.
#include "runtime/sio/memcard.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "runtime/sio/memcard_internal.h"

MemcardSlot g_memcard_slots[2];
std::string g_memcard_state_folder;

namespace {

inline constexpr uint32_t kDirectoryFrames = 15;
inline constexpr uint32_t kReplacementFrames = 20;
inline constexpr uint32_t kFirstReplacementFrame = 16;
inline constexpr uint32_t kFirstZeroFrame = 36;
inline constexpr uint32_t kHeaderCopyFrame = 63;
inline constexpr uint32_t kDirectoryBlockBytes = 64 * kMemcardSectorBytes;
inline constexpr uint8_t kFreeBlock = 0xA0;
inline constexpr uint32_t kChecksumByte = kMemcardSectorBytes - 1;
inline constexpr uint32_t kNextBlockOffset = 8;
inline constexpr uint32_t kReplacementSectorBytes = 4;

// Byte 127 of a directory frame: the XOR of bytes 0-126.
void seal_frame(uint8_t* frame)
{
    uint8_t x = 0;
    for (uint32_t i = 0; i < kChecksumByte; ++i)
        x ^= frame[i];
    frame[kChecksumByte] = x;
}

uint8_t* frame_at(uint8_t* image, uint32_t frame) { return image + size_t(frame) * kMemcardSectorBytes; }

bool sector_access(int slot, uint32_t sector)
{
    return memcard_slot_valid(slot) && g_memcard_slots[slot].present && sector < kMemcardSectors;
}

}  // namespace

bool memcard_slot_valid(int slot) { return slot == 0 || slot == 1; }

int memcard_format(uint8_t* image)
{
    std::memset(image, 0xFF, kMemcardBytes);
    std::memset(image, 0x00, kDirectoryBlockBytes);
    uint8_t* header = frame_at(image, 0);
    header[0] = 'M';
    header[1] = 'C';
    seal_frame(header);
    for (uint32_t f = 1; f <= kDirectoryFrames; ++f) {
        uint8_t* frame = frame_at(image, f);
        frame[0] = kFreeBlock;
        frame[kNextBlockOffset] = 0xFF;
        frame[kNextBlockOffset + 1] = 0xFF;
        seal_frame(frame);
    }
    for (uint32_t f = kFirstReplacementFrame; f < kFirstReplacementFrame + kReplacementFrames; ++f) {
        uint8_t* frame = frame_at(image, f);
        std::memset(frame, 0xFF, kReplacementSectorBytes);
        frame[kNextBlockOffset] = 0xFF;
        frame[kNextBlockOffset + 1] = 0xFF;
        seal_frame(frame);
    }
    static_assert(kFirstReplacementFrame + kReplacementFrames == kFirstZeroFrame);
    std::memcpy(frame_at(image, kHeaderCopyFrame), header, kMemcardSectorBytes);
    return 0;
}

int memcard_format_file(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return -1;
    std::vector<uint8_t> blank(kMemcardBytes);
    memcard_format(blank.data());
    return platform::write_file_atomic(path, blank.data(), kMemcardBytes, nullptr) ? 0 : -1;
}

int memcard_is_present(int slot) { return memcard_slot_valid(slot) ? g_memcard_slots[slot].present : 0; }

int memcard_is_read_only(int slot) { return memcard_slot_valid(slot) ? g_memcard_slots[slot].read_only : 0; }

int memcard_read_sector(int slot, uint32_t sector, uint8_t out[kMemcardSectorBytes])
{
    if (!sector_access(slot, sector))
        return -1;
    std::memcpy(out, frame_at(g_memcard_slots[slot].image, sector), kMemcardSectorBytes);
    return 0;
}

int memcard_write_sector(int slot, uint32_t sector, const uint8_t in[kMemcardSectorBytes])
{
    if (!sector_access(slot, sector))
        return -1;
    std::memcpy(frame_at(g_memcard_slots[slot].image, sector), in, kMemcardSectorBytes);
    g_memcard_slots[slot].dirty = 1;
    return 0;
}

bool memcard_write_image(int slot, std::string* error)
{
    const MemcardSlot& s = g_memcard_slots[slot];
    return platform::write_file_atomic(s.path, s.image, kMemcardBytes, error);
}

bool memcard_write_file(int slot)
{
    MemcardSlot& s = g_memcard_slots[slot];
    std::string error;
    if (memcard_write_image(slot, &error)) {
        s.write_warned = 0;
        return true;
    }
    if (!s.write_warned) {
        s.write_warned = 1;
        memcard_report(slot, "could not be saved",
                       "could not be written (%s); the card stays in memory and is written again at the next save",
                       error.c_str());
        memcard_state_log("event=card_write_failed slot=%d path=\"%s\" error=\"%s\"", slot, s.path.c_str(),
                          error.c_str());
    }
    return false;
}

void memcard_flush(int slot)
{
    if (!memcard_slot_valid(slot))
        return;
    MemcardSlot& s = g_memcard_slots[slot];
    if (!s.dirty || s.path.empty() || s.read_only)
        return;
    if (memcard_write_file(slot))
        s.dirty = 0;
}

void memcard_flush_all()
{
    memcard_flush(0);
    memcard_flush(1);
}

int memcard_rebind_dir(const char* folder)
{
    if (folder == nullptr || folder[0] == '\0')
        return -1;
    memcard_make_folder(folder);
    for (int slot = 0; slot < 2; ++slot) {
        MemcardSlot& s = g_memcard_slots[slot];
        if (!s.present && s.path.empty())
            continue;
        s.path = std::string(folder) + "/card" + std::to_string(slot + 1) + ".mcd";
        s.read_only = 0;  // a file of its own, written whole
        s.dirty = 1;
        memcard_flush(slot);
    }
    return 0;
}

int memcard_rebind_paths(const char* path0, const char* path1)
{
    const char* paths[2] = {path0, path1};
    for (int slot = 0; slot < 2; ++slot)
        if (paths[slot] != nullptr && paths[slot][0] != '\0')
            g_memcard_slots[slot].path = paths[slot];
    return 0;
}

int memcard_reload_bound()
{
    for (int slot = 0; slot < 2; ++slot) {
        MemcardSlot& s = g_memcard_slots[slot];
        const long bytes = s.path.empty() ? -1 : memcard_load_file(slot);
        s.present = bytes == long(kMemcardBytes);
        s.dirty = 0;
    }
    return 0;
}

int memcard_export_raw(int slot, uint8_t* out)
{
    if (!memcard_slot_valid(slot) || out == nullptr || !g_memcard_slots[slot].present)
        return -1;
    std::memcpy(out, g_memcard_slots[slot].image, kMemcardBytes);
    return 0;
}

int memcard_import_raw(int slot, const uint8_t* in)
{
    if (!memcard_slot_valid(slot) || in == nullptr || g_memcard_slots[slot].path.empty())
        return -1;
    MemcardSlot& s = g_memcard_slots[slot];
    std::memcpy(s.image, in, kMemcardBytes);
    s.present = 1;
    s.dirty = 1;
    memcard_flush(slot);
    return 0;
}

int memcard_debug_info(int slot, const char** path, uint8_t magic[2], int* present, int* dirty)
{
    if (!memcard_slot_valid(slot))
        return -1;
    const MemcardSlot& s = g_memcard_slots[slot];
    if (path != nullptr)
        *path = s.path.c_str();
    if (magic != nullptr) {
        magic[0] = s.image[0];
        magic[1] = s.image[1];
    }
    if (present != nullptr)
        *present = s.present;
    if (dirty != nullptr)
        *dirty = s.dirty;
    return 0;
}

size_t memcard_debug_read_buffer(int slot, size_t offset, size_t length, uint8_t* out)
{
    if (!memcard_slot_valid(slot) || !g_memcard_slots[slot].present || out == nullptr || length == 0 ||
        offset >= kMemcardBytes)
        return 0;
    const size_t n = std::min(length, kMemcardBytes - offset);
    std::memcpy(out, g_memcard_slots[slot].image + offset, n);
    return n;
}
