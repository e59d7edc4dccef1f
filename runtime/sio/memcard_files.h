// The card files: set-up of both slots at start-up, the reports of cards that cannot be used, and the
// card summary of a file that is not in a slot.
#pragma once

#include <cstdint>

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

// A card that cannot be used as the player expects (left out for its size or content, not created,
// not saved, read-only) is reported on standard error with its path, and handed to this sink as a
// short text for the screen (null: standard error only). Main thread.
using MemcardNoticeFn = void (*)(const char* text);
void memcard_set_notice_sink(MemcardNoticeFn fn);

// Sets up both slots. A card file that is not a card (another size, or no "MC" header) is left out
// and never written; a missing one is created blank.
void memcard_init_slots(const char* folder, const MemcardSlotConfig slots[2]);
void memcard_init(const char* folder);

int memcard_summary_path(const char* path, MemcardSummary* summary);
