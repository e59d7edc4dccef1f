// Memory-card images: two slots, each a 128 KiB card (1024 sectors of 128 bytes) held in memory and
// mirrored to a file. Every write reaches the file at once, through a temporary file in the same
// folder that is flushed and renamed over the card, so an interrupted write leaves the old card or
// the new one, never a broken one. This header offers the whole module: the card layout and the card
// files (set-up, reports, summaries) below the images in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/sio/memcard_files.h"
#include "runtime/sio/memcard_layout.h"

int memcard_format_file(const char* path);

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

// A card file longer than a card is used by its first 128 KiB and never written back, so its other
// bytes stay; 1 while the slot's file is such a file.
int memcard_is_read_only(int slot);
