// libFuzzer target for the datagram decoder: any bytes must decode or be refused without reading
// outside the buffer, and an accepted datagram's counts stay inside their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "netplay/knet/knet_proto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static KNetMsg msg;
    if (knet_proto_decode(data, size, KNET_MAGIC, &msg) == 0) {
        if (msg.frame_count > KNET_MAX_INPUT_FRAMES || msg.chunk_length > KNET_CHUNK_BYTES ||
            msg.row_count > KNET_MAX_SEAL_ROWS)
            std::abort();
        for (int i = 0; i < msg.frame_count; ++i)
            if (msg.frames[i].length > KNET_INPUT_PAYLOAD_BYTES)
                std::abort();
    }
    return 0;
}
