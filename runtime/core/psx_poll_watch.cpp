// The poll loop's watch and its forgetting.
#include "runtime/core/psx_poll_watch.h"

uint32_t g_psx_poll_pause = 0;
PollWatch s_watch{};
uint32_t s_backoff = 0;

void psx_poll_loop_forget()
{
    s_watch.pc = 0;
    s_backoff = 0;
    g_psx_poll_pause = 0;
}
