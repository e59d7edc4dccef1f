/*
 * Serves picks of files, folders and names to write. A request first tries the desktop dialog;
 * only when none can be shown does it fill the global g_rom_picker, which the listing, navigation
 * and confirm functions then read and change. Confirming checks the selection or the folder
 * according to the mode, hands the path on by kind and closes the browser. A refused confirm
 * leaves it open with a message in its error field. Opening replaces the whole state, so a mode or
 * callback has to be set after it.
 */
#include "launcher/launcher_file_browser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "launcher/model/launcher_model_media.h"
#include "launcher/model/launcher_model_record.h"
#include "platform/launcher_pick_file.h"

namespace fs = std::filesystem;

BuiltinPicker g_rom_picker;

namespace {

constexpr size_t kFieldChars = 1023;
constexpr size_t kPickBufBytes = 512;  // the answer of a desktop dialog
constexpr const char* kNoFolder = "That folder does not exist or cannot be opened.";
constexpr const char* kCannotOpen = "Unable to open this folder.";
constexpr const char* kNotAFolder = "Select an existing folder.";
constexpr const char* kNotAFile = "Select an existing file of the types shown.";
constexpr const char* kNoName = "Type a name for the new file.";
constexpr const char* kNameIsAFolder = "That name is a folder; type a file name.";

std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_regular(const std::string& path)
{
    // The error_code overload does not throw on a denied or vanished path; such a path just counts
    // as not a regular file.
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

bool path_is_directory(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

const char* env(const char* name)
{
    // Unset and empty both come back as null, so callers need a single test.
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

std::string cut(std::string s)
{
    // A path of 1,100 bytes keeps its first 1,023.
    if (s.size() > kFieldChars)
        s.resize(kFieldChars);
    return s;
}

// Routes a confirmed path by kind. A kind not named here is taken as the game ROM, and an "other"
// pick without a callback is dropped.
void deliver(LauncherModel* m, int32_t kind, const char* path)
{
    if (kind == kPickBios) {
        launcher_model_request_bios_path(m, path);
    } else if (kind == kPickOther) {
        if (g_rom_picker.deliver_to)
            g_rom_picker.deliver_to(m, path);
    } else if (kind == kPickToolchainArchive) {
        if (m != nullptr) {
            launcher_copy_text(m->toolchain_archive, sizeof m->toolchain_archive, path);
            // The page frame shows this text for as long as it is not empty, so a new choice
            // clears it.
            m->error[0] = '\0';
        }
    } else {
        launcher_model_set_rom(m, path);
    }
}

// Tries places from the most to the least specific: the file already chosen for this kind, the
// disc hint, the AppImage's folder, HOME, then the working directory. The result may be a file,
// which the opener splits into selection and folder.
std::string start_place(const LauncherModel* m, int32_t kind)
{
    // An "other" pick has no path of its own in the model; without this test it would start from
    // the game's ROM.
    if (m != nullptr && kind != kPickOther) {
        const char* own = kind == kPickBios               ? m->settings.bios_path
                          : kind == kPickToolchainArchive ? m->toolchain_archive
                                                          : m->rom_path;
        if (is_regular(own))
            return own;
    }
    if (kind == kPickGameMedia)
        if (const char* hint = env("KEEL_DISC_HINT"); hint != nullptr && is_regular(hint))
            return hint;
    if (const char* image = env("KEEL_APPIMAGE_PATH")) {
        const std::string folder = fs::path(image).parent_path().string();
        if (path_is_directory(folder))
            return folder;
    }
    if (const char* home = env("HOME"))
        return home;
    std::error_code ec;
    return fs::current_path(ec).string();
}

// Jumps made by a click, Up or Home drop the selection too, so a file picked in the old folder is
// not confirmed by accident from the new one.
void go_to(const std::string& folder)
{
    g_rom_picker.folder = cut(folder);
    g_rom_picker.selection.clear();
    g_rom_picker.error.clear();
}

// Folders before files; each group by lower-case name, a name that begins another first.
bool entry_before(const PickerEntry& a, const PickerEntry& b)
{
    if (a.is_directory != b.is_directory)
        return a.is_directory;
    const std::string x = lower(a.path.filename().string()), y = lower(b.path.filename().string());
    // Bytes are compared as unsigned, so UTF-8 letters outside ASCII sort after "z" whatever the
    // sign of char.
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char l, char r) {
        return static_cast<unsigned char>(l) < static_cast<unsigned char>(r);
    });
}

// The first "*.ext" pattern's extension (".ext"), added to a new file's name that has none.
std::string default_extension(const std::vector<std::string>& patterns)
{
    // From "*.*" and "*.bin" this returns ".bin": the first is passed over because of its second
    // wildcard.
    for (const std::string& p : patterns)
        if (p.size() > 2 && p[0] == '*' && p[1] == '.' && p.find_first_of("*?", 1) == std::string::npos)
            return p.substr(1);
    return {};
}

std::vector<std::string> pattern_list(const char* const* patterns, int count)
{
    std::vector<std::string> list;
    // A null array and null items are skipped. If nothing remains, the empty list lets every file
    // through.
    for (int i = 0; patterns != nullptr && i < count; ++i)
        if (patterns[i] != nullptr)
            list.emplace_back(patterns[i]);
    return list;
}

const char* title_for(int32_t kind, const char* title)
{
    return title != nullptr && title[0] != '\0' ? title
           : kind == kPickBios                  ? "Select BIOS file"
           : kind == kPickToolchainArchive      ? "Select toolchain zip"
           : kind == kPickOther                 ? "Select file"
                                                : "Select game file";
}

// The desktop's dialog for a pick; false when none can be shown (the browser serves it then). A
// chosen path is in `chosen`; a cancelled or refused pick leaves it empty.
bool native_pick(BuiltinPickerMode mode, const char* title, const char* const* patterns, int count,
                 const char* description, std::string* chosen)
{
    chosen->clear();
    if (launcher_native_file_picker_available() == 0)
        return false;
    char buf[kPickBufBytes] = {};
    const size_t n = count > 0 ? size_t(count) : 0;
    bool no_dialog = false;
    bool picked = false;
    if (mode == kPickFolder) {
        picked = launcher_pick_folder(title, buf, sizeof buf, &no_dialog);
    } else if (mode == kPickPathToWrite) {
        picked = launcher_pick_save_file(title, patterns, n, description, buf, sizeof buf, &no_dialog);
    } else {
        // This call folds its outcomes into one number: 1 is a pick, a negative value means no
        // dialog, and anything else is treated as a cancel.
        const int result = launcher_try_pick_file(title, patterns, n, description, buf, sizeof buf);
        picked = result == 1;
        no_dialog = result < 0;
    }
    // Tested before "picked", or a missing dialog would look like a cancel and the built-in
    // browser would never open.
    if (no_dialog)
        return false;
    if (!picked)
        return true;
    fs::path path(buf);
    // With the pattern "*.srm", an answer of "save" becomes "save.srm", while "save.txt" stays as
    // it was typed.
    if (mode == kPickPathToWrite && !path.has_extension())
        path += default_extension(pattern_list(patterns, count));
    *chosen = path.string();
    return true;
}

// The path a write pick delivers; empty when refused, with the reason in `error`.
std::string write_target(std::string* error)
{
    fs::path typed(g_rom_picker.selection);
    // A trailing slash, as in "saves/", leaves no file name and is refused like an empty field.
    if (typed.empty() || !typed.has_filename()) {
        *error = kNoName;
        return {};
    }
    // With /home/u shown, "cards/a" becomes /home/u/cards/a; an absolute path ignores the shown
    // folder.
    fs::path target = typed.is_absolute() ? typed : fs::path(g_rom_picker.folder) / typed;
    if (path_is_directory(target.string())) {
        *error = kNameIsAFolder;
        return {};
    }
    if (!target.has_extension())
        target += default_extension(g_rom_picker.patterns);
    // Tested again because the extension made a different name: "out" may be free while "out.bin"
    // is a folder.
    if (path_is_directory(target.string())) {
        *error = kNameIsAFolder;
        return {};
    }
    // The parent folder has to exist already, as nothing here creates one.
    if (!path_is_directory(target.parent_path().string())) {
        *error = kNotAFolder;
        return {};
    }
    error->clear();
    return target.string();
}

}  // namespace

bool builtin_picker_matches(const fs::path& path)
{
    if (g_rom_picker.patterns.empty())
        return true;
    const std::string name = lower(path.filename().string());
    // Three shapes are understood: a catch-all, an exact name, and a star followed by a plain
    // suffix. Other wildcards are not expanded, so "disc?.bin" does not match "disc1.bin".
    for (const std::string& raw : g_rom_picker.patterns) {
        const std::string p = lower(raw);
        if (p.empty() || p == "*" || p == "*.*" || p == name)
            return true;
        if (p[0] == '*') {
            // For "*.bin" the rest is ".bin", compared with the last four characters of the name.
            // The size test keeps the unsigned offset from wrapping on shorter names.
            const std::string rest = p.substr(1);
            if (rest.find_first_of("*?") == std::string::npos && name.size() >= rest.size() &&
                name.compare(name.size() - rest.size(), rest.size(), rest) == 0)
                return true;
        }
    }
    return false;
}

void open_builtin_file_picker(LauncherModel* m, BuiltinPickerKind kind, const char* title,
                              const char* const* patterns, int count, const char* description, bool embedded)
{
    // The fresh object sets the mode back to an existing file and drops the last callback and
    // messages, so none of them leaks into this pick.
    g_rom_picker = BuiltinPicker{};
    g_rom_picker.open = true;
    g_rom_picker.kind = kind;
    g_rom_picker.embedded = embedded;
    g_rom_picker.title = title_for(kind, title);
    g_rom_picker.patterns = pattern_list(patterns, count);
    if (description != nullptr)
        g_rom_picker.description = description;
    std::string place = start_place(m, kind);
    // A start place of /roms/a.bin opens /roms with the full path /roms/a.bin preselected.
    if (is_regular(place)) {
        g_rom_picker.selection = cut(place);
        place = fs::path(place).parent_path().string();
    }
    std::error_code ec;
    // HOME comes back from start_place unchecked, so a bad one falls back to the working directory
    // here.
    g_rom_picker.folder = cut(path_is_directory(place) ? place : fs::current_path(ec).string());
    g_rom_picker.focus_file = true;
}

void request_file_picker(LauncherModel* m, BuiltinPickerKind kind, const char* title, const char* const* patterns,
                         int count, const char* description, bool embedded)
{
    std::string chosen;
    if (!native_pick(kPickExistingFile, title_for(kind, title), patterns, count, description, &chosen)) {
        open_builtin_file_picker(m, kind, title, patterns, count, description, embedded);
        return;
    }
    // The dialog was shown and gave no path, so the built-in browser must not open as a second
    // question.
    if (chosen.empty())
        return;
    g_rom_picker.kind = kind;
    deliver(m, kind, chosen.c_str());
}

void request_other_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                          const char* description, BuiltinPickerMode mode, const char* start,
                          PickerDelivery deliver_to)
{
    std::string chosen;
    if (native_pick(mode, title_for(kPickOther, title), patterns, count, description, &chosen)) {
        if (!chosen.empty() && deliver_to)
            deliver_to(m, chosen.c_str());
        return;
    }
    open_builtin_file_picker(m, kPickOther, title, patterns, count, description, false);
    g_rom_picker.mode = mode;
    g_rom_picker.deliver_to = std::move(deliver_to);
    // The caller's start counts only when it names a regular file or a folder that exists;
    // otherwise the folder that opening chose stays.
    const std::string place = start != nullptr ? start : "";
    if (is_regular(place)) {
        g_rom_picker.selection = cut(place);
        g_rom_picker.folder = cut(fs::path(place).parent_path().string());
    } else if (path_is_directory(place)) {
        g_rom_picker.folder = cut(place);
    }
    // A folder pick has no file; a new file starts from an empty name, so that Use never lands on
    // the file it started beside.
    if (mode != kPickExistingFile)
        g_rom_picker.selection.clear();
}

std::vector<PickerEntry> builtin_picker_list(const std::string& folder, std::string* error)
{
    std::vector<PickerEntry> entries;
    std::error_code ec;
    // Without skip_permission_denied: with it a folder that refuses reading opens as an empty
    // list, and the player would never be told it cannot be read.
    fs::directory_iterator it(folder, ec);
    if (ec) {
        // A message already present is kept, so listing the folder does not overwrite the text set
        // when it was entered.
        if (error != nullptr && error->empty())
            *error = kCannotOpen;
        return entries;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // A read error midway ends the listing but keeps the entries gathered so far.
        if (ec)
            break;
        fs::file_type type = it->symlink_status(ec).type();
        // symlink_status does not follow links, so links and unknown types get a second lookup
        // that does. A link to a folder is thus listed and opened as a folder.
        if (ec || type == fs::file_type::symlink || type == fs::file_type::unknown) {
            type = fs::status(it->path(), ec).type();
            if (ec)
                continue;
        }
        const bool dir = type == fs::file_type::directory;
        // Anything that is not a folder is listed by name alone; whether it is a regular file is
        // checked when it is confirmed.
        if (dir || (g_rom_picker.mode != kPickFolder && builtin_picker_matches(it->path())))
            entries.push_back({it->path(), dir});
    }
    std::sort(entries.begin(), entries.end(), entry_before);
    return entries;
}

void builtin_picker_enter_folder(const std::string& folder)
{
    // A folder that fails the test still becomes the shown one, so the typed text stays for
    // correction. The test runs on the shortened text, the same path that will be listed.
    g_rom_picker.folder = cut(folder);
    g_rom_picker.error = path_is_directory(g_rom_picker.folder) ? "" : kNoFolder;
}

void builtin_picker_up()
{
    // The parent of "/" is "/" itself and a bare relative name has an empty parent; in both cases
    // the folder stays as it is.
    const fs::path parent = fs::path(g_rom_picker.folder).parent_path();
    if (!parent.empty() && parent.string() != g_rom_picker.folder)
        go_to(parent.string());
}

void builtin_picker_home()
{
    if (const char* home = std::getenv("HOME"))
        go_to(home);
}

void builtin_picker_click(const PickerEntry& entry)
{
    if (entry.is_directory) {
        go_to(entry.path.string());
    } else {
        g_rom_picker.selection = cut(entry.path.string());
        g_rom_picker.error.clear();
    }
}

bool builtin_picker_use_selected(LauncherModel* m)
{
    if (g_rom_picker.mode == kPickPathToWrite) {
        const std::string target = write_target(&g_rom_picker.error);
        if (target.empty())
            return false;
        deliver(m, g_rom_picker.kind, target.c_str());
        g_rom_picker.open = false;
        return true;
    }
    if (g_rom_picker.mode == kPickFolder) {
        // The folder field can hold a path that was refused on entry, and a folder can vanish
        // while shown, so it is tested again here.
        if (!path_is_directory(g_rom_picker.folder)) {
            g_rom_picker.error = kNotAFolder;
            return false;
        }
        const std::string chosen = g_rom_picker.folder;
        deliver(m, g_rom_picker.kind, chosen.c_str());
        g_rom_picker.open = false;
        return true;
    }
    const std::string& chosen = g_rom_picker.selection;
    // The selection may have been preset by the opener and never passed the filtered list, so both
    // the file and its name are checked here.
    if (is_regular(chosen) && builtin_picker_matches(chosen)) {
        deliver(m, g_rom_picker.kind, chosen.c_str());
        g_rom_picker.open = false;
        return true;
    }
    g_rom_picker.error = g_rom_picker.kind == kPickBios ? "Select an existing BIOS image (.bin / .rom)."
                         : g_rom_picker.kind == kPickToolchainArchive
                             ? "Select an existing toolchain .zip archive."
                         : g_rom_picker.kind == kPickOther
                             ? kNotAFile
                             : "Select an existing file matching this game's file types.";
    return false;
}

void builtin_picker_cancel() { g_rom_picker.open = false; }
