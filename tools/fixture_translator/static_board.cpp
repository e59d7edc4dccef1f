#include "tools/fixture_translator/static_board.h"

#include "runtime/core/psx_timing.h"

namespace xlat {

namespace {

inline constexpr int kSink = kPsxLdNoRegister;
inline constexpr uint32_t kRegisterBits = kPsxGprCount - 1;

// The slot's countdown: the slot a run began with has 0, as every entry of a quiet scoreboard.
int slot_countdown(const StaticBoard& b) { return b.slot == kBoardAsBegun ? 0 : b.countdown[b.slot]; }

// The own cycle against a running overlap: absorbed (one less to wait) or charged.
uint32_t own_cycle(StaticBoard* b)
{
    const int countdown = slot_countdown(*b);
    if (countdown == 0)
        return 1;
    b->countdown[b->slot] = countdown - 1;
    return 0;
}

void clear_named(StaticBoard* b, uint32_t mask, uint32_t first_reg)
{
    for (uint32_t m = mask & ~((1u << first_reg) - 1); m != 0; m &= m - 1)
        b->countdown[__builtin_ctz(m)] = 0;
}

}  // namespace

StaticBoard board_begin()
{
    StaticBoard b{};
    b.countdown[kSink] = kBoardAsBegun;
    b.slot = kBoardAsBegun;
    b.last_target = kBoardAsBegun;
    b.pending_target = kSink;
    b.pending_delay = kBoardBeginDelay;
    return b;
}

bool board_quiet(const StaticBoard& b)
{
    for (int i = 0; i < kPsxGprCount; ++i)
        if (b.countdown[i] != 0)
            return false;
    return b.pending_target == kSink;
}

void board_step(StaticBoard* b, uint32_t mask)
{
    b->charged += own_cycle(b);
    clear_named(b, mask, 1);
    // Only a load of the run makes the target a register, and it set the slot and the delay.
    const int t = b->pending_target;
    b->countdown[t] = b->pending_delay;
    b->last_target = t;
    b->pending_target = kSink;
    if (b->slot != kBoardAsBegun)
        b->slot = int(uint32_t(t) & kRegisterBits) | b->slot;
}

void board_ram_load(StaticBoard* b, uint32_t rt, uint32_t mask, uint32_t first_reg)
{
    const uint32_t own = own_cycle(b);
    clear_named(b, mask, first_reg);
    const int t = b->pending_target;
    const int last = t == int(rt) ? 0 : t;
    b->countdown[last] = b->pending_delay;
    b->last_target = last;
    // The entry the runtime clears: the slot a run began with holds 0 already.
    if (b->slot != kBoardAsBegun)
        b->countdown[t == int(rt) ? b->slot : (b->slot | int(uint32_t(t) & kRegisterBits))] = 0;
    b->slot = 0;
    b->pending_target = int(rt);
    b->pending_delay = int(kPsxRamLoadWait);
    b->charged += own + (last == kSink ? kPsxRamLoadWait + kPsxLoadAfterNonLoad : kPsxRamLoadWait);
}

std::vector<std::string> board_stores(const StaticBoard& b, const StaticBoard& since)
{
    std::vector<std::string> out;
    const auto field = [&](const std::string& name, int value, int before) {
        if (value != before)
            out.push_back("cpu->" + name + " = " + std::to_string(value) + ";");
    };
    // A sink that took the delay the run began with took it before any load of the run, so before
    // the delay was first written.
    const int sink = b.countdown[kSink];
    if (sink == kBoardBeginDelay && since.countdown[kSink] != kBoardBeginDelay)
        out.push_back("cpu->ld_countdown[" + std::to_string(kSink) + "] = uint8_t(cpu->ld_pending_delay);");
    else if (sink != kBoardBeginDelay)
        field("ld_countdown[" + std::to_string(kSink) + "]", sink, since.countdown[kSink]);
    for (int i = 0; i < kPsxGprCount; ++i)
        field("ld_countdown[" + std::to_string(i) + "]", b.countdown[i], since.countdown[i]);
    field("ld_slot", b.slot, since.slot);
    field("ld_last_target", b.last_target, since.last_target);
    field("ld_pending_target", b.pending_target, since.pending_target);
    field("ld_pending_delay", b.pending_delay, since.pending_delay);
    if (b.charged != 0)
        out.push_back("g_psx_cyc_batch += " + std::to_string(b.charged) + "u;");
    return out;
}

}  // namespace xlat
