// What a file must be to be taken as a disc image at all: a regular file (not a device, a pipe or a
// folder, whose reading may never end) no larger than any CD image can be.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "runtime/disc/sector_layout.h"

namespace CorvaneV4 {

// A CD holds at most 100 minutes of 75 sectors a second (its addresses stop at 99:59:74).
inline constexpr uint64_t kCdImageMaxSectors = 100 * 60 * 75;
inline constexpr uint64_t kCdImageMaxBytes = kCdImageMaxSectors * kSectorRawSize;

// Empty when `path` names a regular file of at most kCdImageMaxBytes; otherwise one sentence for
// the player saying why it cannot be a disc image. A file that does not exist passes: the readers
// tell that themselves.
std::string disc_image_file_problem(const std::filesystem::path& path);

}  // namespace CorvaneV4
