// A translated guest program drives the SPU through the memory bus: it uploads a sample from RAM
// through DMA channel 4, keys a voice on and waits for its end flag, while the host renders the SPU on
// the core's sample events as the audio pump does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/dma/dma.h"
#include "runtime/spu/spu.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/fixture_backend.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/elf_file.h"

namespace {

inline constexpr uint32_t kStackTop = 0x801FFF00;
inline constexpr int kMaxPumpFrames = 2048;

const PsxBiosImage kImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, kPsxBiosRomSize, 0, 0, "", "SPU-FIXTURE", 1};
const PsxBiosKernelBody kNoBodies[] = {{0, 0, 0}};
const PsxBiosBackend kBackend = {&kImage, corvane_test::fixture_bios_dispatch,
                                 corvane_test::fixture_bios_dispatch_call, kNoBodies, 0};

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

uint32_t ram_word(const fixture::ElfFile& elf, const char* symbol, int index)
{
    const std::optional<uint32_t> address = elf.symbol_value(symbol);
    if (!address) {
        ADD_FAILURE() << "no symbol " << symbol;
        return 0;
    }
    return platform::le_get_u32(memory_get_ram_ptr() + ((*address + uint32_t(index) * 4) & kPsxRamOffsetMask));
}

TEST(SpuGuest, AProgramUploadsASampleByDmaKeysAVoiceOnAndSeesItsEndFlag)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    fixture::ElfFile elf;
    std::string error;
    ASSERT_TRUE(fixture::elf_read_file(CORVANE_GUEST_ELF_spu_endx, &elf, &error)) << error;
    corvane_test::TempFolder folder{"corvane_spu_guest"};
    const std::filesystem::path bios = folder.write_blank_bios();

    psx_cycles_reset_for_boot();
    memory_init(bios.c_str());
    psx_icache_reset();
    ASSERT_EQ(psx_bios_activate(&kBackend), 1);
    fntrace_set_game_range(0, 0);
    dma_init();
    spu_init();
    s_rendered = 0;
    psx_set_midframe_audio_pump(pump);

    CPUState cpu{};
    psx_cpu_state_reset(&cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                        psx_write_byte);
    cpu.gpr[kPsxRegSp] = kStackTop;
    for (const fixture::ElfSegment& seg : elf.segments)
        std::copy(seg.bytes.begin(), seg.bytes.end(), memory_get_ram_ptr() + (seg.vaddr & kPsxRamOffsetMask));
    const std::vector<uint8_t>& text = elf.segments.front().bytes;
    dirty_ram_register_text_image(elf.segments.front().vaddr & kPsxRamOffsetMask, text.data(), uint32_t(text.size()));
    psx_dispatch(&cpu, elf.entry);
    psx_cyc_batch_flush();
    psx_set_midframe_audio_pump(nullptr);

    EXPECT_EQ(ram_word(elf, "fixture_main_result", 0), 1u);
    EXPECT_EQ(ram_word(elf, "spu_results", 0), 0u) << "ENDX is clear right after key on";
    EXPECT_EQ(ram_word(elf, "spu_results", 1) & 1u, 1u);
    EXPECT_EQ(ram_word(elf, "spu_results", 2), 0x1000u / 8) << "the loop-start block rewrote the repeat register";
    // The loop-end block is decoded at the 29th sample: 28 samples of 768 cycles after key on.
    EXPECT_GE(s_rendered, 29u);
    EXPECT_GT(ram_word(elf, "spu_results", 3), 0u) << "the program waited for the SPU";
    EXPECT_LT(ram_word(elf, "spu_results", 4), 200000u) << "the DMA transfer completed";
    // The two blocks arrived at the transfer address: flags in byte 1, the nibbles after them.
    const uint8_t* spu_ram = spu_get_ram();
    EXPECT_EQ(spu_ram[0x1000 + 1], 0x04);
    EXPECT_EQ(spu_ram[0x1010 + 1], 0x01);
    EXPECT_EQ(spu_ram[0x101F], 0x11);
}

}  // namespace
