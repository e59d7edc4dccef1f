// The command table: the families in order, searched from the first entry with an exact,
// case-sensitive comparison. Aliases are entries that name another command's handler.
#include <cstring>

#include "runtime/diag/debug_reply_buffer.h"
#include "runtime/diag/debug_server_internal.h"

namespace {

void handle_quit(int id, const char*)
{
    dbg_reply_ok(id);
    dbg_request_quit();
}

// Does nothing: an empty reply.
void handle_synth_recurse(int, const char*) {}

const DbgCommand* const kFamilies[] = {
    kDbgServerCommands,
    kDbgClearCommands,
    kDbgRingStatCommands,
    kDbgOverlayCommands,
    kDbgInterpCommands,
    kDbgCdromCommands,
    kDbgSioCommands,
    kDbgAudioCommands,
    kDbgDeviceCommands,
    kDbgGpuCommands,
    kDbgInputCommands,
    kDbgFrameCommands,
    kDbgWidescreenCommands,
    kDbgGpuStateCommands,
    kDbgFrameHistoryCommands,
    kDbgStatsCommands,
    kDbgPhaseCommands,
    kDbgFnTraceCommands,
    kDbgWriteTraceCommands,
    kDbgDeviceTraceCommands,
    kDbgControlRingCommands,
    kDbgMemoryCommands,
    kDbgSchedRingCommands,
    kDbgHistoryCommands,
    kDbgAccessCommands,
    kDbgScreenCommands,
    kDbgArmingCommands,
    kDbgRunCommands,
    kDbgRenderDiagCommands,
    kDbgCensusCommands,
};

}  // namespace

const DbgCommand kDbgServerCommands[] = {
    {"quit", handle_quit},
    {"synth_recurse", handle_synth_recurse},
    {nullptr, nullptr},
};

DbgHandler dbg_find_command(const char* name)
{
    for (const DbgCommand* family : kFamilies)
        for (const DbgCommand* c = family; c->name != nullptr; ++c)
            if (std::strcmp(c->name, name) == 0)
                return c->handler;
    return nullptr;
}
