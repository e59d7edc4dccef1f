// The slot store's configuration, file names and slot-file operations.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/savestate_diag.h"
#include "runtime/savestate/savestate_folder.h"
#include "runtime/savestate/savestate_migrate.h"
#include "runtime/savestate/savestate_status.h"
#include "runtime/savestate/savestate_store.h"

namespace {

// Keeps the slot store's settings in one object and derives from them each slot's file names,
// which the existence, time, read and compatibility calls use. Configuring comes first: until then
// path building fails, and with it those calls. The settings also decide the folder: none, the
// root itself, or a folder per BIOS token under the root, in that last case after older files are
// migrated. A read hands its malloc'd block to the caller; the compatibility check frees the one
// it reads.
struct Store {
    bool configured = false;
    char root[kSavestatePathChars + 1] = "";
    char token[kSavestateTokenChars + 1] = "";
    char dir[kSavestatePathChars + 1] = "";
    uint32_t bios_checksum = 0;
    uint32_t entry_pc = 0;
    uint32_t openbios_wordsum = 0;
};

Store s_store;

int file_path(int slot, const char* suffix, char* buffer, size_t size)
{
    if (!s_store.configured || buffer == nullptr || size == 0 || slot < 0 || slot >= kSavestateSlotCount)
        return 0;
    // For folder "saves", entry 0x80010000, slot 3 and suffix "pst" this gives
    // "saves/state_80010000_slot03.pst". An empty folder gives no slash, so the name is relative
    // to the working directory.
    const int n = std::snprintf(buffer, size, "%s%sstate_%08X_slot%02d.%s", s_store.dir, s_store.dir[0] != '\0' ? "/" : "",
                                s_store.entry_pc, slot, suffix);
    // snprintf returns the length it wanted to write, so a value of size or more means a cut name,
    // which is refused.
    return n > 0 && size_t(n) < size ? 1 : 0;
}

bool slot_stat(int slot, struct stat* st)
{
    // The 64 spare characters cover the longest name part, 28 with its slash and the "thumb"
    // suffix, and the closing null.
    char path[kSavestatePathChars + 64];
    return savestate_slot_path(slot, path, sizeof path) && ::stat(path, st) == 0 && S_ISREG(st->st_mode) && st->st_size > 0;
}

}  // namespace

void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum)
{
    s_store.configured = true;
    s_store.bios_checksum = bios_checksum;
    s_store.entry_pc = entry_pc;
    if (root == nullptr || root[0] == '\0') {
        s_store.dir[0] = '\0';
        return;
    }
    // Without a token the root itself holds the slots and no migration takes place.
    if (bios_token == nullptr || bios_token[0] == '\0') {
        std::snprintf(s_store.dir, sizeof s_store.dir, "%s", root);
        savestate_make_folder(s_store.dir);
        return;
    }
    savestate_trim_folder(s_store.root, sizeof s_store.root, root);
    savestate_diag_set_root(s_store.root);
    std::snprintf(s_store.token, sizeof s_store.token, "%s", bios_token);
    s_store.openbios_wordsum = openbios_wordsum;
    savestate_migrate_legacy(s_store.root, s_store.openbios_wordsum);
    char joined[2 * kSavestatePathChars];
    const int n = std::snprintf(joined, sizeof joined, "%s/%s", s_store.root, s_store.token);
    // A joined path too long for the folder field falls back to the root, so the copy below fits
    // either way.
    const char* dir = n > 0 && n <= kSavestatePathChars ? joined : s_store.root;
    std::memcpy(s_store.dir, dir, std::strlen(dir) + 1);
    savestate_make_folder(s_store.dir);
    savestate_set_status_detail("ready: %s", s_store.dir);
    savestate_diag("startup", -1, "root=\"%s\" bios_dir=\"%s\" bios_token=%s entry=0x%08X", s_store.root, s_store.dir,
                   s_store.token, s_store.entry_pc);
}

int savestate_configured() { return s_store.configured ? 1 : 0; }
const char* savestate_dir() { return s_store.dir; }
const char* savestate_root_dir() { return s_store.root; }
const char* savestate_bios_token() { return s_store.token; }
uint32_t savestate_openbios_wordsum() { return s_store.openbios_wordsum; }

void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc)
{
    if (bios_checksum != nullptr)
        *bios_checksum = s_store.bios_checksum;
    if (entry_pc != nullptr)
        *entry_pc = s_store.entry_pc;
}

void savestate_store_reset()
{
    s_store = Store{};
    savestate_diag_set_root(s_store.root);
}

int savestate_slot_path(int slot, char* buffer, size_t size) { return file_path(slot, "pst", buffer, size); }
int savestate_thumb_path(int slot, char* buffer, size_t size) { return file_path(slot, "thumb", buffer, size); }

int savestate_slot_exists(int slot)
{
    struct stat st {};
    return slot_stat(slot, &st) ? 1 : 0;
}

int savestate_slot_mtime(int slot, int64_t* out_time)
{
    *out_time = 0;
    struct stat st {};
    if (!slot_stat(slot, &st))
        return 0;
    *out_time = int64_t(st.st_mtime);
    return 1;
}

int savestate_read_slot(int slot, uint8_t** data, size_t* size)
{
    *data = nullptr;
    *size = 0;
    struct stat st {};
    // A file of exactly 8 MiB is read; one byte more is refused before any memory is allocated.
    if (!slot_stat(slot, &st) || size_t(st.st_size) > kSavestateSlotReadMax)
        return 0;
    char path[kSavestatePathChars + 64];
    savestate_slot_path(slot, path, sizeof path);
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return 0;
    const size_t n = size_t(st.st_size);
    auto* block = static_cast<uint8_t*>(std::malloc(n));
    // A file that shrank since its size was taken gives a short read, which counts as failure, so
    // the caller never gets a partly filled block.
    const bool ok = block != nullptr && std::fread(block, 1, n, f) == n;
    std::fclose(f);
    if (!ok) {
        std::free(block);
        return 0;
    }
    *data = block;
    *size = n;
    return 1;
}

int savestate_slot_compatible(int slot, char* reason, size_t reason_size)
{
    if (reason != nullptr && reason_size > 0)
        reason[0] = '\0';
    if (!s_store.configured) {
        if (reason != nullptr)
            std::snprintf(reason, reason_size, "not_configured");
        return 0;
    }
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!savestate_read_slot(slot, &data, &size)) {
        // "missing" stands for every failed read: no file, an empty one, one over the size limit
        // or one that cannot be opened.
        if (reason != nullptr)
            std::snprintf(reason, reason_size, "missing");
        return 0;
    }
    const int ok = boot_state_check_buffer(data, size, s_store.bios_checksum, s_store.entry_pc, reason, reason_size);
    std::free(data);
    return ok;
}
