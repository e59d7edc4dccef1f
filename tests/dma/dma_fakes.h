// The devices around the DMA controller as its tests see them: every GP0 word with the source
// address announced before it, GPUREAD answering a counter, SPU words in and out, a CD-ROM drive with
// a queue of words, the overlay capture's calls and the interrupt-3 raises. The machine itself (bus,
// RAM, MDEC) is the runtime's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "tests/support/temp_folder.h"

namespace dma_test {

struct Gp0Word {
    uint32_t source;
    uint32_t word;
    bool operator==(const Gp0Word&) const = default;
};
struct CaptureCall {
    bool before;  // overlay_capture_before_dma, else overlay_capture_on_dma
    uint32_t addr;
    uint32_t len;
    bool operator==(const CaptureCall&) const = default;
};

struct Fakes {
    std::vector<Gp0Word> gp0;
    uint32_t pending_source = 0;
    uint32_t gpuread_next = 0;
    std::vector<uint32_t> spu_written;
    uint32_t spu_read_next = 0;
    std::deque<uint32_t> cdrom_words;
    uint32_t cdrom_sector_words = 512;
    int32_t cdrom_setloc_lba = -1;
    std::vector<CaptureCall> captures;
    uint32_t dma_irqs = 0;
};
extern Fakes g_fakes;

// A machine with blank RAM, the DMA and the MDEC freshly initialised and the fakes cleared.
class DmaMachine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static uint32_t ram_word(uint32_t address);
    static void set_ram_word(uint32_t address, uint32_t value);
    static uint32_t reg(uint32_t address);
    static void set_reg(uint32_t address, uint32_t value);
    // Channel registers: MADR, BCR, CHCR of channel ch.
    static uint32_t madr_addr(int ch) { return 0x1F801080 + 16 * uint32_t(ch); }
    static uint32_t bcr_addr(int ch) { return madr_addr(ch) + 4; }
    static uint32_t chcr_addr(int ch) { return madr_addr(ch) + 8; }
    // Enables every channel and every DICR interrupt, then starts ch.
    static void start(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr);
    static void enable_all_interrupts();

    // Fatal halts write their reports into the working folder.
    corvane_test::TempWorkingFolder folder_{"corvane_dma"};
    corvane_test::TempFolder bios_{"corvane_dma_bios"};
};

inline constexpr uint32_t kDpcr = 0x1F8010F0;
inline constexpr uint32_t kDicr = 0x1F8010F4;
inline constexpr uint32_t kChcrStart = 1u << 24;
inline constexpr uint32_t kFromRam = 1u << 0;
inline constexpr uint32_t kStepBack = 1u << 1;
inline constexpr uint32_t kSyncBlocks = 1u << 9;
inline constexpr uint32_t kSyncList = 2u << 9;
inline constexpr uint32_t kAllChannelsEnabled = 0x0FFFFFFF;
inline constexpr uint32_t kAllInterruptsEnabled = 0x00FF0000;  // channels 0-6 and the master enable

}  // namespace dma_test
