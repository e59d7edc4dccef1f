// A compressed disc image (CHD version 5) opened for reading: its header, its metadata entries by
// tag and index, and its hunks decoded by number. Images with a parent are refused (no parent is
// ever supplied); the codecs are those of CD images. Not safe for concurrent use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_reader.h"
#include "runtime/disc/chd_header.h"
#include "runtime/disc/chd_map.h"

namespace PS1 {

class ChdCdCodecs;

class ChdFile {
public:
    ChdFile();
    ~ChdFile();
    ChdFile(const ChdFile&) = delete;
    ChdFile& operator=(const ChdFile&) = delete;

    // Opens `path`, reads its header and its whole hunk map; closes any image open before.
    ChdError open(const std::string& path);
    void close();
    bool is_open() const { return file_.is_open(); }

    const ChdHeader& header() const { return header_; }

    // The data of the `index`-th metadata entry (from 0) whose tag is `tag`; MetadataNotFound
    // when there are fewer.
    ChdError metadata(uint32_t tag, uint32_t index, std::vector<uint8_t>* data) const;

    // Decodes hunk `hunk` into the header's hunk_bytes at `out` and checks its CRC. A failure
    // concerns that hunk alone.
    ChdError read_hunk(uint32_t hunk, uint8_t* out);

    // Where and how hunk `hunk` is stored; null past the last hunk.
    const ChdMapEntry* map_entry(uint32_t hunk) const { return hunk < map_.size() ? &map_[hunk] : nullptr; }

private:
    bool read_at(uint64_t offset, void* out, size_t size) const { return file_.read_at(offset, out, size); }
    ChdError read_map();

    platform::FileReader file_;
    uint64_t file_size_ = 0;
    ChdHeader header_;
    std::vector<ChdMapEntry> map_;
    std::vector<uint8_t> compressed_;  // one compressed hunk
    std::unique_ptr<ChdCdCodecs> codecs_;
};

}  // namespace PS1
