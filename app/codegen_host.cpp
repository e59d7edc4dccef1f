#include "app/codegen_host.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/atomic_file.h"

namespace fs = std::filesystem;

namespace {

inline constexpr const char* kDiscCfg = "disc.cfg";
inline constexpr const char* kBiosCfg = "bios.cfg";
inline constexpr size_t kMaxLine = 1099;

// Both sidecars: beside the program and in the current folder (once when they are the same).
void write_sidecars(const fs::path& program, const char* name, const std::string& text)
{
    std::error_code ec;
    const fs::path beside = fs::absolute(program, ec).parent_path() / name;
    const fs::path here = fs::absolute(name, ec);
    platform::write_file_atomic(beside, text + "\n", nullptr);
    if (here.lexically_normal() != beside.lexically_normal())
        platform::write_file_atomic(here, text + "\n", nullptr);
}

}  // namespace

std::string codegen_read_line_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    if (line.size() > kMaxLine)
        line.resize(kMaxLine);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

void codegen_write_relaunch_sidecars(const fs::path& program, const std::string& disc)
{
    if (program.empty())
        return;
    if (!disc.empty())
        write_sidecars(program, kDiscCfg, disc);
    const std::string bios = codegen_read_line_file(kBiosCfg);
    std::error_code ec;
    if (!bios.empty() && fs::exists(bios, ec) && !fs::is_directory(bios, ec))
        write_sidecars(program, kBiosCfg, fs::absolute(bios, ec).lexically_normal().string());
    std::fprintf(stderr, "corvane-codegen: relaunching %s\n", program.c_str());
}
