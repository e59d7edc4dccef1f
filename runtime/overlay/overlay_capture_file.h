// The capture file's text and its signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The capture file's text for the selected pages.
void write_json_snapshot(std::string* out, uint32_t words, const uint32_t* pages, const uint32_t* dispatch,
                         const uint32_t* exec, const uint8_t* ram);
// The signature of a file's bytes (FNV-1a 64 from the capture basis).
uint64_t capture_file_sig(const void* data, size_t size);
