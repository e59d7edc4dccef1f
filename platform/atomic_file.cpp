#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

bool fail(std::string* error, const std::string& what, const std::filesystem::path& path, int err)
{
    if (error)
        *error = "Could not " + what + " " + path.string() + ": " + std::strerror(err) + ".";
    return false;
}

}  // namespace

bool write_file_atomic(const std::filesystem::path& path, const void* data, size_t size, std::string* error)
{
    std::filesystem::path temp = path;
    temp += ".tmp." + std::to_string(::getpid());

    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(error, "create", temp, errno);

    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return fail(error, "write", temp, err);
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(error, "flush", temp, err);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(error, "replace", path, err);
    }
    return true;
}

}  // namespace platform
