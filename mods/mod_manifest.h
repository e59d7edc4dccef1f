// The manifest reader: one package version's manifest.toml read and checked into a ModPackage, so
// that everything after it can rely on the record without checking again.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_package.h"

namespace CorvaneV4 {

// Reads and checks one package's manifest; the sentence is "<manifest path>: <why>". The package
// manager's read_manifest is this reader.
bool read_mod_manifest(const std::filesystem::path& manifest, ModPackage& out, std::string* error);

}  // namespace CorvaneV4
