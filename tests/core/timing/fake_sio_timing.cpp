// The serial port's timing as device servicing and the vblank hold see it, driven by the test and
// attached in place of the SIO's own.
#include "runtime/core/device_events.h"
#include "tests/core/timing/timing_fixture.h"

namespace timing_test {

FakeSio& fake_sio()
{
    static FakeSio sio;
    return sio;
}

void attach_fake_sio()
{
    fake_sio() = FakeSio{};
    psx_attach_sio_events({.advance = [](uint32_t cycles) { fake_sio().advances.push_back(cycles); },
                           .cycles_to_irq = [](uint32_t /*i_mask*/) { return 0xFFFFFFFFu; },
                           .irq_distance_steady = [] { return true; },
                           .get_seq = [] { return fake_sio().seq; },
                           .card_protocol_active = [] { return fake_sio().protocol_active; },
                           .zib_card_unstick_pump = [] {}});
}

}  // namespace timing_test
