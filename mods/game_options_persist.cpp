/*
 * Carries chosen bytes of guest memory from one run to the next through a text file of name=value
 * lines. game_options_configure has to come first: it copies the field table into s_options and
 * reads the file. From then on psx_game_option_store swaps in loaded values as the game stores
 * them, and game_options_save_now reads the fields back from guest memory and writes the file
 * anew. All of them share the one static s_options without a lock, and a count of 0 there means
 * persistence is off.
 */
#include "mods/game_options_persist.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"
#include "runtime/core/memory.h"
#include "runtime/diag/debug_request.h"

namespace {

constexpr size_t kNameCapacity = 32;   // 31 characters and the terminating zero
constexpr size_t kPathCapacity = 1024;  // 1023 characters
constexpr int kLineCapacity = 256;      // 255 characters read at a time
// Drops the top three address bits, so 0x80012340 and 0x00012340 name the same field.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr size_t kJsonEscapeGrowth = 6;  // one byte at most becomes \u00XX
constexpr const char* kHeaderLine = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
constexpr const char* kVersionKey = "format_version";

// size is 1 or 2, and min and max are both allowed values. loaded_value means something only while
// loaded is true.
struct OptionField {
    char name[kNameCapacity];
    uint32_t address;
    uint8_t size;
    int32_t min, max;
    bool loaded;
    uint32_t loaded_value;
};

// have_file means that at least one value was accepted, not merely that the file exists;
// file_opened tells that. matched and rejected count lines, so a name given twice can count twice.
struct OptionsState {
    OptionField fields[kGameOptionsMaxFields];
    int count;
    char path[kPathCapacity];
    bool have_file;
    int file_opened, matched, rejected, version_rejected;
};
OptionsState s_options;

// Cuts a text that is too long and still ends it with a zero. src must not be null and capacity
// must be at least 1.
void copy_text(char* dst, size_t capacity, const char* src)
{
    const size_t n = std::min(std::strlen(src), capacity - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Automatic base, leading blanks and a sign allowed, stops at the first non-digit, saturating at
// the signed 32-bit range.
int32_t read_value(const char* text)
{
    errno = 0;
    // Base 0 reads "0x1F" as 31 and "010" as 8; a text without digits gives 0.
    const long long v = std::strtoll(text, nullptr, 0);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return int32_t(v);
}

// Splits the line in place at the first "=" and compares the name exactly, blanks included. A
// value out of range is counted and dropped, not clamped: with limits 0 to 10, 12 leaves the field
// as it was. When a name occurs on several lines, the last accepted value stands.
void read_line(char* line)
{
    if (line[0] == '\n' || line[0] == '\r' || line[0] == '#')
        return;
    char* equals = std::strchr(line, '=');
    if (equals == nullptr)
        return;
    *equals = '\0';
    const int32_t value = read_value(equals + 1);
    for (int i = 0; i < s_options.count; ++i) {
        OptionField& f = s_options.fields[i];
        if (std::strcmp(f.name, line) != 0)
            continue;
        if (value < f.min || value > f.max) {
            ++s_options.rejected;
            return;
        }
        f.loaded = true;
        f.loaded_value = uint32_t(value);
        ++s_options.matched;
        return;
    }
}

void load_file()
{
    FILE* f = std::fopen(s_options.path, "r");
    if (f == nullptr)
        return;
    s_options.file_opened = 1;
    char line[kLineCapacity];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        char* equals = std::strchr(line, '=');
        // Comparing the length as well makes the key match whole: "format_version2=1" goes on to
        // read_line as an ordinary name.
        if (equals != nullptr && size_t(equals - line) == std::strlen(kVersionKey) &&
            std::strncmp(line, kVersionKey, std::strlen(kVersionKey)) == 0) {
            if (read_value(equals + 1) > kGameOptionsFormatVersion) {
                // Nothing of a newer format is used.
                s_options.version_rejected = 1;
                s_options.matched = 0;
                for (int i = 0; i < s_options.count; ++i)
                    s_options.fields[i].loaded = false;
                std::fclose(f);
                return;
            }
            continue;
        }
        read_line(line);
    }
    std::fclose(f);
    s_options.have_file = s_options.matched >= 1;
}

// Low byte first: 0x34 at the address and 0x12 after it give 0x1234.
uint32_t current_value(const OptionField& f)
{
    uint32_t value = psx_read_byte(f.address) & 0xFF;
    if (f.size == 2)
        value |= (psx_read_byte(f.address + 1) & 0xFF) << 8;
    return value;
}

}  // namespace

// Copies path and names, so the caller's arrays may go away afterwards. addrs and sizes have no
// null fallback and need an entry for each field taken.
void game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes, const char* const* names,
                            const int32_t* mins, const int32_t* maxes, int count)
{
    s_options.count = 0;
    if (path == nullptr || count < 1)
        return;
    copy_text(s_options.path, sizeof s_options.path, path);
    const int taken = count < kGameOptionsMaxFields ? count : kGameOptionsMaxFields;
    for (int i = 0; i < taken; ++i) {
        OptionField& f = s_options.fields[i];
        copy_text(f.name, sizeof f.name, names != nullptr && names[i] != nullptr ? names[i] : "f");
        f.address = addrs[i];
        f.size = sizes[i] == 2 ? 2 : 1;
        f.min = mins != nullptr ? mins[i] : INT32_MIN;
        f.max = maxes != nullptr ? maxes[i] : INT32_MAX;
        f.loaded = false;
        f.loaded_value = 0;
    }
    // load_file matches names against the first count fields and adds to the counters, so the
    // table, the count and the zeroed counters must be in place before it runs.
    s_options.count = taken;
    s_options.have_file = false;
    s_options.file_opened = s_options.matched = s_options.rejected = s_options.version_rejected = 0;
    load_file();
}

// Matches a field's first byte only. It answers with the file's value on each call, not just the
// first, so it belongs at the game's initial store; used at later stores it would undo the
// player's changes.
uint32_t psx_game_option_store(uint32_t addr, uint32_t value)
{
    if (!s_options.have_file)
        return value;
    for (int i = 0; i < s_options.count; ++i) {
        const OptionField& f = s_options.fields[i];
        if ((f.address & kPhysicalMask) != (addr & kPhysicalMask))
            continue;
        return f.loaded ? f.loaded_value : value;
    }
    return value;
}

// Needs guest memory to be still readable. Values are written without a range check; min and max
// are applied at the next load.
void game_options_save_now()
{
    if (s_options.count == 0)
        return;
    uint32_t values[kGameOptionsMaxFields];
    bool any = false;
    for (int i = 0; i < s_options.count; ++i) {
        values[i] = current_value(s_options.fields[i]);
        any = any || values[i] != 0;
    }
    if (!any && !s_options.have_file)
        return;
    std::string text = kHeaderLine;
    text += std::string(kVersionKey) + "=" + std::to_string(kGameOptionsFormatVersion) + "\n";
    for (int i = 0; i < s_options.count; ++i)
        text += std::string(s_options.fields[i].name) + "=" + std::to_string(values[i]) + "\n";
    // A failure at exit is silent; the previous file stays whole.
    platform::write_file_atomic(s_options.path, text, nullptr);
}

// A result of size or more means the text was cut short.
int game_options_debug_json(char* buf, int size)
{
    if (buf == nullptr || size <= 0)
        return 0;
    char path[kPathCapacity];
    copy_text(path, sizeof path, s_options.path);
    for (char* c = path; *c != '\0'; ++c)
        if (*c == '\\')
            *c = '/';
    // Paths and names are the player's and the game description's texts: quoted for JSON.
    char path_json[kPathCapacity * kJsonEscapeGrowth];
    json_escape_string(path_json, sizeof path_json, path);
    int used = std::snprintf(buf, size_t(size),
                             "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
                             "\"version_rejected\":%d,\"format_version\":%d,\"path\":\"%s\",\"fields\":[",
                             s_options.count, s_options.have_file ? 1 : 0, s_options.file_opened, s_options.matched,
                             s_options.rejected, s_options.version_rejected, kGameOptionsFormatVersion, path_json);
    // used adds up the full lengths, even of cut text. If the head needs 150 bytes and size is
    // 100, used is 150, and this test keeps size - used from going negative.
    for (int i = 0; i < s_options.count && used < size; ++i) {
        const OptionField& f = s_options.fields[i];
        char name_json[kNameCapacity * kJsonEscapeGrowth];
        json_escape_string(name_json, sizeof name_json, f.name);
        // The key "loaded" holds the value from the file, "valid" tells whether there was one, and
        // "cur" is read from guest memory now.
        used += std::snprintf(buf + used, size_t(size - used),
                              "%s{\"name\":\"%s\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,"
                              "\"loaded\":%u,\"valid\":%d,\"cur\":%u}",
                              i ? "," : "", name_json, f.address, f.size, f.min, f.max, f.loaded_value, f.loaded ? 1 : 0,
                              current_value(f));
    }
    if (used < size)
        used += std::snprintf(buf + used, size_t(size - used), "]}");
    return used;
}
