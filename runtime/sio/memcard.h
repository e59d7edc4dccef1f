// Memory-card images: two slots, each a 128 KiB card (1024 sectors of 128 bytes) held in memory and
// mirrored to a file. Every write reaches the file at once, through a temporary file in the same
// folder that is flushed and renamed over the card, so an interrupted write leaves the old card or
// the new one, never a broken one.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kMemcardBytes = 131072;
inline constexpr uint32_t kMemcardSectorBytes = 128;
inline constexpr uint32_t kMemcardSectors = 1024;
inline constexpr int kMemcardSaveBlocks = 15;
inline constexpr const char* kMemcardStateLogName = "writable-state.log";

// The slot entries given to memcard_init_slots: enabled, and a path (null or empty: the default name).
struct MemcardSlotConfig {
    int32_t enabled;
    const char* path;
};

// The card summary the shell turns into the launcher's memory-card check result.
struct MemcardSummary {
    int32_t exists;
    int32_t valid;
    int32_t used_blocks;
    uint32_t total_blocks;
    uint8_t used[16];  // the first 15 used
    uint64_t mtime;    // seconds
    uint64_t bytes_read;
};

int memcard_format(uint8_t* image);
int memcard_format_file(const char* path);

// A card that cannot be used as the player expects (left out for its size or content, not created,
// not saved, read-only) is reported on standard error with its path, and handed to this sink as a
// short text for the screen (null: standard error only). Main thread.
using MemcardNoticeFn = void (*)(const char* text);
void memcard_set_notice_sink(MemcardNoticeFn fn);

// Sets up both slots. A card file that is not a card (another size, or no "MC" header) is left out
// and never written; a missing one is created blank.
void memcard_init_slots(const char* folder, const MemcardSlotConfig slots[2]);
void memcard_init(const char* folder);

int memcard_is_present(int slot);
int memcard_read_sector(int slot, uint32_t sector, uint8_t out[kMemcardSectorBytes]);
int memcard_write_sector(int slot, uint32_t sector, const uint8_t in[kMemcardSectorBytes]);
void memcard_flush(int slot);
void memcard_flush_all();

int memcard_rebind_dir(const char* folder);
int memcard_rebind_paths(const char* path0, const char* path1);
int memcard_reload_bound();
int memcard_export_raw(int slot, uint8_t* out);
int memcard_import_raw(int slot, const uint8_t* in);

int memcard_debug_info(int slot, const char** path, uint8_t magic[2], int* present, int* dirty);
size_t memcard_debug_read_buffer(int slot, size_t offset, size_t length, uint8_t* out);
int memcard_summary_path(const char* path, MemcardSummary* summary);

// A card file longer than a card is used by its first 128 KiB and never written back, so its other
// bytes stay; 1 while the slot's file is such a file.
int memcard_is_read_only(int slot);
