// The value rules shared by the manifest reader, the package manager and the resolver: ids, SHA-256
// texts, hexadecimal bytes, canonical integers, semantic versions, selectable option values and
// encoding ranges; beside them the safe relative name, the whole-file read and the SHA-256 text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mod_package.h"

namespace CorvaneV4 {

inline constexpr size_t kModMaxIdLength = 96;
inline constexpr size_t kModMaxArchiveNameLength = 512;
// The limit of every whole-file read of the mod subsystem.
inline constexpr uint64_t kModMaxFileSize = 268435456;

struct SemanticVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;
    bool valid = false;
};

bool valid_id(std::string_view text);
bool valid_sha256(std::string_view text);
// "_" and white space separate nothing and are dropped; an empty result is success with no bytes.
bool parse_hex_bytes(std::string_view text, std::vector<uint8_t>& out);
// Only the value's own decimal form is accepted: no "+", no leading zeros, no "-0", no blanks.
bool parse_canonical_int64(std::string_view text, int64_t& out);
SemanticVersion parse_semver(std::string_view text);
bool valid_option_value(const ModOption& option, std::string_view text);
// A byte below 0x20 or 0x7F. The canonical text of a plan puts option values and resource paths
// between separators and line feeds as they are, so a value that holds one is refused.
bool holds_control_byte(std::string_view text);
bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, int64_t addend);
// w0 a LUI into a register other than $0, w1 an ORI of that register into itself.
bool linked_lui_ori(uint32_t w0, uint32_t w1);

// Bytes of the guard an encoded value covers, and the largest value it can hold.
uint64_t encoding_width(ModValueEncoding encoding);
uint64_t encoding_max(ModValueEncoding encoding);
std::optional<ModValueEncoding> parse_value_encoding(std::string_view text);
std::optional<ModIntegerPredicateOp> parse_integer_predicate_op(std::string_view text);

bool safe_archive_name(std::string_view text);
// The whole file, at most kModMaxFileSize bytes.
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error);
// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string fingerprint_text(const std::string& text);
std::string sha256_text(const uint8_t* data, size_t size);

// Two lowercase hexadecimal digits per byte, no separators.
std::string hex_bytes(const std::vector<uint8_t>& bytes);
// Lowercase hexadecimal without leading zeros ("0" for zero).
std::string hex_u64(uint64_t value);

}  // namespace CorvaneV4
