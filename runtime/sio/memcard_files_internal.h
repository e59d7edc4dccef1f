// The card slots' records and the helpers of the card files (memcard_files.cpp), which the card
// image code (memcard.cpp) shares.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/sio/memcard_layout.h"

struct MemcardSlot {
    uint8_t image[kMemcardBytes];
    std::string path;       // the file that mirrors the image; empty: none
    int32_t present;        // a card is inserted
    int32_t dirty;          // the image has changes not yet in the file
    int32_t read_only;      // the file is longer than a card: never written back
    int32_t write_warned;   // a failed write was reported; cleared by the next good one
};
extern MemcardSlot g_memcard_slots[2];
// The writable-state folder given to memcard_init_slots (empty: none, no log lines).
extern std::string g_memcard_state_folder;

bool memcard_slot_valid(int slot);
// Writes the slot's image to its path; false with the reason.
bool memcard_write_image(int slot, std::string* error);
// Reports a card that cannot be used as expected: "card slot=N path=... <detail>" on standard error
// and "Memory card N <screen>" to the notice sink.
void memcard_report(int slot, const char* screen, const char* detail_fmt, ...) __attribute__((format(printf, 3, 4)));
// Reads up to a card from the slot's path into its image; the bytes read, -1 when it does not open.
// Sets read_only when the file is longer than a card.
long memcard_load_file(int slot);
// Appends one line to writable-state.log in the writable-state folder (skipped when it cannot).
void memcard_state_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void memcard_make_folder(const std::string& folder);
