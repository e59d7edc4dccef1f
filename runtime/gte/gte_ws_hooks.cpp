/*
 * Holds the widescreen functions that the GTE calls, filled from the start with neutral answers so
 * that the entries can be called before any engine has bound its own.
 */
#include "runtime/gte/gte_ws_hooks.h"

#include "runtime/core/hook_bind.h"

namespace {

// The answers with widescreen off.
void no_note(int) {}
int no_answer() { return 0; }

constexpr GteWsHooks kWidescreenOff = {
    .note_project = no_note,
    .present_native_43 = no_answer,
    .precise_nclip_enabled = no_answer,
};

}  // namespace

GteWsHooks g_gte_ws_hooks = kWidescreenOff;

void gte_ws_bind_hooks(const GteWsHooks* hooks)
{
    using H = GteWsHooks;
    hook_bind(g_gte_ws_hooks, hooks, kWidescreenOff, &H::note_project, &H::present_native_43,
              &H::precise_nclip_enabled);
}
