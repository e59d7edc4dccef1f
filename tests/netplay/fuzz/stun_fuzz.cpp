// Fuzzes the STUN binding-response reader with arbitrary datagrams: header, transaction and the
// mapped-address attributes, plain and XOR-ed.
#include <cstddef>
#include <cstdint>

#include "netplay/knet/knet_stun.h"
#include "tests/netplay/fuzz/stun_seed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t address = 0;
    uint16_t port = 0;
    knet_stun_parse_binding_response_ex(data, size, corvane_fuzz::kStunTransaction, &address, &port);
    knet_stun_parse_binding_response(data, size, corvane_fuzz::kStunTransaction, &address);
    return 0;
}
