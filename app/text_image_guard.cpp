/*
 * Obtains the bytes of the game's executable, cuts off the header and hands them to dirty_ram as
 * the reference for guest RAM. The local file is tried first and the disc only when that fails;
 * both paths end in register_image, which keeps the bytes alive in s_text_image. Failure is not
 * fatal: it is reported with one warning line and nothing is registered.
 */
#include "app/text_image_guard.h"

#include <fstream>
#include <vector>

#include "platform/log.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/disc/disc_identity.h"
#include "runtime/disc/iso_reader.h"

namespace {

inline constexpr uint64_t kExeHeaderBytes = 2048;
inline constexpr uint64_t kSystemCnfMax = 2047;
// Drops the segment bits, so the cached and uncached addresses of one RAM byte agree: 0x80010000
// and 0xA0010000 both become 0x00010000.
inline constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
// An executable's text fits in guest RAM; a source that claims more is passed over before anything
// is allocated for it, as one whose allocation fails.
inline constexpr uint64_t kLargestSource = kExeHeaderBytes + kPsxRamSize;

// The lower bound is strict: 2048 bytes are a header without text, so 2049 is the smallest size
// accepted.
bool usable_size(uint64_t size) { return size > kExeHeaderBytes && size <= kLargestSource; }

// The image of this session; the memory bus reads it through its pointer until the next session
// registers the next one.
std::vector<uint8_t> s_text_image;

void register_image(uint32_t load_address, std::vector<uint8_t>&& bytes)
{
    // The assignment releases the previous image, so the new pointer must be registered before the
    // bus reads again.
    s_text_image = std::move(bytes);
    dirty_ram_register_text_image(load_address & kPhysicalMask, s_text_image.data(), uint32_t(s_text_image.size()));
}

bool from_local_exe(const std::string& exe_path, uint32_t load_address)
{
    if (exe_path.empty())
        return false;
    std::ifstream file(exe_path, std::ios::binary | std::ios::ate);
    if (!file)
        return false;
    // The file was opened at its end, so the position is its size; -1 on failure is caught before
    // the unsigned cast.
    const std::streamoff size = file.tellg();
    if (size < 0 || !usable_size(uint64_t(size)))
        return false;
    std::vector<uint8_t> bytes(size_t(size) - kExeHeaderBytes);
    file.seekg(std::streamoff(kExeHeaderBytes));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        return false;
    // Taken before the move, which leaves the vector empty.
    const uint32_t length = uint32_t(bytes.size());
    register_image(load_address, std::move(bytes));
    platform::log_progress("text image guard armed (0x%08X..0x%08X, local EXE)", load_address, load_address + length);
    return true;
}

std::string last_component(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The disc file to read: the EXE path's file name when the disc has it, else the boot line's.
std::string disc_candidate(PS1::ISOReader& disc, const std::string& exe_path)
{
    PS1::ISOFileEntry entry;
    // A given EXE path decides alone: when the disc lacks that name the result is empty, and the
    // boot line is read only for an empty path.
    if (!exe_path.empty()) {
        const std::string name = last_component(exe_path);
        return !name.empty() && disc.FindFile(name, entry) ? name : std::string();
    }
    std::vector<uint8_t> cnf(kSystemCnfMax + 1, 0);
    const uint64_t got = disc.ReadFile("SYSTEM.CNF", cnf.data(), kSystemCnfMax);
    if (got == 0)
        return {};
    const std::string name = CorvaneV4::system_cnf_boot_name(std::string(reinterpret_cast<const char*>(cnf.data()), size_t(got)));
    return !name.empty() && disc.FindFile(name, entry) ? name : std::string();
}

bool from_disc(const std::string& exe_path, uint32_t load_address, const std::string& disc_path)
{
    if (disc_path.empty())
        return false;
    PS1::ISOReader disc;
    if (!disc.Open(disc_path))
        return false;
    const std::string name = disc_candidate(disc, exe_path);
    PS1::ISOFileEntry entry;
    if (name.empty() || !disc.FindFile(name, entry) || !usable_size(entry.size))
        return false;
    std::vector<uint8_t> whole(entry.size);
    const uint64_t got = disc.ReadFile(name, whole.data(), whole.size());
    // Unlike with the local file, a short read is accepted if it reaches past the header; the
    // image then covers only the bytes that arrived.
    if (got <= kExeHeaderBytes)
        return false;
    std::vector<uint8_t> bytes(whole.begin() + kExeHeaderBytes, whole.begin() + std::ptrdiff_t(got));
    const uint32_t length = uint32_t(bytes.size());
    register_image(load_address, std::move(bytes));
    platform::log_progress("text image guard armed (0x%08X..0x%08X, disc %s)", load_address, load_address + length,
                           name.c_str());
    return true;
}

}  // namespace

void arm_text_image_guard(const std::string& exe_path, uint32_t load_address, const std::string& disc_path)
{
    if (from_local_exe(exe_path, load_address) || from_disc(exe_path, load_address, disc_path))
        return;
    platform::log_progress(
        "WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text dispatch will be conservative");
}
