// What the mod runtime needs of disc and executable images: whole-image fingerprints, the data file
// behind a cue sheet, stock byte ranges in a patch target's geometry (to hash an overlay's range or
// compare a disc write's guard), and the derived disc that a legacy mod describes as a VCDIFF patch
// against the stock image. Each returns one sentence through `error` and logs no error itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "mods/mod_resolution.h"

namespace CorvaneV4 {

inline constexpr uint32_t kModRawSectorSize = 2352;
inline constexpr uint32_t kModUserSectorSize = 2048;
// Where a Mode 2 Form 1 sector's user data begins inside the raw sector.
inline constexpr uint32_t kModUserDataOffset = 24;
// The environment variable that names the trusted VCDIFF decoder.
inline constexpr const char* kXdelta3Variable = "CORVANE_XDELTA3";
inline constexpr const char* kXdelta3Program = "xdelta3";
inline constexpr const char* kDerivedDiscCacheFolder = "cache";

// SHA-256 of a whole image (a CHD's decoded raw sectors, a cue sheet's data file) or file; an empty
// path succeeds with an empty fingerprint.
bool sha256_file(const std::filesystem::path& path, std::string& sha256, std::string* error);

// The file that holds a disc image's bytes: a cue sheet's first FILE, else the path itself. Empty
// on failure.
std::filesystem::path raw_image_path(const std::filesystem::path& path, std::string* error);

// Hands `sink` the `length` stock bytes at `offset` in the target's geometry, piece by piece, in
// order. A `disc_user` range on an image of 2352-byte sectors is read from the user-data areas.
using StockRangeSink = std::function<void(const uint8_t* bytes, size_t size)>;
bool read_disc_range(const std::filesystem::path& image, ModPatchTarget target, uint64_t offset, uint64_t length,
                     const StockRangeSink& sink, std::string* error);

bool sha256_disc_range(const std::filesystem::path& image, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string& sha256, std::string* error);

// The decoder the derived disc is built with: CORVANE_XDELTA3 when set and not empty, else xdelta3
// in the folder that holds the mods folder, else Debian's xdelta3 on the PATH. True when `decoder`
// names a regular file; otherwise it names the candidate that was missing.
bool find_xdelta3(const std::filesystem::path& mods_root, std::filesystem::path* decoder);

// Finds or builds the derived disc of `plan` in mods_root/cache, named by the plan's fingerprint.
// `derived` is what to mount: the image, or for a stock cue sheet a sheet of the same tracks beside
// it (fingerprint.cue) that names the image in place of the sheet's first file, or for a stock CHD
// a sheet of the CHD's tracks over the image; empty when the plan has none.
bool materialize_derived_disc(const std::filesystem::path& mods_root, const std::filesystem::path& disc_path,
                              const ModResolution& plan, std::filesystem::path& derived, std::string* error);

}  // namespace CorvaneV4
