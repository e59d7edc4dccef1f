#include "runtime/gte/gte_ws_hooks.h"

namespace {

// The answers with widescreen off.
void no_note(int) {}
int no_answer() { return 0; }

constexpr GteWsHooks kWidescreenOff = {
    .note_project = no_note,
    .present_native_43 = no_answer,
    .precise_nclip_enabled = no_answer,
};

template <typename Entry>
void take(Entry GteWsHooks::*field, const GteWsHooks& from)
{
    g_gte_ws_hooks.*field = from.*field != nullptr ? from.*field : kWidescreenOff.*field;
}

}  // namespace

GteWsHooks g_gte_ws_hooks = kWidescreenOff;

void gte_ws_bind_hooks(const GteWsHooks* hooks)
{
    g_gte_ws_hooks = kWidescreenOff;
    if (hooks == nullptr)
        return;
    take(&GteWsHooks::note_project, *hooks);
    take(&GteWsHooks::present_native_43, *hooks);
    take(&GteWsHooks::precise_nclip_enabled, *hooks);
}
