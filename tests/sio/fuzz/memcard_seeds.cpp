// Writes the memory-card fuzz target's seeds: a card from the card formatter, and the same card with
// one save of three blocks in its directory, linked block to block.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "runtime/sio/memcard.h"
#include "tests/support/fuzz_input_file.h"

namespace {

constexpr size_t kFrameBytes = kMemcardSectorBytes;
constexpr uint8_t kFirstBlock = 0x51, kMiddleBlock = 0x52, kLastBlock = 0x53;
constexpr uint32_t kSaveBlockBytes = 8192;
constexpr uint16_t kNoNextBlock = 0xFFFF;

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "memcard";
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> card(kMemcardBytes);
    if (memcard_format(card.data()) != 0 || !corvane_fuzz::write_input(folder / "formatted.mcd", card.data(), card.size()))
        return 1;
    set_frame(card, 1, kFirstBlock, 3 * kSaveBlockBytes, 1, "BISLPS-00000MOTH");
    set_frame(card, 2, kMiddleBlock, 0, 2, "");
    set_frame(card, 3, kLastBlock, 0, kNoNextBlock, "");
    if (!corvane_fuzz::write_input(folder / "one_save.mcd", card.data(), card.size()))
        return 1;
    std::printf("memory-card seeds written to %s\n", folder.c_str());
    return 0;
}
