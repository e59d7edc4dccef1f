/*
 * Turns one chosen path into a mount path, a data path and a message. resolve_disc_path starts
 * with all three paths equal to the absolute choice, then hands the result by reference to
 * resolve_cue or resolve_image according to the extension, and each changes only what its case
 * needs. A sheet is mounted just when the cue parser calls it usable, and it is parsed anew at
 * each step, so no sheet is kept between them. File system calls report through error codes, and a
 * failed listing ends a search as if nothing had been found.
 */
#include "runtime/disc/disc_path.h"

#include <system_error>

#include "runtime/disc/cue_sheet.h"

namespace CorvaneV4 {

namespace {

constexpr char kQuote = '"';

bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ec;
    // Two existing files are compared by identity, so a link or another spelling of the path still
    // matches. Otherwise the normalized texts decide: "/d/x/../a.bin" equals "/d/a.bin".
    if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec)) {
        const bool same = std::filesystem::equivalent(a, b, ec);
        if (!ec)
            return same;
    }
    return a.lexically_normal() == b.lexically_normal();
}

std::filesystem::path absolute_or_self(const std::filesystem::path& p)
{
    std::error_code ec;
    std::filesystem::path out = std::filesystem::absolute(p, ec);
    return ec ? p : out;
}

bool has_image_extension(const std::filesystem::path& p)
{
    for (const char* ext : kImageExtensions)
        if (path_has_extension_ci(p, ext))
            return true;
    return false;
}

bool sheet_names_file(const CueSheet& sheet, const std::filesystem::path& image)
{
    if (!sheet.usable())
        return false;
    for (const CueFileRef& f : sheet.files)
        if (same_file_path(f.path, image))
            return true;
    return false;
}

std::filesystem::path find_owning_cue(const std::filesystem::path& image)
{
    std::error_code ec;
    std::filesystem::path stem_cue = image;
    stem_cue.replace_extension(".cue");
    // The sheet with the image's own stem is tried first (game.bin gives game.cue), but it must
    // also name the image, so an unrelated sheet of that name is passed over.
    if (std::filesystem::exists(stem_cue, ec) && sheet_names_file(parse_cue_sheet(stem_cue), image))
        return stem_cue;

    const std::filesystem::path dir = image.parent_path();
    if (!std::filesystem::is_directory(dir, ec))
        return {};
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& entry = it->path();
        if (path_has_extension_ci(entry, ".cue") && !same_file_path(entry, stem_cue) &&
            sheet_names_file(parse_cue_sheet(entry), image))
            return entry;
    }
    return {};
}

std::filesystem::path find_sibling_image(const std::filesystem::path& cue)
{
    std::error_code ec;
    for (const char* ext : kImageExtensions) {
        std::filesystem::path candidate = cue;
        candidate.replace_extension(ext);
        if (std::filesystem::exists(candidate, ec) && !std::filesystem::is_directory(candidate, ec))
            return candidate;
    }
    const std::filesystem::path dir = cue.parent_path();
    if (!std::filesystem::is_directory(dir, ec))
        return {};
    // The tries above put lower-case extensions after the sheet's stem; this pass also finds
    // game.BIN where the file system tells case apart.
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (it->path().stem() == cue.stem() && has_image_extension(it->path()))
            return it->path();
    return {};
}

std::string quoted(const std::filesystem::path& p) { return kQuote + p.filename().string() + kQuote; }

std::filesystem::path file_at(const CueSheet& sheet, size_t index, const std::filesystem::path& otherwise)
{
    // An index outside the file list, as with an empty list, gives the caller's own path.
    return index < sheet.files.size() ? sheet.files[index].path : otherwise;
}

std::string unusable_sheet_message(const CueSheet& sheet, const std::filesystem::path& cue)
{
    // The causes are tested in order and the first one found is worded, so the last message is
    // reached only by a sheet that was read, has no non-binary file and names at least one file.
    const std::string head = "The cue sheet " + quoted(cue);
    if (!sheet.ok)
        return head + " could not be read.";
    if (sheet.has_non_binary_file())
        return head +
               " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be"
               " mounted.";
    if (sheet.files.empty())
        return head + " names no FILE.";
    std::string message = head + " references files that are not next to it: ";
    bool first = true;
    for (const CueFileRef& f : sheet.files) {
        if (f.exists)
            continue;
        if (!first)
            message += ", ";
        message += kQuote + f.name + kQuote;
        first = false;
    }
    return message + ".";
}

// A raw image to mount in place of an unusable sheet: its data file, another of its files, or an
// image of the sheet's stem.
std::filesystem::path fallback_image(const CueSheet& sheet, const std::filesystem::path& cue)
{
    const size_t data = sheet.data_file_index();
    if (data < sheet.files.size() && sheet.files[data].binary && sheet.files[data].exists)
        return sheet.files[data].path;
    for (const CueFileRef& f : sheet.files)
        if (f.binary && f.exists)
            return f.path;
    return find_sibling_image(cue);
}

void resolve_cue(DiscPathResolution& r)
{
    const CueSheet sheet = parse_cue_sheet(r.requested_path);
    if (sheet.usable()) {
        r.mounts_cue = true;
        // mount_path already holds the sheet; only the data file must be looked up.
        r.data_path = file_at(sheet, sheet.data_file_index(), r.requested_path);
        return;
    }
    const std::filesystem::path fallback = fallback_image(sheet, r.requested_path);
    // With nothing to mount instead, the paths stay on the sheet and both flags stay false; the
    // message carries the reason.
    if (fallback.empty()) {
        r.message = unusable_sheet_message(sheet, r.requested_path);
        return;
    }
    r.mount_path = absolute_or_self(fallback);
    r.data_path = r.mount_path;
    r.fell_back = true;
    r.message = "The cue sheet " + quoted(r.requested_path) +
                " does not resolve to a usable BINARY payload; falling back to " + quoted(r.mount_path) +
                ". CD audio tracks described by the cue will not be available.";
}

void resolve_image(DiscPathResolution& r)
{
    const std::filesystem::path cue = find_owning_cue(r.requested_path);
    if (cue.empty())
        return;
    // find_owning_cue returns just the path of a sheet it found usable, so the sheet is read again
    // for its data file and tracks. Choosing an audio track's file therefore still gives the data
    // track's file as data_path.
    const CueSheet sheet = parse_cue_sheet(cue);
    r.mount_path = absolute_or_self(cue);
    r.data_path = file_at(sheet, sheet.data_file_index(), r.requested_path);
    r.mounts_cue = true;
    r.owning_cue_used = true;
    // A single-track sheet adds no audio tracks, so that swap is made without a message.
    if (sheet.tracks.size() > 1)
        r.message = "Mounting " + quoted(r.mount_path) + " instead of " + quoted(r.requested_path) +
                    " so the disc's " + std::to_string(sheet.tracks.size()) +
                    " tracks (including CD audio) are available.";
}

}  // namespace

DiscPathResolution resolve_disc_path(const std::filesystem::path& chosen)
{
    DiscPathResolution r;
    r.requested_path = absolute_or_self(chosen);
    r.mount_path = r.requested_path;
    r.data_path = r.requested_path;
    if (r.requested_path.empty() || path_has_extension_ci(r.requested_path, ".chd"))
        return r;
    if (path_has_extension_ci(r.requested_path, ".cue"))
        resolve_cue(r);
    else if (has_image_extension(r.requested_path))
        resolve_image(r);
    return r;
}

}  // namespace CorvaneV4
