/*
 * Checks write permission on an existing target before the atomic writer runs; a path that does
 * not exist yet goes straight to it.
 */
#include "config/replace_file.h"

#include <unistd.h>

#include "platform/atomic_file.h"

namespace CorvaneV4 {

bool replace_text_file(const std::filesystem::path& path, std::string_view text)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && ::access(path.c_str(), W_OK) != 0)
        return false;
    return platform::write_file_atomic(path, text, nullptr);
}

}  // namespace CorvaneV4
