// The interpreter's side of the widescreen engine: the per-address flags of automatic screen-cull
// code and the backdrop preload at the game's backdrop scroll computation, each found by a scan of
// the RAM around the instruction and cached per address, code generation and word.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/core/interp_decode.h"

// The instruction at pc lies in code that compares with both a screen width and a height.
bool interp_ws_screen_cull_flag(uint32_t pc);
// The BLTZ at pc is such code's screen-edge test.
bool interp_ws_bltz_cull_flag(uint32_t pc);
// For ADDU, OR, ADDI and ADDIU while the engine preloads backdrop coordinates: true when the
// instruction is a backdrop site and was executed here (its destination written).
bool interp_ws_backdrop_preload(CPUState* cpu, uint32_t pc, uint32_t word);

// The instruction rows: each gives the value the instruction writes (or, for BLTZ, whether it
// branches), through the widescreen hooks where the instruction is a configured or recognised site.
// While no site of a row's kinds is configured the row is the plain instruction, inline.
uint32_t interp_ws_sub_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt);
uint32_t interp_ws_slt_site(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt);
uint32_t interp_ws_sltu_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt);
bool interp_ws_bltz_site(uint32_t pc, uint32_t rs);
uint32_t interp_ws_addi_site(uint32_t pc, uint32_t word, uint32_t rs);
uint32_t interp_ws_slti_site(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t rs);
uint32_t interp_ws_sltiu_site(uint32_t pc, uint32_t word, uint32_t rs);
uint32_t interp_ws_lui_site(uint32_t pc, uint32_t word);
uint32_t interp_ws_lw_site(uint32_t pc, uint32_t value);
uint32_t interp_ws_sh_site(uint32_t pc, uint32_t value);

inline bool interp_ws_any(uint32_t kinds) { return (ws_configured_sites & kinds) != 0; }

// The site kinds whose configuration makes a register row call into the engine (the step takes
// such a row as plain while none of its kinds is configured).
inline constexpr uint32_t kInterpWsSubSites = WS_SITES_NEGSUB;
inline constexpr uint32_t kInterpWsSltSites = WS_SITES_ASPECT_CONE | WS_SITES_CULL_KEEP;
inline constexpr uint32_t kInterpWsSltuSites = WS_SITES_CULL_KEEP;
inline constexpr uint32_t kInterpWsAddiSites = WS_SITES_ANGLE | WS_SITES_BIAS;
inline constexpr uint32_t kInterpWsSltiSites = WS_SITES_ASPECT_CONE | WS_SITES_CULL_KEEP | WS_SITES_DEPTH |
                                               WS_SITES_SLTI_LOWER | WS_SITES_SLTI | WS_SITES_AUTO_CULL;
inline constexpr uint32_t kInterpWsSltiuSites =
    WS_SITES_CULL_KEEP | WS_SITES_DEPTH | WS_SITES_VXRANGE | WS_SITES_RANGE | WS_SITES_AUTO_CULL;
inline constexpr uint32_t kInterpWsLuiSites = WS_SITES_SIGNED_X;

inline uint32_t interp_ws_imm(uint32_t word) { return uint32_t(int32_t(int16_t(word & 0xFFFF))); }

inline uint32_t interp_ws_sub(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt)
{
    return interp_ws_any(kInterpWsSubSites) ? interp_ws_sub_site(pc, word, rs, rt) : rs - rt;
}
inline uint32_t interp_ws_slt(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt)
{
    if (interp_ws_any(kInterpWsSltSites))
        return interp_ws_slt_site(cpu, pc, word, rs, rt);
    return int32_t(rs) < int32_t(rt) ? 1 : 0;
}
inline uint32_t interp_ws_sltu(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt)
{
    return interp_ws_any(kInterpWsSltuSites) ? interp_ws_sltu_site(pc, word, rs, rt) : (rs < rt ? 1 : 0);
}
inline bool interp_ws_bltz(uint32_t pc, uint32_t rs)
{
    return interp_ws_any(WS_SITES_AUTO_CULL) ? interp_ws_bltz_site(pc, rs) : int32_t(rs) < 0;
}
inline uint32_t interp_ws_addi(uint32_t pc, uint32_t word, uint32_t rs)
{
    return interp_ws_any(kInterpWsAddiSites) ? interp_ws_addi_site(pc, word, rs) : rs + interp_ws_imm(word);
}
inline uint32_t interp_ws_slti(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t rs)
{
    if (interp_ws_any(kInterpWsSltiSites))
        return interp_ws_slti_site(cpu, pc, word, rs);
    return int32_t(rs) < int32_t(interp_ws_imm(word)) ? 1 : 0;
}
inline uint32_t interp_ws_sltiu(uint32_t pc, uint32_t word, uint32_t rs)
{
    if (interp_ws_any(kInterpWsSltiuSites))
        return interp_ws_sltiu_site(pc, word, rs);
    return rs < interp_ws_imm(word) ? 1 : 0;
}
inline uint32_t interp_ws_lui(uint32_t pc, uint32_t word)
{
    return interp_ws_any(kInterpWsLuiSites) ? interp_ws_lui_site(pc, word) : (word & 0xFFFF) << 16;
}
inline uint32_t interp_ws_lw(uint32_t pc, uint32_t value)
{
    return interp_ws_any(WS_SITES_PLANE_NX | WS_SITES_XCLIP_LOAD) ? interp_ws_lw_site(pc, value) : value;
}
inline uint32_t interp_ws_sh(uint32_t pc, uint32_t value)
{
    return interp_ws_any(WS_SITES_BACKDROP) ? interp_ws_sh_site(pc, value) : value;
}
// ADDU, OR, ADDI and ADDIU: the instructions the backdrop preload may take over while automatic
// backdrop coordinates are configured.
inline bool interp_ws_backdrop_kind(uint32_t word)
{
    const uint32_t op = insn_op(word), fn = insn_funct(word);
    return interp_ws_any(WS_SITES_AUTO_BACKDROP) &&
           (op == kOpAddi || op == kOpAddiu || (op == kOpSpecial && (fn == kFnAddu || fn == kFnOr)));
}

// The backdrop site scan over a window of words starting at guest address base: kind (0 none, 1 left,
// 2 right) and magnitude of the address asked.
void interp_ws_backdrop_scan(const uint32_t* words, int n, uint32_t base, uint32_t address, int16_t* kind,
                             int16_t* magnitude);
