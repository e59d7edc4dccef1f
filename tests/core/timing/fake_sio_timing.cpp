// The serial port's timing as device servicing and the vblank hold see it, driven by the test.
// These definitions take the place of the SIO's timing module in this test executable.
#include "runtime/sio/sio.h"
#include "tests/core/timing/timing_fixture.h"

namespace timing_test {

FakeSio& fake_sio()
{
    static FakeSio sio;
    return sio;
}

}  // namespace timing_test

void sio_advance(uint32_t cycles) { timing_test::fake_sio().advances.push_back(cycles); }
uint32_t sio_cycles_to_irq(uint32_t /*i_mask*/) { return 0xFFFFFFFFu; }
bool sio_irq_distance_steady() { return true; }
uint32_t sio_get_seq() { return timing_test::fake_sio().seq; }
int sio_card_protocol_active() { return timing_test::fake_sio().protocol_active; }
