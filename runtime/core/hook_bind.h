#pragma once

// Binds a record of hooks from the one an upper layer supplies: every entry it names takes the
// supplied function, or the fallback's answer where the supplier leaves it null (or supplies no
// record at all), so callers never test an entry before calling it.
template <typename Hooks, typename... Entries>
void hook_bind(Hooks& bound, const Hooks* supplied, const Hooks& fallback, Entries Hooks::*... entries)
{
    bound = fallback;
    if (supplied == nullptr)
        return;
    ((bound.*entries = supplied->*entries != nullptr ? supplied->*entries : fallback.*entries), ...);
}
