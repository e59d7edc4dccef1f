#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Linux allows at most 40 symbolic links in one path look-up; a longer chain is a loop.
constexpr int kMaxLinkHops = 40;
// Used when the process's umask cannot be read (it can only be read without changing it from /proc).
constexpr mode_t kFallbackUmask = 022;
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kOwnerOnlyMode = 0600;

bool fail(std::string* error, const std::string& what, const fs::path& path, int err)
{
    if (error)
        *error = "Could not " + what + " " + path.string() + ": " + std::strerror(err) + ".";
    return false;
}

// A symbolic link as the target means "write where it points": the link itself stays.
bool resolve_links(const fs::path& path, fs::path* out, std::string* error)
{
    fs::path current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) {
            *out = current;
            return true;
        }
        fs::path next = fs::read_symlink(current, ec);
        if (ec)
            return fail(error, "follow the link", current, ec.value());
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return fail(error, "follow the link", path, ELOOP);
}

mode_t process_umask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return kFallbackUmask;
}

// The replacement keeps the original's permissions (and owner, where the process may set it); a new
// file gets the usual mode under the umask, not mkstemp's private 0600.
void copy_permissions(int fd, const fs::path& target)
{
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Only a privileged process may give a file away; the permissions above still hold.
        }
    } else {
        ::fchmod(fd, kNewFileMode & ~process_umask());
    }
}

bool write_all(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Makes the rename itself durable. A folder that cannot be synced (some file systems refuse) leaves
// the new file in place, so this is best effort.
void sync_folder(const fs::path& folder)
{
    const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return;
    ::fsync(dfd);
    ::close(dfd);
}

}  // namespace

namespace {

bool write_file_atomic_as(const fs::path& path, const void* data, size_t size, bool owner_only, std::string* error)
{
    fs::path target;
    if (!resolve_links(path, &target, error))
        return false;

    // A fresh, unpredictable name created exclusively in the target's folder: nothing planted there
    // beforehand (a symbolic link, another file) can be followed or truncated.
    const fs::path folder = target.parent_path();
    std::string leaf = ".";
    leaf += target.filename().string();
    leaf += ".tmp.XXXXXX";
    std::string name = (folder / leaf).string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, "create a temporary file in", folder.empty() ? fs::path(".") : folder, errno);
    const fs::path temp = name;

    if (owner_only)
        ::fchmod(fd, kOwnerOnlyMode);
    else
        copy_permissions(fd, target);
    if (!write_all(fd, data, size)) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(error, "write", temp, err);
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(error, "flush", temp, err);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(error, "flush", temp, err);
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(error, "replace", target, err);
    }
    sync_folder(folder);
    return true;
}

}  // namespace

bool write_file_atomic(const fs::path& path, const void* data, size_t size, std::string* error)
{
    return write_file_atomic_as(path, data, size, false, error);
}

bool write_file_atomic_private(const fs::path& path, const void* data, size_t size, std::string* error)
{
    return write_file_atomic_as(path, data, size, true, error);
}

bool rename_no_replace(const fs::path& from, const fs::path& to, bool* taken, std::string* error)
{
    *taken = false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int err = errno;
    // A file system without the no-replace rename: a hard link refuses an existing name just as well.
    if (err == EINVAL || err == ENOSYS) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        err = errno;
    }
    *taken = err == EEXIST;
    return fail(error, "move", from, err);
}

bool remove_file_durably(const fs::path& path, std::string* error)
{
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT)
            return true;
        return fail(error, "remove", path, errno);
    }
    sync_folder(path.parent_path());
    return true;
}

}  // namespace platform
