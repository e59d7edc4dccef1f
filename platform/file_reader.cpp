/*
 * Owns one file descriptor and reads from it at explicit offsets. The value -1 marks the closed
 * state; moves hand the descriptor over and leave -1 behind, so it has one owner and is closed
 * once.
 */
#include "platform/file_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

FileReader::~FileReader() { close(); }

FileReader::FileReader(FileReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool FileReader::open(const std::string& path)
{
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // Opening a directory read-only succeeds on Linux, so the type is checked here. fd_ is
    // assigned only after the check, which leaves the reader closed on failure.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void FileReader::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int64_t FileReader::size() const
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

bool FileReader::read_at(uint64_t offset, void* out, size_t size) const
{
    // File offsets are signed, so a larger value would turn negative in the cast below.
    if (fd_ < 0 || offset > uint64_t(INT64_MAX))
        return false;
    auto* dst = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, dst + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before size bytes were read; the part already read stays in
        // out.
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace platform
