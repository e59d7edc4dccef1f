// The guest registers a trace record keeps of the code that made it, written into a reply in the
// order the listings give them: the call registers (ra, sp, v0-v1, a0-a3) and the exception state
// (sr, epc, istat, imask). Any record with those fields can be written.
#pragma once

#include "runtime/diag/debug_reply.h"

template <class Record>
DbgReply& dbg_put_call_regs(DbgReply& r, const Record& e)
{
    return r.hex("ra", e.ra)
        .hex("sp", e.sp)
        .hex("v0", e.v0)
        .hex("v1", e.v1)
        .hex("a0", e.a0)
        .hex("a1", e.a1)
        .hex("a2", e.a2)
        .hex("a3", e.a3);
}

template <class Record>
DbgReply& dbg_put_exception_regs(DbgReply& r, const Record& e)
{
    return r.hex("sr", e.sr).hex("epc", e.epc).hex("istat", e.istat).hex("imask", e.imask);
}
