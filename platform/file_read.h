// Whole-file reads for the small text and binary files the launcher and the bind files keep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Reads a whole file into memory (an empty file reads as no bytes); false when it cannot be read.
bool read_whole_file(const char* path, std::vector<uint8_t>* bytes);

// Reads a text file before it is rewritten. A missing file reads as no text with *exists false; a
// file that is there but cannot be read (a folder, no permission, a read error) gives false and why
// in *error, so that its writer leaves it alone. Null outputs are allowed.
bool read_text_file(const char* path, std::string* text, bool* exists, std::string* error);

}  // namespace platform
