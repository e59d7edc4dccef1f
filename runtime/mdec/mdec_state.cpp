// The decoder's state, the cycle of its last colour decode and its decode count, and the buffers'
// growth that the ports and the decode command share.
#include <algorithm>
#include <cstdlib>

#include "runtime/mdec/mdec_state.h"

MdecState mdec;
uint64_t mdec_last_color_decode_cycle = kMdecNoColorDecode;
uint32_t g_mdec_decode_count = 0;

namespace {

template <typename T>
bool grow(T*& buffer, uint32_t& capacity, uint32_t needed, uint32_t initial)
{
    if (buffer != nullptr && capacity >= needed)
        return true;
    uint64_t size = buffer != nullptr ? capacity : initial;
    while (size < needed)
        size *= 2;
    void* grown = std::realloc(buffer, size_t(size) * sizeof(T));
    if (grown == nullptr)
        return false;
    buffer = static_cast<T*>(grown);
    capacity = uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu));
    return true;
}

}  // namespace

bool mdec_grow_input(uint32_t needed_halfwords)
{
    return grow(mdec.input_buffer, mdec.input_capacity, needed_halfwords, kMdecInputInitialHalfwords);
}

bool mdec_grow_output(uint32_t needed_bytes)
{
    return grow(mdec.output_buffer, mdec.output_capacity, needed_bytes, kMdecOutputInitialBytes);
}
