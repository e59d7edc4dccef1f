// Installing a mod package archive: the archive is checked whole in memory, extracted into a
// staging folder inside the mods folder (every entry's CRC-32 checked before its file is written),
// its manifest read there, and the folder renamed to packages/{id}/{version}. A failure after the
// staging folder exists removes it again, so a failed install leaves no package behind.
#include <algorithm>
#include <fstream>

#include "mods/mod_archive.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_values.h"
#include "platform/path_confine.h"
#include "runtime/disc/crc32.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {

// Lying under the same root as the packages folder, it normally shares their file system, so the
// last step can be a rename instead of a copy.
constexpr const char* kStagingFolder = ".staging";
constexpr const char* kStagingPrefix = "install-";

// Returns false so that a caller can report and leave in one statement; with a null error the
// sentence is dropped.
bool fail(std::string* error, const std::string& sentence)
{
    if (error)
        *error = sentence;
    return false;
}

// Whether anything exists at `path`; false with a sentence when that cannot be told.
bool exists_checked(const fs::path& path, bool* exists, std::string* error)
{
    std::error_code ec;
    // This looks at a link itself, so a dangling link counts as existing. A missing path may set
    // ec too, which is why not_found is let through below.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec && status.type() != fs::file_type::not_found)
        return fail(error, "cannot check " + path.string() + ": " + ec.message());
    *exists = fs::exists(status);
    return true;
}

bool extract_entry(const std::vector<uint8_t>& archive, const ZipEntry& entry, const fs::path& staging,
                   std::string* error)
{
    // A directory such as "art/" loses its slash here, as the slash would leave an empty last part
    // in the path.
    const std::string name = entry.directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
    fs::path target;
    // The name was checked already; confining it again keeps the write inside the staging folder.
    if (!platform::confine_path(staging, fs::path(name).lexically_normal().string(), &target, nullptr))
        return fail(error, "unsafe ZIP path: " + entry.name);
    std::error_code ec;
    if (entry.directory) {
        fs::create_directories(target, ec);
        // An existing folder makes create_directories return false without an error, so ec
        // decides: a directory entry listed after its own files still passes.
        return ec ? fail(error, "cannot create archive directory: " + ec.message()) : true;
    }
    std::vector<uint8_t> contents;
    if (!zip_entry_contents(archive, entry, contents, error))
        return false;
    // An archive may list a file without listing its folder.
    fs::create_directories(target.parent_path(), ec);
    if (ec)
        return fail(error, "cannot create archive parent directory: " + ec.message());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(contents.data()), std::streamsize(contents.size()));
    // Closing flushes what is still buffered, so a full disk may show only now. The test below
    // also covers a failed open or write.
    out.close();
    if (!out)
        return fail(error, "cannot extract archive entry: " + entry.name);
    return true;
}

}  // namespace

bool ModPackageManager::install_archive(const fs::path& archive, std::string* id, std::string* version,
                                        std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!read_file(archive, bytes, error))
        return false;
    std::vector<ZipEntry> entries;
    if (!read_zip_directory(bytes, entries, error))
        return false;
    // The whole name must match, so a manifest inside a subfolder does not count. Nothing has been
    // written to disk yet.
    const bool has_manifest = std::any_of(entries.begin(), entries.end(), [](const ZipEntry& e) {
        return !e.directory && e.name == kModManifestFile;
    });
    if (!has_manifest)
        return fail(error, "archive root does not contain manifest.toml");

    std::error_code ec;
    const fs::path staging_root = root / kStagingFolder;
    fs::create_directories(staging_root, ec);
    if (ec)
        return fail(error, "cannot create install staging root: " + ec.message());
    // The same archive gets the same folder name each time: a CRC-32 of 0x12345678 gives
    // "install-305419896".
    const fs::path staging =
        staging_root / (kStagingPrefix + std::to_string(crc32_compute(bytes.data(), bytes.size())));
    bool exists = false;
    if (!exists_checked(staging, &exists, error))
        return false;
    // The folder may be left from an interrupted install. It is not this call's own, so this is a
    // plain return and not abandon, which would delete it.
    if (exists)
        return fail(error, "install staging path already exists; remove " + staging.string());
    fs::create_directory(staging, ec);
    if (ec)
        return fail(error, "cannot create staging directory: " + ec.message());

    // From here on failures leave through abandon. An empty sentence means the callee has already
    // set the error, and a failed removal is ignored so that the first error stands.
    auto abandon = [&](std::string* sentence_target, const std::string& sentence) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        if (!sentence.empty())
            fail(sentence_target, sentence);
        return false;
    };
    for (const ZipEntry& entry : entries) {
        if (!extract_entry(bytes, entry, staging, error))
            return abandon(nullptr, {});
    }
    ModPackage package;
    if (!read_manifest(staging / kModManifestFile, package, error))
        return abandon(nullptr, {});

    const fs::path destination = root / kModPackagesFolder / package.id / package.version;
    // The id and version come from the manifest, so the destination is known only after
    // extraction. The check is needed because a POSIX rename can silently replace an empty
    // directory.
    if (!exists_checked(destination, &exists, error))
        return abandon(nullptr, {});
    if (exists)
        return abandon(error, "package version is already installed");
    // Only the parent is made; the rename supplies the version folder itself.
    fs::create_directories(destination.parent_path(), ec);
    if (ec)
        return abandon(error, "cannot create package directory: " + ec.message());
    fs::rename(staging, destination, ec);
    if (ec)
        return abandon(error, "cannot publish installed package: " + ec.message());

    package.package_dir = destination;
    if (id)
        *id = package.id;
    if (version)
        *version = package.version;
    // std::move is only a cast, so id and version are intact while they index the maps. The
    // package is emptied by the assignment, hence the copies to the caller before it.
    packages[package.id][package.version] = std::move(package);
    return true;
}

}  // namespace CorvaneV4
