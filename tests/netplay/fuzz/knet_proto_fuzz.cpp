// libFuzzer target for the datagram decoder: any bytes must decode or be refused without reading
// outside the buffer, and an accepted datagram's counts stay inside their bounds. Mutated bytes
// almost never keep the checksum that closes a datagram, so each input is decoded twice: as it came,
// and with its last four bytes set to the checksum of the bytes before them, so that the decoder of
// every type sees every body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "netplay/knet/knet_proto.h"
#include "tests/netplay/fuzz/datagram_seal.h"

namespace {

void decode(const uint8_t* data, size_t size)
{
    static KNetMsg msg;
    if (knet_proto_decode(data, size, KNET_MAGIC, &msg) != 0)
        return;
    if (msg.frame_count > KNET_MAX_INPUT_FRAMES || msg.chunk_length > KNET_CHUNK_BYTES ||
        msg.row_count > KNET_MAX_SEAL_ROWS)
        std::abort();
    for (int i = 0; i < msg.frame_count; ++i)
        if (msg.frames[i].length > KNET_INPUT_PAYLOAD_BYTES)
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    decode(data, size);
    std::vector<uint8_t> sealed(data, data + size);
    if (corvane_fuzz::seal_datagram(sealed.data(), sealed.size()))
        decode(sealed.data(), sealed.size());
    return 0;
}
