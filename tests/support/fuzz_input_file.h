// A fuzz target's input as a file: the readers under test take paths, so each input is written to
// one private file that the run reuses, in a folder of its own that goes when the run ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace corvane_fuzz {

// The run's private folder, removed with everything in it when the run ends.
struct FuzzFolder {
    std::filesystem::path path;
    ~FuzzFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};

inline std::filesystem::path input_file(const char* extension)
{
    static const FuzzFolder dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane_fuzz_XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        return FuzzFolder{made != nullptr ? std::filesystem::path(made) : std::filesystem::path()};
    }();
    return dir.path / (std::string("input") + extension);
}

inline bool write_input(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace corvane_fuzz
