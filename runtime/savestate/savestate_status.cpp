// The state the savestate requests and the poll share: the status and its detail, the staged blob of
// an in-memory load, the save's deferral, the clock it reads and the host's reactions.
#include "runtime/savestate/savestate_status.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/host_clock.h"
#include "runtime/savestate/savestate_internal.h"

namespace {

// Holds the one shared record of what savestate requests and their processing left behind, for
// readers to fetch as text, a JSON fragment or single values. The completed and failed flags are
// read once: taking one clears it. A reset returns the status, detail, deferral and blob to idle
// but keeps the clock and the frontend callbacks.
constexpr SavestateStatus kNoStatus = {0, 0, 0, 0, -1, 0, 0, 0, 0};
constexpr size_t kDetailChars = 255;
char s_detail[kDetailChars + 1] = "";
SavestateClockMs s_clock = nullptr;
SavestateFrontend s_frontend{};

int take(int* flag)
{
    const int v = *flag;
    *flag = 0;
    return v;
}

}  // namespace

SavestateStatus g_savestate_status = kNoStatus;
uint8_t* g_savestate_blob = nullptr;
size_t g_savestate_blob_size = 0;
int32_t g_savestate_deferred_slot = -1;
uint64_t g_savestate_deferred_since_ms = 0;

void savestate_drop_blob()
{
    // free accepts null, so a drop with no blob staged does nothing; pointer and size are cleared
    // together so that neither outlives the block.
    std::free(g_savestate_blob);
    g_savestate_blob = nullptr;
    g_savestate_blob_size = 0;
}

void savestate_status_reset()
{
    savestate_drop_blob();
    g_savestate_deferred_slot = -1;
    g_savestate_deferred_since_ms = 0;
    g_savestate_status = kNoStatus;
    s_detail[0] = '\0';
}

void savestate_set_status_detail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut, and the result still ends in a null.
    std::vsnprintf(s_detail, sizeof s_detail, format, args);
    va_end(args);
}

// The pointer leads to the one shared buffer, so its text changes with the next detail set or
// reset.
const char* savestate_last_status_detail() { return s_detail; }

void savestate_status_json(char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    const SavestateStatus& s = g_savestate_status;
    std::snprintf(buffer, size, "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d", s.generation,
                  s.pending, s.last_ok, s.last_op_is_load ? "load" : "save", s.last_slot);
}

int savestate_take_load_completed() { return take(&g_savestate_status.load_completed); }
int savestate_take_load_failed() { return take(&g_savestate_status.load_failed); }
int savestate_take_save_failed() { return take(&g_savestate_status.save_failed); }
uint32_t savestate_last_save_pc() { return g_savestate_status.last_save_pc; }

void savestate_set_clock(SavestateClockMs clock) { s_clock = clock; }
// Setting a null clock goes back to the host's tick count.
uint64_t savestate_now_ms() { return s_clock != nullptr ? s_clock() : platform::host_clock_linux().tick_ms(); }

void savestate_set_frontend(const SavestateFrontend& frontend) { s_frontend = frontend; }
void savestate_frontend_notify(int kind, int slot, int ok)
{
    if (s_frontend.notify != nullptr)
        s_frontend.notify(kind, slot, ok);
}
void savestate_frontend_loaded()
{
    if (s_frontend.loaded != nullptr)
        s_frontend.loaded();
}
