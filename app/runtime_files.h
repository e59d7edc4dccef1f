// The files the shell finds by itself (game.toml, settings.toml, BIOS images, the bios.cfg and
// disc.cfg sidecars) are looked up from the program's folder, not from the working folder. Where
// the program's folder cannot be written (a system-wide install), the files the shell writes beside
// the program live in the user's configuration folder instead, and are read from there first.
#pragma once

#include <filesystem>
#include <string>

// The program's folder: the running executable's folder, else that of $APPIMAGE, else that of
// argv[0] (may be null), else ".". Never empty.
std::filesystem::path exe_dir_from_argv(const char* argv0);

// Where the program's own files are read and written.
struct RuntimeFolders {
    std::filesystem::path exe_dir;
    // exe_dir, or $XDG_CONFIG_HOME/corvane (~/.config/corvane) when exe_dir is not writable.
    std::filesystem::path state_dir;
};

// Decides the state folder for a program folder; the first time it is not the program folder the
// shell says so once on standard output.
RuntimeFolders runtime_folders_for(const std::filesystem::path& exe_dir);
// The same decision with the folder's writability given.
RuntimeFolders runtime_folders_for(const std::filesystem::path& exe_dir, bool exe_dir_writable);

// The nearest folder, from `start` (a file starts at its folder) upwards, in which `rel` exists
// (a file or a folder); empty when none. The climb ends at a folder others may write to and after
// eight folders, so nothing planted in a shared parent is found.
std::filesystem::path find_upward(const std::filesystem::path& start, const std::filesystem::path& rel);

// An existing file's absolute path, or empty: an absolute name as it is; a relative one in the
// program's folder, else through find_upward from there.
std::filesystem::path resolve_existing_runtime_path(const std::string& name, const std::filesystem::path& exe_dir);

// A file the shell keeps beside the program ("bios.cfg", "disc.cfg", "settings.toml"): the path it
// is written to, and the path it is read from (the state folder's copy, else the program folder's).
std::filesystem::path sidecar_cfg_path(const RuntimeFolders& folders, const char* name);
std::filesystem::path runtime_file_to_read(const RuntimeFolders& folders, const char* name);

// A folder the program writes into beside itself ("mods", "cache"): that folder when it, or the
// program's folder, can be written; else the one of that name in the state folder.
std::filesystem::path runtime_folder_to_write(const RuntimeFolders& folders, const char* name);

// The folder of the bind files (input.ini, keybinds.ini) that the launcher and the runtime both read
// and rewrite: the state folder. When that is not the program folder, a bind file the program folder
// holds and the state folder lacks is copied over first, so earlier bindings carry over.
std::filesystem::path bind_files_folder(const RuntimeFolders& folders);

// The remembered path: the sidecar's first line without its trailing \r and \n; empty when the
// file is missing or its first line is empty. Nothing else is trimmed or checked.
std::string read_cached_path(const RuntimeFolders& folders, const char* name);
// Replaces the sidecar with the path and one line feed (through a temporary file, so a crash never
// leaves half a path); a sidecar that cannot be written is skipped.
void write_cached_path(const RuntimeFolders& folders, const char* name, const std::filesystem::path& path);
