/*
 * Finds the program's folder and pairs it with a state folder, then answers where each file is
 * read or written. The two folders being equal is the signal that everything stays beside the
 * program; the other functions test that instead of checking access to the program folder again.
 * When they differ, reads prefer the state folder and fall back to the program folder, while small
 * files are written to the state folder.
 */
#include "app/runtime_files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "config/project_root.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/log.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStateFolderName = "corvane";
constexpr const char* const kBindFiles[] = {"input.ini", "keybinds.ini"};

fs::path parent_of_absolute(const char* path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? fs::path{} : absolute.parent_path();
}

fs::path user_config_dir()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG convention asks, and HOME is tried next.
    if (xdg && xdg[0] == '/')
        return fs::path(xdg) / kStateFolderName;
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0')
        return fs::path(home) / ".config" / kStateFolderName;
    return {};
}

bool exists_any(const fs::path& path)
{
    std::error_code ec;
    // The link itself is examined, so a dangling symbolic link still counts as present.
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

fs::path exe_dir_from_argv(const char* argv0)
{
    std::error_code ec;
    // The kernel's link depends on neither argv0 nor the working folder. The sources below serve
    // only when it cannot be read.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty())
        return self.parent_path();
    const char* appimage = std::getenv("APPIMAGE");
    if (appimage && appimage[0] != '\0') {
        const fs::path dir = parent_of_absolute(appimage);
        if (!dir.empty())
            return dir;
    }
    if (argv0 && argv0[0] != '\0') {
        const fs::path dir = parent_of_absolute(argv0);
        if (!dir.empty())
            return dir;
    }
    return ".";
}

RuntimeFolders runtime_folders_for(const fs::path& exe_dir)
{
    return runtime_folders_for(exe_dir, ::access(exe_dir.c_str(), W_OK) == 0);
}

RuntimeFolders runtime_folders_for(const fs::path& exe_dir, bool exe_dir_writable)
{
    RuntimeFolders folders{exe_dir, exe_dir};
    if (exe_dir_writable)
        return folders;
    const fs::path user_dir = user_config_dir();
    // Without a usable home the pair stays equal, so later writes still aim at the program folder
    // although it is not writable.
    if (user_dir.empty())
        return folders;
    folders.state_dir = user_dir;
    static bool told = false;
    if (!told) {
        told = true;
        platform::log_progress("the program folder %s is not writable; settings and remembered paths live in %s",
                               exe_dir.c_str(), user_dir.c_str());
    }
    return folders;
}

// Returns the folder that holds rel, not the joined path; empty when the walk ends without a
// match.
fs::path find_upward(const fs::path& start, const fs::path& rel)
{
    std::error_code ec;
    fs::path folder = fs::absolute(start, ec);
    if (ec)
        folder = fs::current_path(ec);
    if (!fs::is_directory(folder, ec))
        folder = folder.parent_path();
    for (const fs::path& candidate : CorvaneV4::trusted_folders_upward(folder))
        if (exists_any(candidate / rel))
            return candidate;
    return {};
}

fs::path resolve_existing_runtime_path(const std::string& name, const fs::path& exe_dir)
{
    if (name.empty())
        return {};
    std::error_code ec;
    const fs::path path(name);
    // An absolute name is taken or refused as it stands and never searched for. A relative one is
    // tried in the program folder, then upward: found only in the parent of /opt/a/b, it resolves
    // below /opt/a if the walk gets that far.
    if (path.is_absolute())
        return fs::exists(path, ec) ? fs::absolute(path, ec) : fs::path{};
    if (fs::exists(exe_dir / path, ec))
        return fs::absolute(exe_dir / path, ec);
    const fs::path found = find_upward(exe_dir, path);
    return found.empty() ? fs::path{} : fs::absolute(found / path, ec);
}

fs::path sidecar_cfg_path(const RuntimeFolders& folders, const char* name) { return folders.state_dir / name; }

fs::path runtime_file_to_read(const RuntimeFolders& folders, const char* name)
{
    const fs::path own = folders.state_dir / name;
    // The result need not exist: with equal folders, or when neither folder has the file, the
    // caller gets a path it may fail to open.
    if (folders.state_dir == folders.exe_dir || exists_any(own))
        return own;
    return folders.exe_dir / name;
}

fs::path runtime_folder_to_write(const RuntimeFolders& folders, const char* name)
{
    const fs::path own = folders.exe_dir / name;
    std::error_code ec;
    // A writable subfolder is kept even inside a read-only program folder, so an existing cache
    // stays in use. Nothing is created here.
    if (folders.state_dir == folders.exe_dir || (fs::is_directory(own, ec) && ::access(own.c_str(), W_OK) == 0))
        return own;
    return folders.state_dir / name;
}

fs::path bind_files_folder(const RuntimeFolders& folders)
{
    if (folders.state_dir == folders.exe_dir)
        return folders.state_dir;
    std::error_code ec;
    fs::create_directories(folders.state_dir, ec);
    for (const char* name : kBindFiles) {
        const fs::path own = folders.state_dir / name;
        std::string text;
        bool exists = false;
        // A file already in the state folder is never overwritten, so the user's bindings survive;
        // after the first copy, changes to the program folder's file no longer reach it.
        if (exists_any(own) || !platform::read_text_file((folders.exe_dir / name).c_str(), &text, &exists, nullptr) ||
            !exists)
            continue;
        std::string error;
        // A failed copy is only reported; the loop goes on and the same folder is returned.
        if (!platform::write_file_atomic(own, text, &error))
            std::fprintf(stderr, "corvane: could not copy %s into %s: %s\n", name, folders.state_dir.c_str(),
                         error.c_str());
    }
    return folders.state_dir;
}

std::string read_cached_path(const RuntimeFolders& folders, const char* name)
{
    std::ifstream in(runtime_file_to_read(folders, name), std::ios::binary);
    if (!in)
        return {};
    std::string line;
    std::getline(in, line);
    // The stream is binary and getline removes only the newline, so a file with CRLF endings would
    // leave a carriage return in the path.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

void write_cached_path(const RuntimeFolders& folders, const char* name, const fs::path& path)
{
    std::error_code ec;
    if (folders.state_dir != folders.exe_dir)
        fs::create_directories(folders.state_dir, ec);
    // This is the place read_cached_path looks first, so the new value wins over an older file
    // beside the program. The result is dropped: a failed write goes unreported.
    platform::write_file_atomic(sidecar_cfg_path(folders, name), path.string() + "\n", nullptr);
}
