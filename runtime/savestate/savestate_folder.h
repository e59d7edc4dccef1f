// The slot store's folders: the bound of their paths, the BIOS folders under the root, and making one.
#pragma once

#include <cstddef>

inline constexpr int kSavestatePathChars = 511;

// The folders under the savestate root that hold slot files, one per BIOS token the shell chooses.
inline constexpr const char* kSavestateBiosFolders[] = {"openbios", "scph1001"};

// Copies a folder path without its trailing separators (a lone separator stays).
void savestate_trim_folder(char* out, size_t size, const char* in);
// Creates a folder path; failures (an existing folder among them) are ignored.
void savestate_make_folder(const char* path);
