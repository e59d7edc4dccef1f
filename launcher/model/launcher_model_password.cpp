/*
 * Stores a twelve-digit password as a small record at a set offset inside a larger file, and shows
 * it as text. A commit parses the text, patches the record into the file's bytes and writes the
 * whole file back; a reload then takes the text from the file again, so the model shows what was
 * really stored.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_model_cart_media.h"
#include "launcher/model/launcher_model_record.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"

namespace {

constexpr char kMagic[8] = {'Q', 'Z', 'R', 'P', 'A', 'S', 'S', '\0'};
constexpr uint8_t kVersion = 1;
constexpr size_t kDigits = 12;
constexpr size_t kVersionAt = 8;
constexpr size_t kDigitsAt = 9;
constexpr size_t kCheckAt = 21;
// Eight bytes of magic, one version byte, twelve digits at 9 to 20 and the check byte at 21.
constexpr size_t kRecordBytes = 22;
constexpr int32_t kDefaultFileSize = 2048;
constexpr uint8_t kCheckSeed = 0x5A;
constexpr uint8_t kCheckMultiplier = 0x1F;
constexpr const char* kSeparators = " \t\n\r-";

// Multiplying before each digit makes the position count as well as the value. A first digit of 1
// gives 0x5A * 0x1F = 0xAE6, cut to 0xE6, then 0xE7 after the XOR.
uint8_t check_byte(const uint8_t* digits)
{
    uint8_t h = kCheckSeed;
    for (size_t i = 0; i < kDigits; ++i)
        h = uint8_t(h * kCheckMultiplier) ^ digits[i];
    return h;
}

// Digits are stored as the numbers 1 to 8, not as characters.
bool valid_digit(uint8_t d) { return d >= 1 && d <= 8; }

}  // namespace

void launcher_model_password_reload(LauncherModel* m)
{
    if (m == nullptr)
        return;
    // Emptied first, so a missing file, a short file or a bad record all end with no password
    // shown.
    m->password_text[0] = '\0';
    if (m->password_record_path == nullptr || m->password_record_path[0] == '\0')
        return;
    std::vector<uint8_t> file;
    if (!platform::read_whole_file(m->password_record_path, &file))
        return;
    const size_t at = m->password_offset > 0 ? size_t(m->password_offset) : 0;
    if (file.size() < at + kRecordBytes)
        return;
    const uint8_t* r = file.data() + at;
    if (std::memcmp(r, kMagic, sizeof kMagic) != 0 || r[kVersionAt] != kVersion)
        return;
    for (size_t i = 0; i < kDigits; ++i)
        if (!valid_digit(r[kDigitsAt + i]))
            return;
    if (check_byte(r + kDigitsAt) != r[kCheckAt])
        return;
    const uint8_t* d = r + kDigitsAt;
    std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3],
                  d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
}

void launcher_model_password_commit(LauncherModel* m, const char* text)
{
    if (m == nullptr || text == nullptr || m->password_record_path == nullptr || m->password_record_path[0] == '\0')
        return;
    uint8_t digits[kDigits];
    size_t count = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (std::strchr(kSeparators, *c) != nullptr)
            continue;
        // One wrong character or a thirteenth digit rejects the whole text before the file is
        // touched.
        if (*c < '1' || *c > '8' || count == kDigits)
            return;
        digits[count++] = uint8_t(*c - '0');
    }
    if (count != kDigits)
        return;
    std::vector<uint8_t> file;
    platform::read_whole_file(m->password_record_path, &file);  // a missing file starts empty
    const size_t at = m->password_offset > 0 ? size_t(m->password_offset) : 0;
    const size_t size = size_t(m->password_file_size > 0 ? m->password_file_size : kDefaultFileSize);
    // Only ever grows the file: existing bytes around the record are kept and new ones are zero. A
    // missing file with offset 0 and no size set becomes 2048 bytes.
    file.resize(std::max({file.size(), size, at + kRecordBytes}), 0);
    uint8_t* r = file.data() + at;
    std::memcpy(r, kMagic, sizeof kMagic);
    r[kVersionAt] = kVersion;
    std::memcpy(r + kDigitsAt, digits, kDigits);
    r[kCheckAt] = check_byte(digits);
    std::string error;
    // If the write fails, the text shown before stays.
    if (platform::write_file_atomic(m->password_record_path, file.data(), file.size(), &error))
        launcher_model_password_reload(m);
}
