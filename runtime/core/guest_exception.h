// A guest exception raised at one instruction, as the R3000A takes it: EPC at the instruction, the
// exception code in Cause (branch-delay bit cleared), the mode stack pushed, and the vector that
// SR.BEV selects in pc. The guest's own handler then decides what follows.
#pragma once

#include <cstdint>

#include "runtime/core/cop0_sr.h"
#include "runtime/core/cpu_state.h"

enum PsxExceptionCode : uint32_t {
    kPsxExcAddressLoad = 4,
    kPsxExcAddressStore = 5,
    kPsxExcBusFetch = 6,
    kPsxExcReserved = 10,
    kPsxExcCopUnusable = 11,
};

inline constexpr uint32_t kPsxExceptionVectorRom = 0xBFC00180;
inline constexpr uint32_t kPsxExceptionVectorRam = 0x80000080;
// Cause bits an exception leaves as they are: all but the branch-delay bit and the code field.
inline constexpr uint32_t kPsxCauseKeepMask = 0x7FFFFF83;
// Cause bits 28 and 29: the coprocessor that a Coprocessor Unusable exception names.
inline constexpr uint32_t kPsxCauseCeShift = 28;
inline constexpr uint32_t kPsxCauseCeMask = 3u << kPsxCauseCeShift;
// SR bits 28 to 31: coprocessors 0 to 3 usable.
inline constexpr uint32_t kPsxSrCuShift = 28;

inline void psx_raise_exception(CPUState* cpu, uint32_t code, uint32_t epc)
{
    uint32_t* c0 = cpu->cop0;
    c0[kPsxCop0Epc] = epc;
    c0[kPsxCop0Cause] = (c0[kPsxCop0Cause] & kPsxCauseKeepMask) | (code << 2);
    const uint32_t sr = c0[kPsxCop0Sr];
    c0[kPsxCop0Sr] = psx_sr_push(sr);
    cpu->pc = (sr & kSrBev) != 0 ? kPsxExceptionVectorRom : kPsxExceptionVectorRam;
}

inline bool psx_coprocessor_usable(const CPUState* cpu, uint32_t cop)
{
    return ((cpu->cop0[kPsxCop0Sr] >> (kPsxSrCuShift + cop)) & 1) != 0;
}

// Coprocessor Unusable for coprocessor cop at epc.
inline void psx_raise_cop_unusable(CPUState* cpu, uint32_t cop, uint32_t epc)
{
    psx_raise_exception(cpu, kPsxExcCopUnusable, epc);
    uint32_t& cause = cpu->cop0[kPsxCop0Cause];
    cause = (cause & ~kPsxCauseCeMask) | (cop << kPsxCauseCeShift);
}
