// Writes the memory-card fuzz target's seeds: the directory block of a card from the card formatter,
// and of the same card with one save of three blocks linked block to block, each followed by a
// console's session with the card (directory reads, identify, a write and its read-back, a write
// with a bad checksum, a transfer cut short, the file paths), for each shape of card file.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/sio/memcard.h"
#include "tests/support/fuzz_input_file.h"

namespace {

constexpr size_t kFrameBytes = kMemcardSectorBytes;
constexpr size_t kDirectoryBlockBytes = 64 * kMemcardSectorBytes;
constexpr uint8_t kFirstBlock = 0x51, kMiddleBlock = 0x52, kLastBlock = 0x53;
constexpr uint32_t kSaveBlockBytes = 8192;
constexpr uint16_t kNoNextBlock = 0xFFFF;
// The harness's shapes of card file and its command kinds (memcard_fuzz.cpp).
constexpr uint8_t kShapes[] = {0, 1, 2, 3};
enum Kind : uint8_t { kReadSector, kWriteSector, kWriteBadChecksum, kIdentifyCard, kCutShort, kRawBytes, kFilePaths };

// Directory frame f (1..15): state byte, the save's size in bytes, the next block, its name.
void set_frame(std::vector<uint8_t>& card, int f, uint8_t state, uint32_t bytes, uint16_t next, const char* name)
{
    uint8_t* frame = card.data() + size_t(f) * kFrameBytes;
    frame[0] = state;
    for (int i = 0; i < 4; ++i)
        frame[4 + i] = uint8_t(bytes >> (8 * i));
    frame[8] = uint8_t(next);
    frame[9] = uint8_t(next >> 8);
    for (int i = 0; name[i] != '\0'; ++i)
        frame[10 + i] = uint8_t(name[i]);
    uint8_t x = 0;
    for (size_t i = 0; i < kFrameBytes - 1; ++i)
        x ^= frame[i];
    frame[kFrameBytes - 1] = x;
}

void add_command(std::vector<uint8_t>& input, Kind kind, int slot, uint16_t sector, uint8_t arg)
{
    input.insert(input.end(), {uint8_t(kind), uint8_t(slot), uint8_t(sector >> 8), uint8_t(sector), arg});
}

// The shape, the directory block's length, the block, then the session.
std::vector<uint8_t> session(uint8_t shape, const std::vector<uint8_t>& card)
{
    std::vector<uint8_t> input = {shape, uint8_t(kDirectoryBlockBytes), uint8_t(kDirectoryBlockBytes >> 8)};
    input.insert(input.end(), card.begin(), card.begin() + kDirectoryBlockBytes);
    add_command(input, kReadSector, 0, 0, 0);
    add_command(input, kReadSector, 0, 1, 0);
    add_command(input, kIdentifyCard, 0, 0, 0);
    add_command(input, kWriteSector, 0, 64, 0x5A);
    add_command(input, kReadSector, 0, 64, 0);
    add_command(input, kWriteBadChecksum, 1, 65, 0x11);
    add_command(input, kCutShort, 0, 2, 40);
    add_command(input, kReadSector, 1, 1023, 0);
    add_command(input, kFilePaths, 0, 0, 4);
    add_command(input, kFilePaths, 0, 0, 2);
    return input;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "memcard";
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> card(kMemcardBytes);
    if (memcard_format(card.data()) != 0)
        return 1;
    std::vector<uint8_t> one_save = card;
    set_frame(one_save, 1, kFirstBlock, 3 * kSaveBlockBytes, 1, "BISLPS-00000MOTH");
    set_frame(one_save, 2, kMiddleBlock, 0, 2, "");
    set_frame(one_save, 3, kLastBlock, 0, kNoNextBlock, "");
    bool ok = true;
    for (uint8_t shape : kShapes) {
        const std::string suffix = std::to_string(shape);
        const std::vector<uint8_t> formatted = session(shape, card), saved = session(shape, one_save);
        ok &= corvane_fuzz::write_input(folder / ("formatted" + suffix), formatted.data(), formatted.size());
        ok &= corvane_fuzz::write_input(folder / ("one_save" + suffix), saved.data(), saved.size());
    }
    std::printf("memory-card seeds written to %s\n", folder.c_str());
    return ok ? 0 : 1;
}
