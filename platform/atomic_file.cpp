#include "platform/atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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
constexpr char kTempMark[] = ".tmp.";
constexpr char kTempRandom[] = "XXXXXX";
constexpr size_t kTempMarkChars = sizeof kTempMark - 1;
constexpr size_t kTempRandomChars = sizeof kTempRandom - 1;
// A sweep at start-up may take a fresh temporary between its creation and its lock; the writer then
// makes another. Two sweeps in a row at that very moment are already unlikely.
constexpr int kCreateTries = 8;
constexpr size_t kStatusBytes = 4096;
constexpr char kUmaskField[] = "Umask:";
constexpr int kOctalBase = 8;

// Where a write failed: what was being done, on which path, and the system's error.
struct Failure {
    const char* what = "";
    char path[PATH_MAX] = "";
    int err = 0;
};

// Text into a fixed buffer; false when it does not fit whole.
bool put(char* out, size_t cap, size_t* len, const char* text, size_t n)
{
    if (*len + n >= cap)
        return false;
    std::memcpy(out + *len, text, n);
    *len += n;
    out[*len] = '\0';
    return true;
}

bool put(char* out, size_t cap, size_t* len, const char* text) { return put(out, cap, len, text, std::strlen(text)); }

bool fail(Failure* f, const char* what, const char* path, int err)
{
    f->what = what;
    size_t len = 0;
    f->path[0] = '\0';
    put(f->path, sizeof f->path, &len, path);
    f->err = err;
    return false;
}

// The length of the folder part of a path, its last separator included (0 when it has none).
size_t folder_prefix(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? size_t(slash - path) + 1 : 0;
}

// The folder of a path as a name to open: "." for none, "/" for the root.
void folder_of(const char* path, char* out)
{
    size_t n = folder_prefix(path);
    if (n > 1)
        --n;
    size_t len = 0;
    out[0] = '\0';
    if (n == 0)
        put(out, PATH_MAX, &len, ".");
    else
        put(out, PATH_MAX, &len, path, n);
}

// A symbolic link as the target means "write where it points": the link itself stays.
bool resolve_links(const char* path, char* out, Failure* f)
{
    char current[PATH_MAX];
    size_t len = 0;
    current[0] = '\0';
    if (!put(current, sizeof current, &len, path))
        return fail(f, "follow the link", path, ENAMETOOLONG);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st{};
        if (::lstat(current, &st) != 0 || !S_ISLNK(st.st_mode)) {
            std::memcpy(out, current, len + 1);
            return true;
        }
        char next[PATH_MAX];
        const ssize_t n = ::readlink(current, next, sizeof next - 1);
        if (n < 0)
            return fail(f, "follow the link", current, errno);
        next[n] = '\0';
        char joined[PATH_MAX];
        size_t joined_len = 0;
        joined[0] = '\0';
        const bool fits = next[0] == '/' ? put(joined, sizeof joined, &joined_len, next)
                                         : put(joined, sizeof joined, &joined_len, current, folder_prefix(current)) &&
                                               put(joined, sizeof joined, &joined_len, next);
        if (!fits)
            return fail(f, "follow the link", current, ENAMETOOLONG);
        std::memcpy(current, joined, joined_len + 1);
        len = joined_len;
    }
    return fail(f, "follow the link", path, ELOOP);
}

// "<folder>/.<name>.tmp.XXXXXX" for the target "<folder>/<name>".
bool temporary_pattern(const char* target, char* out)
{
    const size_t prefix = folder_prefix(target);
    size_t len = 0;
    out[0] = '\0';
    return put(out, PATH_MAX, &len, target, prefix) && put(out, PATH_MAX, &len, ".") &&
           put(out, PATH_MAX, &len, target + prefix) && put(out, PATH_MAX, &len, kTempMark) &&
           put(out, PATH_MAX, &len, kTempRandom);
}

// Whether the name in the folder still is the open file (a sweep may have removed it).
bool names_file(const char* name, int fd)
{
    struct stat open_file{}, named{};
    return ::fstat(fd, &open_file) == 0 && ::lstat(name, &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

// A fresh, unpredictable name created exclusively in the target's folder, so nothing planted there
// beforehand (a symbolic link, another file) can be followed or truncated; locked for as long as the
// writer holds it open, which is how a sweep tells it from one that a killed writer left.
int open_locked_temporary(const char* pattern, char* name)
{
    for (int attempt = 0; attempt < kCreateTries; ++attempt) {
        std::memcpy(name, pattern, std::strlen(pattern) + 1);
        const int fd = ::mkostemp(name, O_CLOEXEC);
        if (fd < 0)
            return -1;
        if (::flock(fd, LOCK_EX) == 0 && names_file(name, fd))
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Read through plain system calls, so that a signal handler may ask too.
mode_t process_umask()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kFallbackUmask;
    char text[kStatusBytes];
    size_t len = 0;
    for (ssize_t n; len < sizeof text - 1 && (n = ::read(fd, text + len, sizeof text - 1 - len)) > 0;)
        len += size_t(n);
    ::close(fd);
    text[len] = '\0';
    const char* field = std::strstr(text, kUmaskField);
    if (field == nullptr)
        return kFallbackUmask;
    const char* p = field + sizeof kUmaskField - 1;
    while (*p == ' ' || *p == '\t')
        ++p;
    mode_t mask = 0;
    for (; *p >= '0' && *p < '0' + kOctalBase; ++p)
        mask = mask * kOctalBase + mode_t(*p - '0');
    return mask;
}

// The replacement keeps the original's permissions (and owner, where the process may set it); a new
// file gets the usual mode under the umask, not mkstemp's private 0600.
void copy_permissions(int fd, const char* target)
{
    struct stat st{};
    if (::stat(target, &st) == 0) {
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
void sync_folder(const char* folder)
{
    const int dfd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return;
    ::fsync(dfd);
    ::close(dfd);
}

bool drop_temporary(Failure* f, const char* what, const char* path, AtomicFileStream* stream)
{
    const int err = errno;
    atomic_stream_abandon(stream);
    return fail(f, what, path, err);
}

bool begin_stream(AtomicFileStream* stream, const char* path, bool owner_only, Failure* f)
{
    stream->fd = -1;
    if (!resolve_links(path, stream->target, f))
        return false;
    folder_of(stream->target, stream->folder);
    char pattern[PATH_MAX];
    if (!temporary_pattern(stream->target, pattern))
        return fail(f, "create a temporary file in", stream->folder, ENAMETOOLONG);
    stream->fd = open_locked_temporary(pattern, stream->temp);
    if (stream->fd < 0)
        return fail(f, "create a temporary file in", stream->folder, errno);
    if (owner_only)
        ::fchmod(stream->fd, kOwnerOnlyMode);
    else
        copy_permissions(stream->fd, stream->target);
    return true;
}

bool commit_stream(AtomicFileStream* stream, Failure* f)
{
    if (stream->fd < 0)
        return fail(f, "write", stream->target, EBADF);
    if (::fsync(stream->fd) != 0)
        return drop_temporary(f, "flush", stream->temp, stream);
    // Renamed while still open and locked, so no sweep ever takes a whole, unpublished file. The
    // bytes are on the disk already, so closing afterwards cannot lose them.
    if (std::rename(stream->temp, stream->target) != 0)
        return drop_temporary(f, "replace", stream->target, stream);
    ::close(stream->fd);
    stream->fd = -1;
    sync_folder(stream->folder);
    return true;
}

// The one-shot writer: fixed buffers and system calls only.
bool write_via_temporary(const char* path, const void* data, size_t size, bool owner_only, Failure* f)
{
    AtomicFileStream stream;
    if (!begin_stream(&stream, path, owner_only, f))
        return false;
    if (!write_all(stream.fd, data, size))
        return drop_temporary(f, "write", stream.temp, &stream);
    return commit_stream(&stream, f);
}

// The failure as the one sentence callers show; always false.
bool report(const Failure& f, std::string* error)
{
    if (error)
        *error = std::string("Could not ") + f.what + " " + f.path + ": " + std::strerror(f.err) + ".";
    return false;
}

bool write_reporting(const fs::path& path, const void* data, size_t size, bool owner_only, std::string* error)
{
    Failure f;
    return write_via_temporary(path.c_str(), data, size, owner_only, &f) || report(f, error);
}

// ".NAME.tmp.XXXXXX" with six letters or digits, as mkstemp makes them.
bool temporary_name(const std::string& name)
{
    if (name.size() < 2 + kTempMarkChars + kTempRandomChars || name[0] != '.')
        return false;
    const size_t mark = name.size() - kTempRandomChars - kTempMarkChars;
    if (name.compare(mark, kTempMarkChars, kTempMark) != 0)
        return false;
    for (size_t i = name.size() - kTempRandomChars; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A regular file that nobody holds locked is a killed writer's; it is removed while this sweep holds
// the lock, so a writer that created it a moment ago notices and makes another.
bool remove_if_stale(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st{};
    const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                         names_file(path.c_str(), fd) && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

bool write_file_atomic(const fs::path& path, const void* data, size_t size, std::string* error)
{
    return write_reporting(path, data, size, false, error);
}

bool write_file_atomic_private(const fs::path& path, const void* data, size_t size, std::string* error)
{
    return write_reporting(path, data, size, true, error);
}

bool write_file_atomic_signal_safe(const char* path, const void* data, size_t size)
{
    Failure f;
    return path != nullptr && write_via_temporary(path, data, size, false, &f);
}

bool atomic_stream_begin(AtomicFileStream* stream, const char* path)
{
    Failure f;
    return stream != nullptr && path != nullptr && begin_stream(stream, path, false, &f);
}

bool atomic_stream_commit(AtomicFileStream* stream)
{
    Failure f;
    return stream != nullptr && commit_stream(stream, &f);
}

void atomic_stream_abandon(AtomicFileStream* stream)
{
    if (stream == nullptr || stream->fd < 0)
        return;
    ::close(stream->fd);
    ::unlink(stream->temp);
    stream->fd = -1;
}

int remove_stale_temporaries(const fs::path& folder)
{
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (temporary_name(it->path().filename().string()) && remove_if_stale(it->path()))
            ++removed;
    return removed;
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
    Failure f;
    fail(&f, "move", from.c_str(), err);
    return report(f, error);
}

bool remove_file_durably(const fs::path& path, std::string* error)
{
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT)
            return true;
        Failure f;
        fail(&f, "remove", path.c_str(), errno);
        return report(f, error);
    }
    const fs::path folder = path.parent_path();
    sync_folder(folder.empty() ? "." : folder.c_str());
    return true;
}

}  // namespace platform
