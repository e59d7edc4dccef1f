// A read-only file read by byte offset: one positioned read per call, no shared file position, so a
// failed read leaves nothing behind that could block the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class FileReader {
public:
    FileReader() = default;
    ~FileReader();
    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens `path` for reading (a directory is refused); closes any file open before.
    bool open(const std::string& path);
    void close();
    bool is_open() const { return fd_ >= 0; }

    // The file's size in bytes; -1 when closed or unknown.
    int64_t size() const;

    // Reads exactly `size` bytes from `offset`; false when fewer were available or the read failed.
    bool read_at(uint64_t offset, void* out, size_t size) const;

private:
    int fd_ = -1;
};

}  // namespace platform
