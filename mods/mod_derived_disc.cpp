// The derived disc: decoded once per plan fingerprint by the trusted xdelta3 decoder, checked by
// size and SHA-256, and kept in the mods folder's cache. Beside each finished image a small sidecar
// records the SHA-256 it was verified with and the size and modification time it had then, so a
// later launch trusts the image only while it is still that file; without a matching sidecar the
// image is hashed again.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "mods/mod_disc_image.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/chd_cue_sheet.h"
#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/disc_path.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {

constexpr const char* kCacheSuffix = ".bin";
constexpr const char* kSidecarSuffix = ".bin.sha256";
constexpr const char* kCueSuffix = ".cue";
constexpr const char* kChdDecodeFailure = "cannot decode CHD stock image for the derived disc: ";

bool fail(std::string* error, const std::string& sentence)
{
    if (error)
        *error = sentence;
    return false;
}

void remove_quietly(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

std::string temp_suffix() { return ".tmp." + std::to_string(::getpid()); }

bool regular_file_of_size(const fs::path& path, uint64_t size)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || ec)
        return false;
    const uint64_t actual = fs::file_size(path, ec);
    return !ec && actual == size;
}

// "<sha256> <size> <modification time in nanoseconds>" of the file as it is now; empty when it
// cannot be read.
std::string sidecar_text(const fs::path& file, const std::string& sha256)
{
    std::error_code ec;
    const uint64_t size = fs::file_size(file, ec);
    if (ec)
        return {};
    const auto time = fs::last_write_time(file, ec);
    if (ec)
        return {};
    return sha256 + " " + std::to_string(size) + " " + std::to_string(time.time_since_epoch().count()) + "\n";
}

std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

// Whether the cached image is the verified derived disc; an image without a matching sidecar is
// hashed, and a good one gets its sidecar.
bool cache_hit(const fs::path& cache, const fs::path& sidecar, const ModResolution::DerivedDisc& disc)
{
    if (!regular_file_of_size(cache, uint64_t(disc.output_size)))
        return false;
    const std::string expected = sidecar_text(cache, disc.output_sha256);
    if (!expected.empty() && read_text(sidecar) == expected)
        return true;
    std::string sha256;
    if (!sha256_file(cache, sha256, nullptr) || sha256 != disc.output_sha256)
        return false;
    platform::write_file_atomic(sidecar, sidecar_text(cache, sha256), nullptr);
    return true;
}

fs::path absolute_normal(const fs::path& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

bool is_regular(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec) && !ec;
}

// The decoder reads a raw image; a CHD is decoded sector by sector into `out` first.
bool decode_chd_source(const fs::path& chd, const fs::path& out, std::string* error)
{
    PS1::ISOReader reader;
    if (!reader.Open(chd.string()))
        return fail(error, kChdDecodeFailure + chd.string());
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> sector(kModRawSectorSize);
    const uint32_t count = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < count && file; ++lba) {
        if (!reader.ReadRawSector(lba, sector.data())) {
            file.close();
            remove_quietly(out);
            return fail(error, kChdDecodeFailure + chd.string());
        }
        file.write(reinterpret_cast<const char*>(sector.data()), std::streamsize(sector.size()));
    }
    file.close();
    if (!file) {
        remove_quietly(out);
        return fail(error, "cannot write decoded CHD stock image: " + out.string());
    }
    return true;
}

fs::path on_path(const char* program)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        const fs::path candidate = fs::path(folder) / program;
        if (is_regular(candidate) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// The stock sheet's text with the image (beside the sheet written) in place of the file the patch
// was made from and the stock's other files where they are.
std::string stock_sheet_text(const DiscPathResolution& stock, const fs::path& source, const fs::path& cache)
{
    const fs::path patched = absolute_normal(source);
    std::vector<std::string> files;
    for (const CueFileRef& f : parse_cue_sheet(stock.mount_path).files) {
        const fs::path file = absolute_normal(f.path);
        files.push_back(file == patched ? cache.filename().string() : file.string());
    }
    return cue_sheet_text_with_files(stock.mount_path, files);
}

// A derived disc made from a disc with a cue sheet (the sheet chosen, or the sheet beside the chosen
// data file) is mounted through a sheet of the stock's track layout beside the image, so tracks
// such as CD audio stay on the disc. One made from a CHD, whose decoded sectors the patch was made
// from, is mounted through a sheet of the CHD's tracks over the image. The sheet is written at every
// launch, as the stock's files may have moved. Without a stock sheet or CHD the image is the disc.
bool mount_path(const fs::path& disc_path, const fs::path& source, const fs::path& cache, const fs::path& cue,
                fs::path& derived, std::string* error)
{
    std::string text;
    const DiscPathResolution stock = resolve_disc_path(disc_path);
    if (path_has_extension_ci(source, ".chd")) {
        text = PS1::chd_cue_sheet_text(source.string(), cache.filename().string());
        if (text.empty())
            return fail(error, kChdDecodeFailure + source.string());
    } else if (stock.mounts_cue) {
        text = stock_sheet_text(stock, source, cache);
    } else {
        derived = cache;
        return true;
    }
    if (text.empty() || !platform::write_file_atomic(cue, text, nullptr))
        return fail(error, "cannot write the derived disc's cue sheet: " + cue.string());
    derived = cue;
    return true;
}

}  // namespace

bool find_xdelta3(const fs::path& mods_root, fs::path* decoder)
{
    // Read at each build, not cached: the variable may be set by the launcher between builds.
    const char* named = std::getenv(kXdelta3Variable);
    if (named != nullptr && named[0] != '\0') {
        *decoder = named;
        return is_regular(*decoder);
    }
    *decoder = mods_root.parent_path() / kXdelta3Program;
    if (is_regular(*decoder))
        return true;
    const fs::path debian = on_path(kXdelta3Program);
    if (debian.empty())
        return false;
    *decoder = debian;
    return true;
}

bool materialize_derived_disc(const fs::path& mods_root, const fs::path& disc_path, const ModResolution& plan,
                              fs::path& derived, std::string* error)
{
    derived.clear();
    if (plan.derived_discs.empty())
        return true;
    const ModResolution::DerivedDisc& disc = plan.derived_discs.front();

    std::string patch_sha256;
    if (!sha256_file(disc.patch, patch_sha256, nullptr) || patch_sha256 != disc.patch_sha256)
        return fail(error, disc.package_id + ": derived-disc patch checksum failed");

    const fs::path folder = mods_root / kDerivedDiscCacheFolder;
    const fs::path cache = folder / (plan.fingerprint + kCacheSuffix);
    const fs::path sidecar = folder / (plan.fingerprint + kSidecarSuffix);
    const fs::path cue = folder / (plan.fingerprint + kCueSuffix);
    std::string source_error;
    const fs::path stock_source = raw_image_path(disc_path, &source_error);
    if (cache_hit(cache, sidecar, disc))
        return mount_path(disc_path, stock_source, cache, cue, derived, error);

    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return fail(error, "cannot create derived-disc cache: " + ec.message());

    fs::path decoder;
    if (!find_xdelta3(mods_root, &decoder))
        return fail(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string());

    if (stock_source.empty())
        return fail(error, source_error);
    fs::path source = stock_source;
    const fs::path decoded_source = folder / (plan.fingerprint + ".source" + temp_suffix());
    const bool decode_chd = path_has_extension_ci(source, ".chd");
    if (decode_chd) {
        if (!decode_chd_source(source, decoded_source, error))
            return false;
        source = decoded_source;
    }

    const fs::path temp = folder / (plan.fingerprint + temp_suffix());
    remove_quietly(temp);
    std::printf("corvane: building derived disc for %s...\n", disc.package_id.c_str());
    std::fflush(stdout);

    int exit_code = 1;
    std::string spawn_error;
    const bool started = platform::run_program(decoder.string(), {"-f", "-n", "-d", "-s", source.string(),
                                                                 disc.patch.string(), temp.string()},
                                               &exit_code, &spawn_error);
    if (decode_chd)
        remove_quietly(decoded_source);
    if (!started) {
        remove_quietly(temp);
        return fail(error, "cannot start trusted xdelta3 decoder (" + spawn_error + ")");
    }
    if (exit_code != 0) {
        remove_quietly(temp);
        return fail(error, "trusted xdelta3 decoder failed with exit code " + std::to_string(uint32_t(exit_code)));
    }
    if (!regular_file_of_size(temp, uint64_t(disc.output_size))) {
        remove_quietly(temp);
        return fail(error, disc.package_id + ": derived disc has the wrong output size");
    }
    std::string output_sha256;
    if (!sha256_file(temp, output_sha256, nullptr) || output_sha256 != disc.output_sha256) {
        remove_quietly(temp);
        return fail(error, disc.package_id + ": derived disc checksum failed");
    }

    remove_quietly(sidecar);
    fs::rename(temp, cache, ec);
    if (ec) {
        remove_quietly(temp);
        return fail(error, "cannot publish derived-disc cache: " + ec.message());
    }
    // Without its sidecar the image is only hashed again at the next launch.
    platform::write_file_atomic(sidecar, sidecar_text(cache, output_sha256), nullptr);
    std::printf("corvane: cached derived disc %s\n", cache.c_str());
    std::fflush(stdout);
    return mount_path(disc_path, stock_source, cache, cue, derived, error);
}

}  // namespace CorvaneV4
