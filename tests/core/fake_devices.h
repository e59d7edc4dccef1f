// Recording fakes of the devices the bus reaches: every register access is appended to a log, and
// reads answer a value the test sets per device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core_test {

struct DeviceCall {
    std::string fn;
    uint32_t addr;
    uint32_t value;
    uint32_t mask;
    bool operator==(const DeviceCall&) const = default;
};

struct FakeDevices {
    std::vector<DeviceCall> calls;
    uint32_t read_value = 0;      // what every device read answers
    int hold_imask_bit7 = 0;      // answer of the SIO's I_MASK bit 7 hold
    std::vector<uint32_t> gp0_sources;
    void (*on_access)() = nullptr;  // runs inside each register access, as a handler's own bus accesses

    void reset() { *this = FakeDevices{}; }
};

FakeDevices& fake_devices();
// Attaches the fakes to the bus's device table in place of every device.
void attach_fake_devices();

}  // namespace core_test
