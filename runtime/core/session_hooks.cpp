#include "runtime/core/session_hooks.h"

int32_t g_np_active = 0;
int32_t g_psx_selfcheck_phase = 0;

namespace {

const PsxSessionHooks* s_hooks = nullptr;

// The bound entry, or null when there is no record or it leaves the entry out.
template <typename Entry>
Entry bound(Entry PsxSessionHooks::*field)
{
    return s_hooks != nullptr ? s_hooks->*field : nullptr;
}

}  // namespace

void psx_netplay_set_active(int32_t active) { g_np_active = active; }
void psx_selfcheck_set_phase(int32_t phase) { g_psx_selfcheck_phase = phase; }

void psx_session_bind_hooks(const PsxSessionHooks* hooks) { s_hooks = hooks; }

void psx_session_pump()
{
    if (const auto f = bound(&PsxSessionHooks::pump))
        f();
}

void psx_session_poll_snap(CPUState* cpu, uint32_t resume_pc)
{
    if (const auto f = bound(&PsxSessionHooks::poll_snap))
        f(cpu, resume_pc);
}

void psx_session_selfcheck_poll(CPUState* cpu, uint32_t hint_pc)
{
    if (const auto f = bound(&PsxSessionHooks::selfcheck_poll))
        f(cpu, hint_pc);
}

int psx_session_is_resimulating()
{
    const auto f = bound(&PsxSessionHooks::is_resimulating);
    return f != nullptr ? f() : 0;
}

uint32_t psx_session_sim_tick()
{
    const auto f = bound(&PsxSessionHooks::sim_tick);
    return f != nullptr ? f() : 0;
}

int psx_session_local_slot()
{
    const auto f = bound(&PsxSessionHooks::local_slot);
    return f != nullptr ? f() : -1;
}

int psx_session_is_host()
{
    const auto f = bound(&PsxSessionHooks::is_host);
    return f != nullptr ? f() : 0;
}

int psx_session_request_save(int slot)
{
    const auto f = bound(&PsxSessionHooks::request_save);
    return f != nullptr ? f(slot) : 0;
}

int psx_session_request_load(int slot)
{
    const auto f = bound(&PsxSessionHooks::request_load);
    return f != nullptr ? f(slot) : 0;
}

uint32_t psx_session_rb_sticky_bb_pc()
{
    const auto f = bound(&PsxSessionHooks::rb_sticky_bb_pc);
    return f != nullptr ? f() : 0;
}

int psx_session_rb_recover_null_pc(CPUState* cpu, uint32_t* pc)
{
    const auto f = bound(&PsxSessionHooks::rb_recover_null_pc);
    return f != nullptr ? f(cpu, pc) : 0;
}

int psx_session_cd_bisect_active()
{
    const auto f = bound(&PsxSessionHooks::cd_bisect_active);
    return f != nullptr ? f() : 0;
}
