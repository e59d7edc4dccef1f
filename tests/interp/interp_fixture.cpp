/*
 * Gives each interpreter test a reset CPU, the bus, a blank BIOS and a few host functions that
 * dispatch can find by guest address. Those functions follow one protocol: change the state they
 * are there to change, then store 0 in pc to return to the caller. Four of them count their calls
 * in a shared FixtureCalls, which SetUp clears. A test writes words straight into RAM and calls
 * run(), which hands the address to dirty_ram_dispatch; the tables at the end tie guest addresses
 * to the functions.
 */
#include "tests/interp/interp_fixture.h"


#include "runtime/core/dispatch.h"
#include "runtime/core/dispatch_tables.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_timing.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/interp/dirty_ram_dispatch.h"
#include "runtime/interp/interp_crossings.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/interp/interp_state.h"
#include "runtime/interp/precise_slice.h"
#include "tests/support/fixture_backend.h"

namespace interp_test {

FixtureCalls& fixture_calls()
{
    static FixtureCalls calls;
    return calls;
}

namespace {

inline constexpr uint32_t kBadStackShift = 16;
inline constexpr uint32_t kTextImageOffset = 0x10000;
inline constexpr uint32_t kTextImageSize = 0x10000;

// The reference image of the game text the fixture rows were "translated" from: all zero, as RAM
// is after memory_init.
const uint8_t s_text_image[kTextImageSize] = {};

void fn_game(CPUState* cpu)
{
    ++fixture_calls().game_fn;
    cpu->gpr[kPsxRegV0] = kGameFnResult;
    cpu->pc = 0;
}

void fn_bad_stack(CPUState* cpu)
{
    ++fixture_calls().bad_stack;
    cpu->gpr[kPsxRegSp] -= kBadStackShift;
    cpu->pc = 0;
}

void fn_next_row(CPUState* cpu)
{
    ++fixture_calls().next_row;
    cpu->pc = 0;
}

void fn_bios(CPUState* cpu)
{
    ++fixture_calls().bios_fn;
    cpu->gpr[3] = kBiosFnResult;
    cpu->pc = 0;
}

// Clears every word of the map, so the page of the code that called it is no longer marked when
// control comes back.
void fn_bios_clear_map(CPUState* cpu)
{
    const uint32_t none[kDirtyRamBitmapWords] = {};
    dirty_ram_set_bitmap_words(none, kDirtyRamBitmapWords);
    cpu->pc = 0;
}

const PsxBiosImage kImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, kPsxBiosRomSize, 0, 0, "", "INTERP-FIXTURE", 1};
// C++ has no empty arrays, so this holds one filler row and kBackend gives a count of 0 beside it.
const PsxBiosKernelBody kNoBodies[] = {{0, 0, 0}};

const PsxBiosBackend kBackend = {&kImage, corvane_test::fixture_bios_dispatch,
                                 corvane_test::fixture_bios_dispatch_call, kNoBodies, 0};

}  // namespace

void install_fixture_backend() { ASSERT_EQ(psx_bios_activate(&kBackend), 1); }

// Masking drops the segment, so 0x80140000 and 0xA0140000 name the same RAM; the store bypasses
// the bus and its write handling.
void write_word(uint32_t address, uint32_t word) { platform::le_put_u32(g_psx_ram + (address & kPsxRamOffsetMask), word); }

void write_words(uint32_t address, std::span<const uint32_t> words)
{
    for (uint32_t w : words) {
        write_word(address, w);
        address += 4;
    }
}

void write_words(uint32_t address, std::initializer_list<uint32_t> words)
{
    write_words(address, std::span<const uint32_t>(words.begin(), words.size()));
}

uint32_t ram_word(uint32_t address) { return memory_ram_load_word(address & kPsxRamOffsetMask); }

void reload_switches()
{
    dirty_ram_dispatch_reload_switches();
    interp_crossings_reload_switches();
    psx_precise_slice_reload_switches();
    psx_timing_reload_switches();
}

void InterpTest::SetUp()
{
    const std::filesystem::path bios = folder_.write_blank_bios();
    psx_cycles_reset_for_boot();
    interrupts_exception_state_init();
    memory_init(bios.c_str());
    interp_install_dispatch_fallback();
    install_fixture_backend();
    // Comes after memory_init, when RAM is still zero and so equal to the image; the range
    // 0x10000-0x1FFFF holds the game rows and leaves out kCode at 0x140000.
    dirty_ram_register_text_image(kTextImageOffset, s_text_image, kTextImageSize);
    fntrace_set_game_range(0, 0);
    psx_cpu_state_reset(&cpu_, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                        psx_write_byte);
    cpu_.gpr[kPsxRegSp] = kStackTop;
    memory_set_sr_ptr(&cpu_.cop0[kPsxCop0Sr]);
    fixture_calls() = FixtureCalls{};
    g_psx_call_bail = 0;
    g_psx_dispatch_depth = 0;
    g_unsupported_seen = 0;
    g_psx_precise_slice = 0;
}

void InterpTest::TearDown()
{
    // cpu_ is a member of the test object, so the pointer into it must go before the object does.
    memory_set_sr_ptr(nullptr);
}

int32_t InterpTest::run(uint32_t pc, uint32_t expected_ret)
{
    cpu_.pc = 0;
    return dirty_ram_dispatch(&cpu_, pc, expected_ret);
}

}  // namespace interp_test

using namespace interp_test;

const PsxBiosBackend* const psx_bios_registry[] = {&kBackend};
const uint32_t psx_bios_registry_count = 1;

const PsxBiosDispatchEntry dispatch_table[] = {
    {psx_phys(kBiosFn), 0, fn_bios},
    {psx_phys(kBiosClearMapFn), 0, fn_bios_clear_map},
    {0, 0, nullptr},
};

// The third column indexes k_psx_game_code_ranges, so both tables must keep the same row order.
// kTextNoRow, 0x80010200, falls in none of the ranges: the second ends at 0x80010140 and the third
// starts at 0x80010204.
const PsxGameDispatchEntry k_psx_game_dispatch[] = {
    {kGameFn, 0, 0, 1, fn_game},
    {kGameBadStack, 0, 1, 1, fn_bad_stack},
    {kGameNextRow, 0, 2, 1, fn_next_row},
    {0, 0, 0, 0, nullptr},
};

const PsxGameCodeRange k_psx_game_code_ranges[] = {
    {kGameFn, 0x40},
    {kGameBadStack, 0x40},
    {kGameNextRow, 0x40},
    {0, 0},
};
