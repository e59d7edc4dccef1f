#include "platform/stream_copy.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr size_t kStoreAlign = sizeof(__m128i);  // streaming stores need an aligned destination
constexpr size_t kLanes = 4;                     // one 64-byte line per step
constexpr size_t kStep = kLanes * sizeof(__m128i);

}  // namespace

void copy_streaming(void* dst, const void* src, size_t n)
{
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    const size_t head = (kStoreAlign - reinterpret_cast<uintptr_t>(d) % kStoreAlign) % kStoreAlign;
    if (n < head + kStep) {
        std::memcpy(d, s, n);
        return;
    }
    std::memcpy(d, s, head);
    d += head, s += head, n -= head;
    for (; n >= kStep; d += kStep, s += kStep, n -= kStep) {
        __m128i lane[kLanes];
        for (size_t i = 0; i < kLanes; i++)
            lane[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s) + i);
        for (size_t i = 0; i < kLanes; i++)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d) + i, lane[i]);
    }
    // The streamed stores are ordered before anything the caller writes or publishes next.
    _mm_sfence();
    std::memcpy(d, s, n);
}

}  // namespace platform
