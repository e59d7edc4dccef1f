// The host operations behind the shard loader: folder listings, and shared objects opened with
// dlopen from a descriptor the loader holds, so the library that runs is the file that was checked.
// The export list is read from that file's dynamic symbol table.
#pragma once

#include <cstddef>
#include <cstdint>

struct OverlayLibrary;

// One file or folder of a listing.
struct OverlayDirItem {
    char name[256];
    uint64_t mtime_ns;  // last write
};

// Calls visit for every regular file of folder whose name contains '_' and ends in the shard
// extension; returns the number visited, -1 when the folder cannot be listed.
int psx_overlay_posix_scan_cache_dir(const char* folder, void (*visit)(const OverlayDirItem&, void*), void* user);
// The first folder name under parent that begins with "cg", is not `current` and holds a shard
// file; 1 with it in out.
int psx_overlay_posix_find_other_cache_tag(const char* parent, const char* current, char* out, size_t size);
// Opens path (or, with fd >= 0, the file that fd refers to) and loads it; null with the system's
// error in *error_out (errno, or 0 when the library itself could not be loaded).
OverlayLibrary* psx_overlay_posix_library_open(const char* path, int fd, unsigned long* error_out);
void* psx_overlay_posix_library_symbol(OverlayLibrary* lib, const char* name);
// The number of exported names (-1 when the file has no dynamic symbol table); name i in *name.
int psx_overlay_posix_library_entry(OverlayLibrary* lib, int index, const char** name);
void psx_overlay_posix_library_close(OverlayLibrary* lib);
