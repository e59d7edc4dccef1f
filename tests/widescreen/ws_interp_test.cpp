// The interpreter's widescreen rows: which hook answers an instruction at a site, the automatic
// screen-cull flags from the code around it, and the backdrop site scan.
#include <gtest/gtest.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/interp/interp_ws.h"
#include "ws_fixture.h"

namespace {

using WsInterp = WsTest;

// Base address of the guest code under test, far enough into RAM that words can be written on both
// sides of it.
constexpr uint32_t kPc = 0x80140100;

// The immediate is cut to 16 bits, so -40 becomes 0xFFD8 and its sign bits stay out of the
// register and opcode fields.
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm)
{
    return op << 26 | rs << 21 | rt << 16 | (uint32_t(imm) & 0xFFFF);
}
// The opcode field is left at zero, and fn selects the operation.
uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn)
{
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}

// Registers the same address in one site list after another and checks which row answers. Lists
// are emptied between steps where an earlier one could answer in place of the next.
TEST_F(WsInterp, SiteRowsReplaceTheGuestResult)
{
    widescreen_16_9(2);
    gpu_ws_set_cull_guard_pixels(10);  // margin 63
    const uint32_t site = kPc;
    const uint32_t slti = i_type(0x0A, 2, 3, 1000), sltiu = i_type(0x0B, 2, 3, 320);
    EXPECT_EQ(interp_ws_slti(nullptr, site, slti, 1300), 0u) << "no site: the guest's compare";
    gpu_ws_set_depth_cull_sites(&site, 1);
    EXPECT_EQ(interp_ws_slti(nullptr, site, slti, 1300), 1u) << "depth bound 1333";
    gpu_ws_set_depth_cull_sites(nullptr, 0);
    gpu_ws_set_explicit_cull_sites(nullptr, 0, &site, 1, &site, 1);
    EXPECT_EQ(interp_ws_slti(nullptr, site, i_type(0x0A, 2, 3, 320), 380), 1u) << "320 + 63";
    EXPECT_EQ(interp_ws_sltiu(site, sltiu, 400), 1u) << "range: 320 + 2 x 63";
    gpu_ws_set_explicit_cull_sites(&site, 1, nullptr, 0, nullptr, 0);
    // The bias and the range compare work as a pair. Adding 63 here, 100 + 5 + 63 = 168, moves the
    // left margin up to zero, and the compare above then allows 63 on both sides.
    EXPECT_EQ(interp_ws_addi(site, i_type(0x09, 2, 3, 5), 100), 168u) << "bias adds the activation margin";
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);

    const int32_t forced = 1;
    gpu_ws_set_cull_keep_sites(&site, &slti, &forced, 1);
    gpu_ws_set_depth_cull_sites(&site, 1);
    // The depth bound of 1333 would reject 5000, so a result of 1 can come from the keep row
    // alone.
    EXPECT_EQ(interp_ws_slti(nullptr, site, slti, 5000), 1u) << "cull keep comes before depth";
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_depth_cull_sites(nullptr, 0);

    gpu_ws_set_negsub_cull_sites(&site, 1);
    // Zero minus a register forms a negative bound, so the margin is subtracted as well: -10 - 63
    // = -73. With another rs it is an ordinary subtraction and stays 30 - 10.
    EXPECT_EQ(interp_ws_sub(site, r_type(0, 4, 5, 0, 0x23), 0, 10), uint32_t(-73));
    EXPECT_EQ(interp_ws_sub(site, r_type(6, 4, 5, 0, 0x23), 30, 10), 20u) << "rs other than zero";

    const uint32_t lui = i_type(0x0F, 0, 2, 320);
    gpu_ws_set_signed_x_bound_sites(&site, &lui, 1);
    EXPECT_EQ(interp_ws_lui(site, lui), 446u << 16) << "(2 x 63 + 320) / 320 of 320 << 16";
    gpu_ws_set_plane_nx_sites(&site, 1);
    EXPECT_EQ(interp_ws_lw(site, 1000), 750u);
    gpu_ws_set_plane_nx_sites(nullptr, 0);
    gpu_ws_set_xclip_load_sites(&site, 1);
    EXPECT_EQ(interp_ws_lw(site, 160), 0x7FFFFFFFu);
    psx_ws_set_backdrop_sites(&site, 1);
    // 160 + (0 - 160) x 4 / 3 is about -53, stored as the halfword 0xFFCB.
    EXPECT_EQ(interp_ws_sh(site, 0), 0xFFCBu) << "x 0 stretched about 160 to -53";
}

// No site is registered here; the hooks judge from nearby instructions whether a compare is a
// screen cull. The order of writes and queries matters because that judgement is cached per
// address.
TEST_F(WsInterp, AutomaticCullFollowsTheSurroundingCode)
{
    widescreen_16_9(1);  // margin 53
    gpu_ws_set_auto_hooks(1, 0);
    const uint32_t slti = i_type(0x0A, 2, 3, 320);
    const uint32_t bltz = i_type(0x01, 2, 0, 4);
    // Clears 32 words on each side of the split at kPc, so leftover code cannot count as evidence.
    for (uint32_t i = 0; i < 64; ++i)
        psx_write_word(kPc - 128 + 4 * i, 0);
    psx_write_word(kPc, slti);
    psx_write_word(kPc + 8, bltz);
    psx_write_word(kPc + 12, slti);
    EXPECT_EQ(interp_ws_slti(nullptr, kPc, slti, 330), 0u) << "a width compare alone is no screen cull";
    // With a height compare nearby, an address not asked before sees the screen cull (the flag of
    // kPc stays cached while its word and the code generation are unchanged).
    psx_write_word(kPc + 40, i_type(0x0B, 4, 5, 224));
    // 330 is beyond 320 but within 320 + 53 = 373, so the widened compare holds.
    EXPECT_EQ(interp_ws_slti(nullptr, kPc + 12, slti, 330), 1u);
    EXPECT_FALSE(interp_ws_bltz(kPc + 8, uint32_t(-40))) << "widened: -40 < -53 is false";
    EXPECT_TRUE(interp_ws_bltz(kPc + 8, uint32_t(-60)));
    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_TRUE(interp_ws_bltz(kPc + 8, uint32_t(-40))) << "vanilla: -40 < 0";
}

// The words divide a scroll value by 80: multiplying by 0x66666667 and taking the high word gives
// 0.4 of it, and the shift by 5 does the rest, so 800 gives 320 and then 10.
TEST_F(WsInterp, BackdropScanMarksTheTwoConsumersOfTheScrollDivide)
{
    const uint32_t words[] = {
        0x3C086666,                   // LUI t0, 0x6666
        0x35086667,                   // ORI t0, t0, 0x6667
        0x84890176,                   // LH t1, 374(a0)
        r_type(9, 8, 0, 0, 0x18),     // MULT t1, t0
        r_type(0, 0, 10, 0, 0x10),    // MFHI t2
        r_type(0, 10, 11, 5, 0x03),   // SRA t3, t2, 5
        r_type(11, 0, 12, 0, 0x21),   // ADDU t4, t3, zero
        i_type(0x09, 12, 13, -40),    // ADDIU t5, t4, -40
    };
    int16_t kind = -1, magnitude = -1;
    // 0x1018 is the seventh word, the ADDU that copies the quotient. Its magnitude of 40 comes
    // from the ADDIU after it, so the scan has to look past the queried address.
    interp_ws_backdrop_scan(words, 8, 0x1000, 0x1018, &kind, &magnitude);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(magnitude, 40);
    interp_ws_backdrop_scan(words, 8, 0x1000, 0x101C, &kind, &magnitude);
    EXPECT_EQ(kind, 1);
    // The shift itself belongs to the divide and is not a consumer, so it gets kind 0.
    interp_ws_backdrop_scan(words, 8, 0x1000, 0x1014, &kind, &magnitude);
    EXPECT_EQ(kind, 0);
    uint32_t no_constant[8];
    std::copy(words, words + 8, no_constant);
    // Changes the low half of the multiplier alone, leaving the rest of the pattern intact.
    no_constant[1] = 0x35086668;
    interp_ws_backdrop_scan(no_constant, 8, 0x1000, 0x1018, &kind, &magnitude);
    EXPECT_EQ(kind, 0) << "the multiplier must be 0x66666667";
}

}  // namespace
