// Cue sheets: the FILE entries of a sheet with the paths they resolve to, and the tracks with their
// INDEX positions. The parser never fails outright; it records what it understood and the
// predicates judge the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

struct CueFileRef {
    std::string name;            // as written in the sheet, case kept
    std::filesystem::path path;  // what `name` resolves to beside the sheet
    bool binary = false;         // the FILE type is BINARY
    bool exists = false;         // `path` exists and is not a directory
};

// Positions are frames from the start of the track's file (minutes * 4500 + seconds * 75 + frames).
struct CueTrack {
    int32_t number = 0;
    bool audio = false;
    size_t file_index = 0;
    int32_t index1 = 0;
    int32_t index0 = 0;
    bool has_index0 = false;
};

struct CueSheet {
    bool ok = false;  // the sheet file was opened and read
    std::vector<CueFileRef> files;
    std::vector<CueTrack> tracks;  // tracks that reached their INDEX 01, in sheet order

    // Read, names at least one file, and every file is BINARY and present.
    bool usable() const;
    bool has_non_binary_file() const;
    // The file of the first data track that names an existing entry of `files`; 0 when none.
    size_t data_file_index() const;
};

CueSheet parse_cue_sheet(const std::filesystem::path& cue);

// The text of the sheet `cue` with its FILE entries naming `files` instead, in order (each quoted,
// its type kept); every other line as it stands, so the tracks keep their layout. Empty when the
// sheet cannot be read, names another number of files, or a name holds a double quote.
std::string cue_sheet_text_with_files(const std::filesystem::path& cue, const std::vector<std::string>& files);

// The path a FILE name of a sheet in `dir` stands for: backslashes become separators, and when the
// name does not exist as written its last component is matched without regard to case.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& dir, const std::string& name);

// Whether the extension of `p` (dot included) equals `ext` (".cue") without regard to case.
bool path_has_extension_ci(const std::filesystem::path& p, const char* ext);

}  // namespace CorvaneV4
