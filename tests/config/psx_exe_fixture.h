// Builds PS-X EXE images in memory for the configuration tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/byte_io.h"

namespace corvane_test {

// The defaults describe a consistent image, 2048 payload bytes loaded and entered at 0x80010000,
// so a test sets just the fields it is about.
struct ExeFields {
    uint32_t initial_pc = 0x80010000;
    uint32_t load_address = 0x80010000;
    uint32_t payload_size = 0x800;
    uint32_t bss_start = 0;
    uint32_t bss_size = 0;
    uint32_t reserved_word = 0x801FFF00;
    // Payload length actually written; defaults to payload_size.
    int64_t payload_bytes = -1;
    // Not zero, so that the payload counts as real data when a BSS range overlaps it.
    uint8_t fill = 0x11;
};

inline std::vector<uint8_t> make_exe(const ExeFields& f)
{
    // A non-negative payload_bytes lets the length disagree with the header: 0x7FF gives a
    // 4095-byte image whose header still announces 2048 payload bytes.
    const size_t payload = f.payload_bytes < 0 ? f.payload_size : size_t(f.payload_bytes);
    std::vector<uint8_t> out(2048 + payload, f.fill);
    // Header bytes that are not set below must read as zero, not as the fill value.
    std::memset(out.data(), 0, 2048);
    std::memcpy(out.data(), "PS-X EXE", 8);
    platform::le_put_u32(&out[0x10], f.initial_pc);
    platform::le_put_u32(&out[0x18], f.load_address);
    platform::le_put_u32(&out[0x1C], f.payload_size);
    platform::le_put_u32(&out[0x28], f.bss_start);
    platform::le_put_u32(&out[0x2C], f.bss_size);
    platform::le_put_u32(&out[0x38], f.reserved_word);
    return out;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // The temporary stream is closed at the end of this statement, so the file is complete on
    // return.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace corvane_test
