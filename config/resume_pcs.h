// The game's resume-PC substitutions, part of its description: a PC inside a short sequence of the
// game's code that the guest must not be snapshotted at or resumed in the middle of, and the
// sequence's safe point. The rollback host snapshots and resumes at the safe point; under netplay the
// interrupt check and the deferred present wait while the guest stands at a PC the table moves.
#pragma once

#include <cstdint>

namespace CorvaneV4 {

struct ResumePcSubstitution {
    uint32_t from;
    uint32_t to;
};

inline constexpr ResumePcSubstitution kResumePcSubstitutions[] = {
    {0x8006CD54u, 0x8006CDA0u},
    {0x8006CDA0u, 0x8006CDA0u},
    {0x80076880u, 0x80076880u},
    {0x800768C8u, 0x80076880u},
};

// The PC to snapshot or resume at in place of pc: its sequence's safe point, else pc itself.
constexpr uint32_t resume_pc_substitute(uint32_t pc)
{
    for (const ResumePcSubstitution& s : kResumePcSubstitutions)
        if (s.from == pc)
            return s.to;
    return pc;
}

// True when pc stands inside such a sequence (the table moves it).
constexpr bool resume_pc_is_held(uint32_t pc) { return resume_pc_substitute(pc) != pc; }

}  // namespace CorvaneV4
