// Words the emulation thread writes and the diagnostic threads (the freeze heartbeat, samplers) read
// while it runs: both sides go through relaxed atomic access, which costs a plain load or store on
// this machine and keeps the race defined. A reader may see a slightly old value, never a torn one.
#pragma once

#include <atomic>

template <class T>
inline T diag_word_load(const T& word)
{
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_relaxed);
}

template <class T>
inline void diag_word_store(T& word, T value)
{
    std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}
