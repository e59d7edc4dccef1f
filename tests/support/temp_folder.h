// Private temporary folders for one test or fixture, removed afterwards: a plain one (which also
// writes the blank BIOS image of fixtures that boot the bus without a real BIOS) and one that is the
// working folder meanwhile.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/core/memory.h"

namespace corvane_test {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "corvane_test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path write(const std::string& name, const std::string& text) const
    {
        const std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    static std::string read(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A zero-filled BIOS image of the console's ROM size, "bios.bin" in this folder.
    std::filesystem::path write_blank_bios() const { return write("bios.bin", std::string(kPsxBiosRomSize, '\0')); }

private:
    std::filesystem::path path_;
};

// A temporary folder that is the working folder while it lives (fatal halts write their reports
// into the working folder). The previous working folder comes back before the folder is removed.
class TempWorkingFolder {
public:
    explicit TempWorkingFolder(const std::string& prefix) : folder_(prefix), previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder_.path());
    }
    ~TempWorkingFolder() { std::filesystem::current_path(previous_); }
    TempWorkingFolder(const TempWorkingFolder&) = delete;
    TempWorkingFolder& operator=(const TempWorkingFolder&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path write(const std::string& name, const std::string& text) const
    {
        return folder_.write(name, text);
    }

private:
    TempFolder folder_;
    std::filesystem::path previous_;
};

}  // namespace corvane_test
