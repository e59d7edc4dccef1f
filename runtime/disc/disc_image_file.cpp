/*
 * Tests a path's file type and then its size, both through error codes, and words the first test
 * that fails as a sentence for the player.
 */
#include "runtime/disc/disc_image_file.h"

#include <system_error>

namespace CorvaneV4 {

namespace fs = std::filesystem;

std::string disc_image_file_problem(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        return {};
    if (!fs::is_regular_file(status))
        return "The disc image " + path.string() + " is not a regular file (a device, a pipe or a folder), so it cannot be " +
               "a disc image.";
    const uintmax_t size = fs::file_size(path, ec);
    // A size that cannot be read passes, and so does the limit itself: 450,000 sectors of 2,352
    // bytes, or 1,058,400,000 bytes.
    if (!ec && size > kCdImageMaxBytes)
        return "The disc image " + path.string() + " holds " + std::to_string(size) +
               " bytes, more than any CD image can: at most " + std::to_string(kCdImageMaxBytes) + " bytes (" +
               std::to_string(kCdImageMaxSectors) + " sectors of " + std::to_string(kSectorRawSize) + " bytes).";
    return {};
}

}  // namespace CorvaneV4
