// The blank card's layout: the header frame, fifteen free directory frames, the replacement table
// and the header's copy, each directory frame sealed with its checksum byte.
#include "runtime/sio/memcard_layout.h"

#include <cstring>

namespace {

inline constexpr uint32_t kDirectoryFrames = 15;
inline constexpr uint32_t kReplacementFrames = 20;
inline constexpr uint32_t kFirstReplacementFrame = 16;
inline constexpr uint32_t kFirstZeroFrame = 36;
inline constexpr uint32_t kHeaderCopyFrame = 63;
inline constexpr uint32_t kDirectoryBlockBytes = 64 * kMemcardSectorBytes;
inline constexpr uint8_t kFreeBlock = 0xA0;
inline constexpr uint32_t kChecksumByte = kMemcardSectorBytes - 1;
inline constexpr uint32_t kNextBlockOffset = 8;
inline constexpr uint32_t kReplacementSectorBytes = 4;

// Byte 127 of a directory frame: the XOR of bytes 0-126.
void seal_frame(uint8_t* frame)
{
    uint8_t x = 0;
    for (uint32_t i = 0; i < kChecksumByte; ++i)
        x ^= frame[i];
    frame[kChecksumByte] = x;
}

}  // namespace

int memcard_format(uint8_t* image)
{
    std::memset(image, 0xFF, kMemcardBytes);
    std::memset(image, 0x00, kDirectoryBlockBytes);
    uint8_t* header = memcard_frame(image, 0);
    header[0] = 'M';
    header[1] = 'C';
    seal_frame(header);
    for (uint32_t f = 1; f <= kDirectoryFrames; ++f) {
        uint8_t* frame = memcard_frame(image, f);
        frame[0] = kFreeBlock;
        frame[kNextBlockOffset] = 0xFF;
        frame[kNextBlockOffset + 1] = 0xFF;
        seal_frame(frame);
    }
    for (uint32_t f = kFirstReplacementFrame; f < kFirstReplacementFrame + kReplacementFrames; ++f) {
        uint8_t* frame = memcard_frame(image, f);
        std::memset(frame, 0xFF, kReplacementSectorBytes);
        frame[kNextBlockOffset] = 0xFF;
        frame[kNextBlockOffset + 1] = 0xFF;
        seal_frame(frame);
    }
    static_assert(kFirstReplacementFrame + kReplacementFrames == kFirstZeroFrame);
    std::memcpy(memcard_frame(image, kHeaderCopyFrame), header, kMemcardSectorBytes);
    return 0;
}
