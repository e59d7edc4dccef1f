// Reads a whole file into memory (an empty file reads as no bytes); false when it cannot be read.
#pragma once

#include <cstdint>
#include <vector>

bool launcher_read_whole_file(const char* path, std::vector<uint8_t>* bytes);
