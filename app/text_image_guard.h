// The reference image of the game's text: the bytes of its executable after the PS-X EXE header,
// from a local copy of the executable or from the disc's boot executable, registered with the
// memory bus so generated functions run only while RAM still holds the code they came from.
#pragma once

#include <cstdint>
#include <string>

// Registers the image from the first source that gives one (the local EXE, the disc file the EXE
// path names, the SYSTEM.CNF boot line) and prints one line either way. The memory bus keeps the
// image.
void arm_text_image_guard(const std::string& exe_path, uint32_t load_address, const std::string& disc_path);
