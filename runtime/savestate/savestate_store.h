// The savestate slot store: twelve slot files per BIOS and game with a thumbnail beside each, and
// the folder they live in (savestate_folder.h). The store moves older files into their BIOS's folder
// once (savestate_migrate.h) and names the root the diagnostic log "writable-state.log" is written
// in (savestate_diag.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "runtime/savestate/savestate_folder.h"

inline constexpr int kSavestateSlotCount = 12;
inline constexpr int kSavestateTokenChars = 31;
// Slot files larger than this are not handed to other peers.
inline constexpr size_t kSavestateSlotReadMax = 8u << 20;

inline constexpr uint32_t kThumbMagic = 0x48545350;  // "PSTH"
inline constexpr int kThumbWidth = 128;
inline constexpr int kThumbHeight = 96;
inline constexpr size_t kThumbHeaderBytes = 12;
inline constexpr size_t kThumbPixels = size_t(kThumbWidth) * kThumbHeight;

void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum);
int savestate_configured();
const char* savestate_dir();
const char* savestate_root_dir();
const char* savestate_bios_token();
uint32_t savestate_openbios_wordsum();
void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc);

int savestate_slot_path(int slot, char* buffer, size_t size);
int savestate_thumb_path(int slot, char* buffer, size_t size);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, int64_t* out_time);

// Replaces the slot's state and its thumbnail, taken from the current display, as a pair: both are
// written whole to temporary files first, then the state is put in place and then the thumbnail,
// so the old pair stays whole until the new one is (a kill between the two renames leaves the new
// state beside the old picture). False, with the old pair as it was, when either cannot be written
// or the state cannot be put in place; a thumbnail that cannot be put in place after the state was
// is told on standard error and the save stands.
bool savestate_write_slot_pair(int slot, const uint8_t* state, size_t size);
// Replaces the slot's state file through write_state (true on success) for a state that comes
// without a thumbnail (a peer's). The old thumbnail shows another state, so it is removed first: a
// kill at any moment leaves a state without a thumbnail, never one beside another state's picture.
// When the state is not written, the old thumbnail is put back. False, with nothing changed, when
// the old thumbnail cannot be removed.
bool savestate_replace_slot_state(int slot, const std::function<bool()>& write_state);
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height);

// The whole slot file (1 byte to 8 MiB) in a new malloc'd block the caller frees.
int savestate_read_slot(int slot, uint8_t** data, size_t* size);
int savestate_slot_compatible(int slot, char* reason, size_t reason_size);
// Writes a container received from a peer as the slot file, after checking it against this
// machine's BIOS and game and the container's size bound; a refused or failed write keeps the old file.
int savestate_write_slot(int slot, const uint8_t* data, size_t length);

// Forgets the configuration (tests).
void savestate_store_reset();
