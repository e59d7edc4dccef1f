// Fuzzes the readers of LAN lobby datagrams with arbitrary text: beacons, joins, leaves, the host's
// updates and its start, as each role reads them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/lan/yx_lan_bios.h"
#include "launcher/lan/yx_lan_proto.h"
#include "launcher/lan/yx_lan_state.h"

namespace {

// What one receive of the lobby socket holds.
constexpr size_t kDatagramMax = 1535;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size < kDatagramMax ? size : kDatagramMax);
    YxLanBeacon beacon;
    yx_lan_parse_beacon(text.c_str(), &beacon);
    YxLanJoin join;
    yx_lan_parse_join(text.c_str(), &join);
    (void)yx_lan_parse_leave(text.c_str());
    YxLanLobbyState state;
    YxLanSlotBios bios[kYxLanMaxSeats] = {};
    yx_lan_parse_update(text.c_str(), &state, bios);
    YxLanLobbyState started;
    yx_lan_apply_start(text.c_str(), &started);
    return 0;
}
