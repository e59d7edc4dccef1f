// The card images in memory: sector access, write-through, rebinding to other files, raw export and
// import.
#include "runtime/sio/memcard.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "runtime/sio/memcard_files_internal.h"

namespace {

// The slot check must come first, as it guards the array index in the two tests after it.
bool sector_access(int slot, uint32_t sector)
{
    return memcard_slot_valid(slot) && g_memcard_slots[slot].present && sector < kMemcardSectors;
}

// Writes the slot's image to its file, with a failure reported once (standard error, the screen and
// the log).
bool memcard_write_file(int slot)
{
    MemcardSlot& s = g_memcard_slots[slot];
    std::string error;
    if (memcard_write_image(slot, &error)) {
        s.write_warned = 0;
        return true;
    }
    // Only the first failure in a row is reported, so a full disk does not bring a message at
    // every save. A good write clears the mark, and the next failure is reported again.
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

}  // namespace

int memcard_format_file(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return -1;
    std::vector<uint8_t> blank(kMemcardBytes);
    memcard_format(blank.data());
    return platform::write_file_atomic(path, blank.data(), kMemcardBytes, nullptr) ? 0 : -1;
}

// An invalid slot answers 0, the same as an empty one.
int memcard_is_present(int slot) { return memcard_slot_valid(slot) ? g_memcard_slots[slot].present : 0; }

int memcard_is_read_only(int slot) { return memcard_slot_valid(slot) ? g_memcard_slots[slot].read_only : 0; }

int memcard_read_sector(int slot, uint32_t sector, uint8_t out[kMemcardSectorBytes])
{
    if (!sector_access(slot, sector))
        return -1;
    std::memcpy(out, memcard_frame(g_memcard_slots[slot].image, sector), kMemcardSectorBytes);
    return 0;
}

int memcard_write_sector(int slot, uint32_t sector, const uint8_t in[kMemcardSectorBytes])
{
    if (!sector_access(slot, sector))
        return -1;
    std::memcpy(memcard_frame(g_memcard_slots[slot].image, sector), in, kMemcardSectorBytes);
    // This changes memory only. The file follows when memcard_flush next runs for the slot, which
    // skips slots that are not marked dirty.
    g_memcard_slots[slot].dirty = 1;
    return 0;
}

void memcard_flush(int slot)
{
    if (!memcard_slot_valid(slot))
        return;
    MemcardSlot& s = g_memcard_slots[slot];
    // A read-only slot keeps its dirty mark here, since its changes live in memory alone.
    if (!s.dirty || s.path.empty() || s.read_only)
        return;
    // After a failed write the image stays dirty, so the next flush tries again without a new
    // sector write.
    if (memcard_write_file(slot))
        s.dirty = 0;
}

void memcard_flush_all()
{
    memcard_flush(0);
    memcard_flush(1);
}

// Moves the slots to default names in the folder and writes them there: slot 0 with folder "saves"
// becomes "saves/card1.mcd". A slot with neither a card nor a path is skipped. The answer is 0
// even when a write fails; the failure is reported and the slot stays dirty.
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
        // The new file does not hold the image yet, and memcard_flush would pass over a clean
        // slot.
        s.dirty = 1;
        memcard_flush(slot);
    }
    return 0;
}

// Changes paths only; images and marks stay until memcard_reload_bound reads the new files. A null
// or empty path leaves that slot's path as it was.
int memcard_rebind_paths(const char* path0, const char* path1)
{
    const char* paths[2] = {path0, path1};
    for (int slot = 0; slot < 2; ++slot)
        if (paths[slot] != nullptr && paths[slot][0] != '\0')
            g_memcard_slots[slot].path = paths[slot];
    return 0;
}

// Replaces the images with what the files hold, so changes not yet flushed are lost. A full 131072
// bytes makes the card present; fewer bytes, no path or a file that does not open leave the slot
// empty.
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

// Copies from memory, so changes still waiting for a flush are included. The buffer must hold
// kMemcardBytes.
int memcard_export_raw(int slot, uint8_t* out)
{
    if (!memcard_slot_valid(slot) || out == nullptr || !g_memcard_slots[slot].present)
        return -1;
    std::memcpy(out, g_memcard_slots[slot].image, kMemcardBytes);
    return 0;
}

// Needs a path but no inserted card: the import itself makes the card present. The answer is 0
// even if the file could not be written, and the slot then stays dirty.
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

// The path handed out points into the slot's own string, so it holds only until that path changes.
// An empty slot is answered too.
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
    // The offset was checked above, so the subtraction cannot wrap. Offset 131000 with length 200
    // gives 131072 - 131000 = 72 bytes.
    const size_t n = std::min(length, kMemcardBytes - offset);
    std::memcpy(out, g_memcard_slots[slot].image + offset, n);
    return n;
}
