/*
 * Finds the program's folder, falling back to the current directory when the /proc/self/exe link
 * cannot be read; a relative argv0 gives a relative folder.
 */
#include "platform/program_folder.h"

#include <cstring>
#include <system_error>

namespace platform {

std::filesystem::path program_folder(const char* argv0)
{
    if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr)
        return std::filesystem::path(argv0).parent_path();
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

}  // namespace platform
