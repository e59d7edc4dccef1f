// The card files: the slots' records, set-up of both slots at start-up with one diagnostic line each,
// the reports of cards that cannot be used, loading and writing, the writable-state log and the
// launcher's card summary.
#include "runtime/sio/memcard_files.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "runtime/sio/memcard_files_internal.h"

MemcardSlot g_memcard_slots[2];
std::string g_memcard_state_folder;

namespace {

inline constexpr uint8_t kUsedBlockHigh = 0x50;
inline constexpr uint8_t kBlockStateMask = 0xF0;
// Longer report texts are cut to 511 characters and a closing zero.
inline constexpr size_t kReportChars = 512;

MemcardNoticeFn s_notice_sink = nullptr;

// Looks at the two letters only; the frame's checksum byte is not compared.
bool formatted(const uint8_t* image) { return image[0] == 'M' && image[1] == 'C'; }

// Up to a card's bytes from the file into image; also whether more follow. -1 when it does not open.
long read_card_file(const char* path, uint8_t* image, bool* longer)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return -1;
    // A byte that can still be read after a full card tells a longer file from one of exactly the
    // right size.
    const size_t n = std::fread(image, 1, kMemcardBytes, f);
    *longer = n == kMemcardBytes && std::fgetc(f) != EOF;
    std::fclose(f);
    return long(n);
}

// Block b is described by sector b, so block 3 is looked up at byte 384. Only the high half of
// that byte counts: 0x51 masks to 0x50 and is used, a blank card's 0xA0 is not.
bool used_block(const uint8_t* image, int block)
{
    return (image[size_t(block) * kMemcardSectorBytes] & kBlockStateMask) == kUsedBlockHigh;
}

// An absent or unformatted card counts as 0, because its image may hold any bytes.
int occupied_blocks(const MemcardSlot& s)
{
    if (!s.present || !formatted(s.image))
        return 0;
    int n = 0;
    // Sector 0 is the header, so the blocks start at 1.
    for (int b = 1; b <= kMemcardSaveBlocks; ++b)
        n += used_block(s.image, b);
    return n;
}

// The printed line numbers the slots 1 and 2, while the state log numbers them 0 and 1.
void startup_diag(int slot, size_t bytes, const char* outcome)
{
    const MemcardSlot& s = g_memcard_slots[slot];
    const int occupied = occupied_blocks(s);
    std::printf("corvane: card slot=%d path=\"%s\" bytes=%zu outcome=%s magic=%02X%02X occupied_blocks=%d\n",
                slot + 1, s.path.c_str(), bytes, outcome, s.image[0], s.image[1], occupied);
    std::fflush(stdout);
    memcard_state_log("event=card_startup slot=%d path=\"%s\" bytes=%zu outcome=%s magic=%02X%02X occupied_blocks=%d",
                      slot, s.path.c_str(), bytes, outcome, s.image[0], s.image[1], occupied);
}

// Picks the path (the configured one, else a default name in the folder), then loads that file or
// creates a blank card. A disabled slot, or one with no path to use, keeps the empty path set by
// memcard_init_slots, so memcard_flush has nowhere to write it.
void set_up_slot(int slot, const char* folder, const MemcardSlotConfig& config)
{
    MemcardSlot& s = g_memcard_slots[slot];
    if (!config.enabled) {
        startup_diag(slot, 0, "disabled");
        return;
    }
    if (config.path != nullptr && config.path[0] != '\0')
        s.path = config.path;
    else if (folder != nullptr && folder[0] != '\0')
        s.path = std::string(folder) + "/card" + std::to_string(slot + 1) + ".mcd";
    else
        return;
    const long bytes = memcard_load_file(slot);
    if (bytes >= 0) {
        // The file is left out unless it is a card, so that nothing ever writes over what it holds.
        const bool whole = bytes == long(kMemcardBytes);
        // Set before startup_diag, which counts blocks only for a present card. A file of 8192
        // bytes is rejected for its size, and a full one without "MC" as not a card. One of 131200
        // bytes still gives 131072 here, so it loads, marked read-only by memcard_load_file.
        s.present = whole && formatted(s.image);
        startup_diag(slot, size_t(bytes),
                     s.present ? "loaded_existing" : whole ? "rejected_not_a_card" : "rejected_invalid_size");
        if (!whole)
            memcard_report(slot, "left out: wrong size",
                           "is %ld bytes, not a card of %zu bytes: it is left out and the file is not changed", bytes,
                           kMemcardBytes);
        else if (!s.present)
            memcard_report(slot, "left out: not a card",
                           "has no card header (\"MC\"): it is left out and the file is not changed");
        return;
    }
    // Reached when the file did not open. The blank image is built in memory first, and the card
    // counts as inserted only if it could be written out.
    memcard_format(s.image);
    std::string error;
    s.present = memcard_write_image(slot, &error);
    startup_diag(slot, s.present ? kMemcardBytes : 0, s.present ? "created_blank" : "create_failed");
    if (!s.present)
        memcard_report(slot, "could not be created", "could not be created (%s): the slot has no card this run",
                       error.c_str());
}

}  // namespace

// Callers use this before they index g_memcard_slots, which has just these two entries.
bool memcard_slot_valid(int slot) { return slot == 0 || slot == 1; }

// Writes whatever the image holds, without looking at dirty or read_only; memcard_flush tests
// those before it gets here.
bool memcard_write_image(int slot, std::string* error)
{
    const MemcardSlot& s = g_memcard_slots[slot];
    return platform::write_file_atomic(s.path, s.image, kMemcardBytes, error);
}

// Reads straight over the slot's image, so after a short file the bytes past its end are still the
// old ones. The caller decides from the count whether the card is present.
long memcard_load_file(int slot)
{
    MemcardSlot& s = g_memcard_slots[slot];
    bool longer = false;
    const long bytes = read_card_file(s.path.c_str(), s.image, &longer);
    // Set on every load, so a slot moved to a file of normal size becomes writable again.
    s.read_only = longer;
    if (longer)
        memcard_report(slot, "is read-only: too big",
                       "is longer than %zu bytes: the card is its first %zu bytes, and the file is not written back so "
                       "that nothing after them is lost",
                       kMemcardBytes, kMemcardBytes);
    return bytes;
}

void memcard_set_notice_sink(MemcardNoticeFn fn) { s_notice_sink = fn; }

// Builds two texts: the detail for the log with the path, and a short one for the player, such as
// "Memory card 1 could not be saved" for slot 0.
void memcard_report(int slot, const char* screen, const char* detail_fmt, ...)
{
    char detail[kReportChars];
    va_list args;
    va_start(args, detail_fmt);
    std::vsnprintf(detail, sizeof detail, detail_fmt, args);
    va_end(args);
    platform::log_warning("card slot=%d path=\"%s\" %s", slot + 1, g_memcard_slots[slot].path.c_str(), detail);
    if (s_notice_sink == nullptr)
        return;
    char text[kReportChars];
    std::snprintf(text, sizeof text, "Memory card %d %s", slot + 1, screen);
    // The text lives on this function's stack, so a sink that keeps it must copy it.
    s_notice_sink(text);
}

void memcard_make_folder(const std::string& folder)
{
    std::string path = folder;
    // "saves//" becomes "saves", while a lone "/" stays as it is.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    std::error_code ignored;
    // An error is not reported here; a folder that could not be made shows up when a card is
    // written into it.
    std::filesystem::create_directories(path, ignored);
}

// Opens, appends and closes for each line, so no file handle is held between calls and a line is
// handed to the system before the return.
void memcard_state_log(const char* fmt, ...)
{
    const std::string& folder = g_memcard_state_folder;
    if (folder.empty())
        return;
    const bool separated = folder.back() == '/' || folder.back() == '\\';
    const std::string path = folder + (separated ? "" : "/") + kMemcardStateLogName;
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr)
        return;
    std::fprintf(f, "epoch=%lld ", static_cast<long long>(std::time(nullptr)));
    va_list args;
    va_start(args, fmt);
    std::vfprintf(f, fmt, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

// Can be called again: all marks and paths are cleared first. The image bytes are not, but with
// present at 0 the sector calls refuse them until a card is loaded or formatted.
void memcard_init_slots(const char* folder, const MemcardSlotConfig slots[2])
{
    for (MemcardSlot& s : g_memcard_slots) {
        s.path.clear();
        s.present = 0;
        s.dirty = 0;
        s.read_only = 0;
        s.write_warned = 0;
    }
    // Must be set before the slots, because their start-up lines go to the log in this folder.
    g_memcard_state_folder = folder != nullptr ? folder : "";
    if (!g_memcard_state_folder.empty())
        memcard_make_folder(g_memcard_state_folder);
    for (int slot = 0; slot < 2; ++slot)
        set_up_slot(slot, folder, slots[slot]);
}

void memcard_init(const char* folder)
{
    // Both slots are enabled without a path, which gives card1.mcd and card2.mcd in the folder.
    const MemcardSlotConfig both[2] = {{1, nullptr}, {1, nullptr}};
    memcard_init_slots(folder, both);
}

// Reads a file without touching the slots. A missing file is not an error: the answer is 0 with
// exists at 0, and -1 comes back only for a null summary.
int memcard_summary_path(const char* path, MemcardSummary* summary)
{
    if (summary == nullptr)
        return -1;
    *summary = {};
    summary->total_blocks = kMemcardSaveBlocks;
    if (path == nullptr || path[0] == '\0')
        return 0;
    std::vector<uint8_t> image(kMemcardBytes);
    bool longer = false;
    const long bytes = read_card_file(path, image.data(), &longer);
    if (bytes < 0)
        return 0;
    summary->exists = 1;
    summary->bytes_read = uint64_t(bytes);
    // A file longer than a card passes too, with bytes_read at 131072, since reading stops there.
    if (bytes == long(kMemcardBytes) && image[0] == 'M' && image[1] == 'C') {
        summary->valid = 1;
        for (int b = 1; b <= kMemcardSaveBlocks; ++b) {
            // Block 1 goes to used[0] and block 15 to used[14].
            summary->used[b - 1] = used_block(image.data(), b);
            summary->used_blocks += summary->used[b - 1];
        }
    }
    struct stat st {};
    // If this fails, mtime keeps the 0 it was given above.
    if (::stat(path, &st) == 0)
        summary->mtime = uint64_t(st.st_mtime);
    return 0;
}
