// The folder of the running program, where its beside-the-program files live.
#pragma once

#include <filesystem>

namespace platform {

// The folder of argv0 when it names a path; otherwise the folder of /proc/self/exe.
std::filesystem::path program_folder(const char* argv0);

}  // namespace platform
