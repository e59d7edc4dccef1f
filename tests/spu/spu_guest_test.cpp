// A translated guest program drives the SPU through the memory bus: it uploads a sample from RAM
// through DMA channel 4, keys a voice on and waits for its end flag, while the host renders the SPU on
// the core's sample events as the audio pump does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/dma/dma.h"
#include "runtime/spu/spu.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/fixture_program.h"
#include "tests/support/temp_folder.h"

namespace {

inline constexpr int kMaxPumpFrames = 2048;

// The audio pump: renders the SPU frames due at the guest's cycle count (one per 768 cycles).
uint64_t s_rendered = 0;
void pump()
{
    int16_t frames[kMaxPumpFrames * 2];
    const uint64_t due = psx_get_cycle_count() / kPsxSpuSampleCycles;
    while (s_rendered < due) {
        const int n = int(std::min<uint64_t>(due - s_rendered, kMaxPumpFrames));
        spu_render(frames, n);
        s_rendered += uint64_t(n);
    }
}

TEST(SpuGuest, AProgramUploadsASampleByDmaKeysAVoiceOnAndSeesItsEndFlag)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    corvane_test::FixtureProgram program;
    std::string error;
    ASSERT_TRUE(program.load(CORVANE_GUEST_ELF_spu_endx, &error)) << error;
    corvane_test::TempFolder folder{"corvane_spu_guest"};

    program.boot(folder.write_blank_bios());
    dma_init();
    spu_init();
    s_rendered = 0;
    psx_set_midframe_audio_pump(pump);
    program.place();
    program.enter(true);
    psx_set_midframe_audio_pump(nullptr);

    EXPECT_EQ(program.ram_word("fixture_main_result", 0), 1u);
    EXPECT_EQ(program.ram_word("spu_results", 0), 0u) << "ENDX is clear right after key on";
    EXPECT_EQ(program.ram_word("spu_results", 1) & 1u, 1u);
    EXPECT_EQ(program.ram_word("spu_results", 2), 0x1000u / 8) << "the loop-start block rewrote the repeat register";
    // The loop-end block is decoded at the 29th sample: 28 samples of 768 cycles after key on.
    EXPECT_GE(s_rendered, 29u);
    EXPECT_GT(program.ram_word("spu_results", 3), 0u) << "the program waited for the SPU";
    EXPECT_LT(program.ram_word("spu_results", 4), 200000u) << "the DMA transfer completed";
    // The two blocks arrived at the transfer address: flags in byte 1, the nibbles after them.
    const uint8_t* spu_ram = spu_get_ram();
    EXPECT_EQ(spu_ram[0x1000 + 1], 0x04);
    EXPECT_EQ(spu_ram[0x1010 + 1], 0x01);
    EXPECT_EQ(spu_ram[0x101F], 0x11);
}

}  // namespace
