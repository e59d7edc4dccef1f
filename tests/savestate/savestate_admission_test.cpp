// The admission rule and the flat-context test that decide when a staged save is taken.
#include <gtest/gtest.h>

#include "runtime/savestate/savestate_admission.h"

namespace {

constexpr uint32_t kPc = 0x80010348;
// The same RAM byte seen through the uncached segment: 0x80010348 and 0xA0010348 both map to
// physical address 0x00010348, so the two differ as numbers but name one instruction.
constexpr uint32_t kKseg1Alias = 0xA0010348;

// The table's rows start from this input and change one or two fields, so a row's result follows
// from its edit alone. The values are positional: reordering the struct's fields would silently
// change what they mean.
SavestateAdmissionInput admissible()
{
    // At the flat scheduler's boundary with a good context.
    return SavestateAdmissionInput{1, 1, 0, 1, 1, 1, kPc, kPc, kPc};
}

TEST(SavestateAdmission, DecisionsAndReasonsFollowTheTableInOrder)
{
    struct Case {
        const char* name;
        SavestateAdmissionInput in;
        int decision;
        const char* reason;
    };
    // Edits a fresh copy, so no row inherits another row's changes.
    auto with = [](auto edit) {
        SavestateAdmissionInput in = admissible();
        edit(in);
        return in;
    };
    // Both rows inside guest code give the same reason; can_unwind alone turns decision 2 into 1.
    // The unsafe context row clears pump_safe as well, which fixes the order: the context's reason
    // wins over the pump site's. Without a hint the CPU's PC must match after the segment bits are
    // dropped, so the alias passes and kPc + 4 does not.
    const Case cases[] = {
        {"admissible", admissible(), 0, "ok"},
        {"inside guest code, can unwind", with([](auto& in) { in.at_boundary = 0, in.can_unwind = 1; }), 1, "waiting_flat_scheduler"},
        {"inside guest code, cannot unwind", with([](auto& in) { in.at_boundary = 0; }), 2, "waiting_flat_scheduler"},
        {"fiber scheduler, not at a boundary", with([](auto& in) { in.hle = 0, in.at_boundary = 0; }), 0, "ok"},
        {"unsafe context", with([](auto& in) { in.flat_ok = 0, in.pump_safe = 0; }), 2, "unsafe_guest_context"},
        {"pump site active", with([](auto& in) { in.pump_safe = 0; }), 2, "dirty_pump_site"},
        {"no hint, no cpu pc", with([](auto& in) { in.hint = 0, in.cpu_pc = 0; }), 2, "no_hint_stale_fallback"},
        {"no hint, cpu pc a segment alias", with([](auto& in) { in.hint = 0, in.cpu_pc = kKseg1Alias; }), 0, "ok"},
        {"no hint, other cpu pc", with([](auto& in) { in.hint = 0, in.cpu_pc = kPc + 4; }), 2, "no_hint_stale_fallback"},
        {"not dispatchable", with([](auto& in) { in.dispatchable = 0; }), 2, "resume_pc_not_dispatchable"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(savestate_admission_decide(&c.in), c.decision) << c.name;
        EXPECT_STREQ(savestate_admission_reason(&c.in), c.reason) << c.name;
    }
}

TEST(SavestateAdmission, FlatContextNeedsARamPcAndARamOrScratchpadStack)
{
    // The scratchpad is 1 KB from 0x1F800000, so 0x1F8003F0 is inside and 0x1F800400 is the first
    // address beyond. The PCs at 0x80000000, 0x80000048 and 0x80000080 are in RAM and word-aligned
    // yet refused, so those two properties are not enough.
    const struct {
        uint32_t pc, sp;
        int ok;
    } cases[] = {
        {kPc, 0x801FFF00, 1},
        {kPc, 0x1F8003F0, 1},  // stack in the scratchpad
        {kPc, 0x1F800400, 0},  // just past it
        {kPc, 0x801FFF02, 0},  // misaligned stack
        {kPc, 0, 0},
        {0xBFC00400, 0x801FFF00, 0},  // BIOS ROM
        {0x80000080, 0x801FFF00, 0},
        {0x80000000, 0x801FFF00, 0},
        {0x80000048, 0x801FFF00, 0},  // the exception sentinel is not dispatchable
        {kPc + 2, 0x801FFF00, 0},
        {0, 0x801FFF00, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(savestate_flat_context_ok(c.pc, c.sp), c.ok) << std::hex << c.pc << " " << c.sp;
}

}  // namespace
