// The displayed picture as a PNG file, for reviewing a run by eye.
#pragma once

#include <filesystem>
#include <string>

namespace demo_test {

// Writes what the GPU displays now; false with `error` when it cannot.
bool write_display_png(const std::filesystem::path& path, std::string* error);

}  // namespace demo_test
