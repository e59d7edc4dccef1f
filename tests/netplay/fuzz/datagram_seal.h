// The checksum that closes a match datagram, put in place by the fuzz targets: mutated bytes almost
// never keep it, and a datagram without it never reaches the decoder of its type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/knet/knet_proto.h"
#include "platform/byte_io.h"

namespace corvane_fuzz {

// Sets the last four bytes to the checksum of the bytes before them; false when there is no room
// for a header and a trailer.
inline bool seal_datagram(uint8_t* datagram, size_t size)
{
    if (size < KNET_HEADER_BYTES + KNET_TRAILER_BYTES)
        return false;
    const size_t body_end = size - KNET_TRAILER_BYTES;
    platform::le_put_u32(datagram + body_end, knet_proto_checksum(datagram, body_end));
    return true;
}

}  // namespace corvane_fuzz
