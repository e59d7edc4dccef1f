/*
 * Reads a cue sheet line by line into file entries and tracks, and can write the sheet out again
 * with other file names. parse_cue_sheet carries the open track and its INDEX 00 from line to line
 * and records the track when INDEX 01 arrives, tied to the latest file entry. Names are resolved
 * against the sheet's folder as they are read, so the predicates on CueSheet work from stored
 * flags and do not touch the disk. Both the parser and the rewriter take FILE lines apart with
 * parse_file_line, so they agree on which lines name a file.
 */
#include "runtime/disc/cue_sheet.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <limits>
#include <system_error>

#include "runtime/disc/sector_layout.h"

namespace CorvaneV4 {

namespace {

constexpr size_t kFileKeywordSize = 4;  // "FILE"
constexpr int32_t kNoTrack = -1;

std::string upper_copy(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first whitespace-separated token at or after `from`; `end` receives the position after it.
std::string next_token(const std::string& line, size_t from, size_t* end)
{
    // from may equal line.size(), which yields an empty token, but must not exceed it, or substr
    // would throw.
    size_t start = from;
    while (start < line.size() && is_blank(line[start]))
        ++start;
    size_t stop = start;
    while (stop < line.size() && !is_blank(line[stop]))
        ++stop;
    *end = stop;
    return line.substr(start, stop - start);
}

// Name and type of a FILE line whose keyword starts at `keyword`; false for a line to skip.
bool parse_file_line(const std::string& line, size_t keyword, std::string* name, std::string* type)
{
    const size_t after = keyword + kFileKeywordSize;
    size_t rest = 0;
    // Quotes let a name contain blanks: FILE "My Disc.bin" BINARY gives My Disc.bin, while an
    // unquoted name ends at its first blank. An empty or unclosed quoted name rejects the line.
    const size_t quote = line.find('"', after);
    if (quote != std::string::npos) {
        const size_t close = line.find('"', quote + 1);
        if (close == std::string::npos || close == quote + 1)
            return false;
        *name = line.substr(quote + 1, close - quote - 1);
        rest = close + 1;
    } else {
        *name = next_token(line, after, &rest);
        if (name->empty())
            return false;
    }
    // A missing type still succeeds with an empty string, which the parser then records as not
    // BINARY.
    size_t unused = 0;
    *type = next_token(line, rest, &unused);
    return true;
}

// An INDEX position in frames. Each field is limited to nine digits by the pattern; a negative field
// or a position beyond the 32-bit range makes the line malformed.
bool index_position(int minutes, int seconds, int frames, int32_t* out)
{
    if (minutes < 0 || seconds < 0 || frames < 0)
        return false;
    // 02:10:05 gives 9000 + 750 + 5 = 9755. Nine-digit minutes exceed 32 bits once multiplied, so
    // the sum is formed in 64 bits before the range test.
    const int64_t position =
        int64_t(minutes) * kFramesPerMinute + int64_t(seconds) * kFramesPerSecond + int64_t(frames);
    if (position > std::numeric_limits<int32_t>::max())
        return false;
    *out = int32_t(position);
    return true;
}

bool exists_as_file(const std::filesystem::path& p)
{
    // The error_code overloads do not throw; a path whose existence cannot be determined counts as
    // absent.
    std::error_code ec;
    return std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec);
}

}  // namespace

bool CueSheet::usable() const
{
    if (!ok || files.empty())
        return false;
    for (const CueFileRef& f : files)
        if (!f.binary || !f.exists)
            return false;
    return true;
}

bool CueSheet::has_non_binary_file() const
{
    for (const CueFileRef& f : files)
        if (!f.binary)
            return true;
    return false;
}

// The result is 0 for an empty file list too, so check files before indexing with it.
size_t CueSheet::data_file_index() const
{
    for (const CueTrack& t : tracks)
        if (!t.audio && t.file_index < files.size())
            return t.file_index;
    return 0;
}

bool path_has_extension_ci(const std::filesystem::path& p, const char* ext)
{
    return upper_copy(p.extension().string()) == upper_copy(ext);
}

std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& dir, const std::string& name)
{
    std::string written = name;
    for (char& c : written)
        if (c == '\\')
            c = '/';
    const std::filesystem::path as_written(written);
    const std::filesystem::path candidate = as_written.is_absolute() ? as_written : dir / as_written;

    std::error_code ec;
    if (std::filesystem::exists(candidate, ec))
        return candidate;

    const std::filesystem::path parent = candidate.parent_path();
    if (!std::filesystem::is_directory(parent, ec))
        return candidate;
    // Only the last component is compared loosely; the folders above it must exist as written. If
    // several entries differ only in case, the first one the directory iterator yields wins, and
    // that order is unspecified.
    const std::string wanted = upper_copy(candidate.filename().string());
    std::filesystem::directory_iterator it(parent, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (upper_copy(it->path().filename().string()) == wanted)
            return it->path();
    // With no match the path as written comes back, so the caller still has a path to report and
    // finds it absent.
    return candidate;
}

CueSheet parse_cue_sheet(const std::filesystem::path& cue)
{
    CueSheet sheet;
    std::ifstream in(cue, std::ios::binary);
    if (!in)
        return sheet;
    sheet.ok = true;
    const std::filesystem::path dir = cue.parent_path();

    int32_t track = kNoTrack;
    bool audio = false;
    int32_t pending_index0 = 0;
    bool pending_has_index0 = false;

    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves the CR of a CRLF line ending in place, where it would otherwise
        // become part of the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Upper-casing keeps the length, so a position found in upper is valid in line, from which
        // the name is taken with its case kept.
        const std::string upper = upper_copy(line);

        const size_t file_keyword = upper.find("FILE");
        if (file_keyword != std::string::npos) {
            std::string name;
            std::string type;
            if (parse_file_line(line, file_keyword, &name, &type)) {
                CueFileRef ref;
                ref.name = name;
                ref.path = resolve_cue_relative_file(dir, name);
                ref.binary = upper_copy(type) == "BINARY";
                ref.exists = exists_as_file(ref.path);
                sheet.files.push_back(std::move(ref));
            }
            // INDEX positions count from the start of a file, so an open track and its INDEX 00
            // are not carried over to the next one.
            track = kNoTrack;
            pending_index0 = 0;
            pending_has_index0 = false;
            continue;
        }

        int number = 0;
        char mode[32] = {};
        if (std::sscanf(upper.c_str(), " TRACK %9d %31s", &number, mode) == 2) {
            track = number;
            audio = std::string(mode).find("AUDIO") != std::string::npos;
            pending_index0 = 0;
            pending_has_index0 = false;
            continue;
        }

        int index = 0;
        int minutes = 0;
        int seconds = 0;
        int frames = 0;
        int32_t position = 0;
        // track <= 0 covers both the no-track marker and a TRACK numbered 0. Lines matching none
        // of the three patterns end here as well.
        if (std::sscanf(upper.c_str(), " INDEX %9d %9d:%9d:%9d", &index, &minutes, &seconds, &frames) != 4 ||
            track <= 0 || sheet.files.empty() || !index_position(minutes, seconds, frames, &position))
            continue;
        // INDEX 00 is held until INDEX 01 completes the track; higher indexes are ignored. INDEX
        // 00 at 00:01:00 and INDEX 01 at 00:03:00 store 75 and 225.
        if (index == 0) {
            pending_index0 = position;
            pending_has_index0 = true;
        } else if (index == 1) {
            const size_t file = sheet.files.size() - 1;
            sheet.tracks.push_back({track, audio, file, position, pending_index0, pending_has_index0});
            // Closing the track means a repeated INDEX 01 adds no second entry.
            track = kNoTrack;
        }
    }
    return sheet;
}

std::string cue_sheet_text_with_files(const std::filesystem::path& cue, const std::vector<std::string>& files)
{
    std::ifstream in(cue, std::ios::binary);
    if (!in)
        return {};
    std::string text, line;
    size_t next = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t keyword = upper_copy(line).find("FILE");
        std::string name, type;
        if (keyword != std::string::npos && parse_file_line(line, keyword, &name, &type)) {
            // This catches too few names before files[next] is read; the test at the end catches
            // names left over.
            if (next == files.size() || files[next].find('"') != std::string::npos)
                return {};
            // Indentation before the keyword survives, but anything after the type is dropped. The
            // type is copied as written.
            line = line.substr(0, keyword) + "FILE \"" + files[next++] + "\" " + type;
        }
        // Line ends become LF, and the last line gets one even if the sheet had none.
        text += line + "\n";
    }
    return next == files.size() ? text : std::string();
}

}  // namespace CorvaneV4
