/*
 * Fingerprints disc images and reads byte ranges out of them, whether the image is a CHD or a
 * plain file. CHD images are decoded sector by sector through ISOReader, while other images are
 * read directly, a CUE sheet first being resolved to a data file. read_disc_range hands its bytes
 * to a sink piece by piece, and sha256_disc_range uses that to hash a range without holding it in
 * memory. Calls share no state: each opens its own reader and reports failure as false with a
 * sentence.
 */
#include "mods/mod_disc_image.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "mods/mod_values.h"
#include "platform/file_reader.h"
#include "runtime/diag/crash_report.h"
#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/sha256.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {

// This also bounds how much is read between two checks for a requested exit.
constexpr size_t kHashChunkSize = 1048576;
// Plain-file ranges are read in pieces of at most this many bytes.
constexpr uint64_t kRangePieceSize = 2048;

bool fail(std::string* error, const std::string& sentence)
{
    if (error)
        *error = sentence;
    return false;
}

// Finalising ends the hash, so the context needs a new init before it is used again.
std::string digest_text(PsxSha256Ctx* ctx)
{
    std::vector<uint8_t> digest(kPsxSha256DigestSize);
    psx_sha256_final(ctx, digest.data());
    return hex_bytes(digest);
}

// A whole disc takes seconds to fingerprint: the exit a signal asks for does not wait for it.
const std::string kStoppedForExit = "fingerprinting stopped, the program was asked to exit: ";

bool is_chd(const fs::path& path) { return path_has_extension_ci(path, ".chd"); }

// The digest covers the decoded raw sectors and not the container's bytes, so the same disc
// compressed differently gives the same result. sha256 is set only once all sectors are in.
bool hash_chd(const fs::path& path, std::string& sha256, std::string* error)
{
    PS1::ISOReader reader;
    if (!reader.Open(path.string()))
        return fail(error, "cannot decode image fingerprint: " + path.string());
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    std::vector<uint8_t> sector(kModRawSectorSize);
    const uint32_t count = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < count; ++lba) {
        if (psx_soft_exit_requested())
            return fail(error, kStoppedForExit + path.string());
        if (!reader.ReadRawSector(lba, sector.data()))
            return fail(error, "cannot finish decoding image fingerprint: " + path.string());
        psx_sha256_update(&ctx, sector.data(), sector.size());
    }
    sha256 = digest_text(&ctx);
    return true;
}

bool read_chd_range(const fs::path& image, ModPatchTarget target, uint64_t offset, uint64_t length,
                    const StockRangeSink& sink, std::string* error)
{
    PS1::ISOReader reader;
    if (!reader.Open(image.string()))
        return fail(error, "cannot open stock CHD range: " + image.string());
    const bool raw = target == ModPatchTarget::disc_raw;
    const uint64_t sector_size = raw ? kModRawSectorSize : kModUserSectorSize;
    // One raw sector is large enough for both kinds of read, as user data is the smaller part.
    std::vector<uint8_t> sector(kModRawSectorSize);
    const uint64_t end = offset + length;
    // Each round stays inside one sector. With 2048-byte user sectors, offset 2000 and length 100
    // give 48 bytes from sector 0 and then 52 from sector 1.
    for (uint64_t at = offset; at < end;) {
        const uint64_t lba = at / sector_size;
        const uint64_t in_sector = at % sector_size;
        // Compared in 64 bits before the cast below, so a very large offset cannot wrap round to a
        // valid sector.
        if (lba >= reader.GetSectorCount())
            return fail(error, "overlay expected range exceeds stock CHD");
        const bool read = raw ? reader.ReadRawSector(uint32_t(lba), sector.data())
                              : reader.ReadSector(uint32_t(lba), sector.data());
        if (!read)
            return fail(error, "cannot decode stock CHD overlay range");
        const uint64_t piece = std::min(sector_size - in_sector, end - at);
        sink(sector.data() + in_sector, size_t(piece));
        at += piece;
    }
    return true;
}

}  // namespace

bool sha256_file(const fs::path& path, std::string& sha256, std::string* error)
{
    // Cleared first, so a failure leaves an empty digest and not an old one. An empty path counts
    // as success with an empty digest.
    sha256.clear();
    if (path.empty())
        return true;
    const fs::path data = resolve_disc_path(path).data_path;
    // When no data file is resolved, the path itself is tried, so the error sentence still names a
    // file.
    const fs::path file = data.empty() ? path : data;
    if (is_chd(file))
        return hash_chd(file, sha256, error);

    std::error_code ec;
    // On Linux fopen can open a directory for reading and fail only at the first read, so
    // directories are turned away here. ec just keeps is_directory from throwing.
    FILE* f = fs::is_directory(file, ec) ? nullptr : std::fopen(file.c_str(), "rb");
    if (f == nullptr)
        return fail(error, "cannot fingerprint image: " + file.string());
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    std::vector<uint8_t> chunk(kHashChunkSize);
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        if (psx_soft_exit_requested()) {
            std::fclose(f);
            return fail(error, kStoppedForExit + file.string());
        }
        psx_sha256_update(&ctx, chunk.data(), got);
    }
    // fread returns 0 both at the end and on an error, so the two are told apart here, before
    // fclose makes f unusable.
    const bool at_end = std::feof(f) != 0 && std::ferror(f) == 0;
    std::fclose(f);
    if (!at_end)
        return fail(error, "cannot finish fingerprinting image: " + file.string());
    sha256 = digest_text(&ctx);
    return true;
}

// Paths without the .cue extension, a CHD among them, come back unchanged. For a sheet the result
// is its first file, and an empty path means failure with the error set.
fs::path raw_image_path(const fs::path& path, std::string* error)
{
    if (!path_has_extension_ci(path, ".cue"))
        return path;
    const CueSheet sheet = parse_cue_sheet(path);
    if (!sheet.ok) {
        fail(error, "cannot open disc CUE: " + path.string());
        return {};
    }
    if (sheet.files.empty()) {
        fail(error, "disc CUE has no source file: " + path.string());
        return {};
    }
    return sheet.files.front().path.lexically_normal();
}

// The sink may already have received some pieces when a later one fails, so its result counts only
// if this returns true. A length of 0 succeeds without calling the sink.
bool read_disc_range(const fs::path& image, ModPatchTarget target, uint64_t offset, uint64_t length,
                     const StockRangeSink& sink, std::string* error)
{
    if (image.empty())
        return fail(error, "cannot open stock image range: no disc image");
    if (is_chd(image))
        return read_chd_range(image, target, offset, length, sink, error);
    const fs::path file = raw_image_path(image, error);
    if (file.empty())
        return false;
    platform::FileReader reader;
    if (!reader.open(file.string()))
        return fail(error, "cannot open stock image range: " + file.string());
    const int64_t size = reader.size();
    if (size < 0)
        return fail(error, "cannot size stock image: " + file.string());

    // User offsets need converting only when the file holds raw sectors, which is judged by its
    // size being a whole number of them. Otherwise the offset is used as the file position.
    const bool user_in_raw = target == ModPatchTarget::disc_user && uint64_t(size) % kModRawSectorSize == 0;
    std::vector<uint8_t> piece(kModUserSectorSize);
    const uint64_t end = offset + length;
    for (uint64_t at = offset; at < end;) {
        uint64_t position = at;
        uint64_t count = std::min(end - at, kRangePieceSize);
        if (user_in_raw) {
            const uint64_t in_sector = at & (kModUserSectorSize - 1);
            // The shift divides by 2048. User offset 5000 lies in sector 2 at byte 904, so the
            // position is two raw sectors plus the user data offset plus 904, and at most 1144
            // bytes follow before the sector ends.
            position = (at >> 11) * kModRawSectorSize + kModUserDataOffset + in_sector;
            count = std::min(end - at, kModUserSectorSize - in_sector);
        }
        // Checked before reading, so a range past the end gets its own sentence instead of a read
        // error.
        if (position + count > uint64_t(size))
            return fail(error, "overlay expected range exceeds stock image");
        if (!reader.read_at(position, piece.data(), size_t(count)))
            return fail(error, "cannot read stock image overlay range");
        sink(piece.data(), size_t(count));
        at += count;
    }
    return true;
}

bool sha256_disc_range(const fs::path& image, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string& sha256, std::string* error)
{
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    // The lambda feeds each piece into ctx in order. On failure the caller's sha256 keeps its old
    // value.
    if (!read_disc_range(image, target, offset, length,
                         [&](const uint8_t* bytes, size_t size) { psx_sha256_update(&ctx, bytes, size); }, error))
        return false;
    sha256 = digest_text(&ctx);
    return true;
}

}  // namespace CorvaneV4
