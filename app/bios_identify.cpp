// Identifying BIOS files against the registry, and the model-token look-up of sibling files.
#include "app/bios_identify.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <vector>

#include "app/shell_messages.h"
#include "app/shell_text.h"
#include "runtime/disc/crc32.h"

namespace fs = std::filesystem;

namespace {

// Divisor for the sizes shown to the player: 524288 bytes become 512 KB.
constexpr uint32_t kBytesPerKb = 1024;
constexpr std::streamoff kReadChunk = 64 * 1024;
// The CRC register starts with all bits set and is inverted after the last piece, as standard
// CRC-32 asks; both steps are done here, so crc32_update gets and returns the raw register between
// pieces.
constexpr uint32_t kCrcStart = 0xFFFFFFFFu;
constexpr size_t kMismatchTextLimit = 511;  // the message is cut like the original's 512-byte buffer

}  // namespace

const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* crc_result, uint64_t* size_result)
{
    // Opened at the end, so that tellg gives the length without a separate size query; seekg goes
    // back to the start before reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return nullptr;
    const std::streamoff length = in.tellg();
    if (length < 0)
        return nullptr;
    // Stored before the empty-file test, so an empty file reports length 0 while crc_result stays
    // as the caller left it.
    if (size_result)
        *size_result = uint64_t(length);
    if (length < 1)
        return nullptr;
    // The CRC runs over the file in pieces: a huge file picked by mistake costs time, not its size
    // in memory.
    in.seekg(0);
    std::vector<char> chunk(kReadChunk);
    uint32_t crc = kCrcStart;
    for (std::streamoff left = length; left > 0;) {
        const std::streamsize n = std::streamsize(std::min<std::streamoff>(left, kReadChunk));
        // A piece that comes up short means no match. The length has been handed out by then, but
        // the CRC has not, since a partial CRC would mislead.
        if (!in.read(chunk.data(), n))
            return nullptr;
        crc = crc32_update(crc, chunk.data(), size_t(n));
        left -= n;
    }
    crc = ~crc;
    if (crc_result)
        *crc_result = crc;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* entry = psx_bios_registry[i];
        // Both size and CRC must agree, and the first matching entry wins. Null entries and
        // entries without an image are skipped, so callers may use the image of a returned entry
        // without testing it.
        if (entry && entry->image && entry->image->size == uint64_t(length) && entry->image->crc32 == crc)
            return entry;
    }
    return nullptr;
}

std::string bios_accepted_images()
{
    std::string text;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* entry = psx_bios_registry[i];
        // Bundled images belong to the build itself and are not something the player can pick.
        if (!entry || !entry->image || entry->image->bundled)
            continue;
        if (!text.empty())
            text += ", ";
        text += std::string(entry->image->image_id ? entry->image->image_id : "") + " (" +
                std::to_string(entry->image->size / kBytesPerKb) + " KB)";
    }
    return text.empty() ? "(this build ships its own BIOS)" : text;
}

bool validate_bios_for_launch(const fs::path& path)
{
    // Zeros stand in the message when the file could not be opened: it then reads 0 bytes and
    // CRC32 00000000.
    uint32_t crc = 0;
    uint64_t size = 0;
    if (const PsxBiosBackend* entry = bios_backend_for_file(path, &crc, &size))
        return psx_bios_activate(entry) != 0;
    char text[kMismatchTextLimit + 1];
    // snprintf ends the text within the buffer, so a long list of accepted images loses the tail
    // of the message instead of overrunning it.
    std::snprintf(text, sizeof text,
                  "That BIOS (%" PRIu64 " bytes, CRC32 %08X) is not an image this build was compiled from.\n\n"
                  "This build accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
                  size, crc, bios_accepted_images().c_str());
    launcher_warning("BIOS Mismatch", text);
    return false;
}

namespace CorvaneV4 {

std::string bios_model_token(const fs::path& path)
{
    // Only the last extension goes: "scph-1001.bin" gives "scph-1001", whose last dash is at index
    // 4, so "1001" remains. Without a dash the whole stem is the token: "SCPH1001.BIN" gives
    // "SCPH1001", which does not equal "1001".
    std::string stem = path.filename().stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos)
        stem = stem.substr(dash + 1);
    return ascii_upper(stem);
}

fs::path resolve_bios_rom(const fs::path& path)
{
    std::error_code ec;
    // An existing folder does not count as found and goes on to the look-up by token.
    if (path.empty() || (fs::exists(path, ec) && !fs::is_directory(path, ec)))
        return path;
    const std::string token = bios_model_token(path);
    if (token.empty())
        return path;
    // A bare file name has no parent path, and the current folder takes its place.
    const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // The file's own folder comes before its "bios" folder. Within one folder the first match in
    // directory order is taken, and that order is unspecified when several files share a token.
    for (const fs::path& folder : {parent, parent / "bios"}) {
        if (!fs::is_directory(folder, ec))
            continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
            const std::string ext = ascii_lower(entry.path().extension().string());
            if (entry.is_regular_file(ec) && (ext == ".bin" || ext == ".rom") &&
                bios_model_token(entry.path()) == token)
                return entry.path();
        }
    }
    return path;
}

}  // namespace CorvaneV4
