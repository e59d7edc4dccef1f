// The state digests over the running console: each serial-port section has a part digest of its
// own, the port digest leaves the rumble tail out, and the core digest follows RAM and the CPU.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/netplay_machine.h"
#include "netplay/psx_netplay.h"
#include "netplay/psx_netplay_machine.h"
#include "netplay/state/psx_netplay_digest.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/sio/sio.h"

namespace {

constexpr uint32_t kSioBaud = 0x1F80104E;

struct Digests {
    uint32_t parts[kNetSioDigestParts];
    uint32_t port;
};

Digests take()
{
    Digests d{};
    netplay_sio_digest_parts(d.parts);
    d.port = netplay_sio_digest();
    return d;
}

// Rewrites one byte of the port's own snapshot and reads it back in.
void poke_snapshot(size_t offset, uint8_t value)
{
    std::vector<uint8_t> b(sio_snapshot_bytes());
    sio_snapshot_write(b.data());
    b[offset] = value;
    ASSERT_EQ(1, sio_snapshot_read(b.data(), b.size()));
}

TEST(NetplayDigest, AChangeInOneSerialPortSectionChangesOnlyItsPart)
{
    psx_netplay_bind_machine(netplay_runtime_machine());
    struct Case {
        const char* what;
        std::function<void()> change;
        int part;
    };
    const Case cases[] = {
        {"baud register", [] { sio_write(kSioBaud, 0x0088); }, 0},
        {"pad type request", [] { sio_request_pad_type(1, 1); }, 1},
        {"rumble tail", [] { poke_snapshot(kSioSnapshotBytes - 1, 0x40); }, 4},
    };
    for (const Case& c : cases) {
        sio_init();
        const Digests before = take();
        c.change();
        const Digests after = take();
        for (int i = 0; i < kNetSioDigestParts; ++i)
            EXPECT_EQ(i == c.part, before.parts[i] != after.parts[i]) << c.what << " part " << i;
        // The rumble tail is outside the port digest; everything else is inside it.
        EXPECT_EQ(c.part != 4, before.port != after.port) << c.what;
    }
    psx_netplay_bind_machine(nullptr);
}

TEST(NetplayDigest, TheCoreDigestFollowsRamAndTheCpu)
{
    psx_netplay_bind_machine(netplay_runtime_machine());
    uint8_t* ram = memory_get_ram_ptr();
    ASSERT_NE(ram, nullptr);
    CPUState cpu{};
    uint32_t a[kNetCoreParts], b[kNetCoreParts];
    netplay_core_digest_parts(&cpu, a);
    ram[0x1234] ^= 1;
    netplay_core_digest_parts(&cpu, b);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_NE(a[3], b[3]);
    EXPECT_NE(a[5], b[5]);
    ram[0x1234] ^= 1;
    cpu.gpr[5] = 7;
    netplay_core_digest_parts(&cpu, b);
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(a[3], b[3]);
    EXPECT_EQ(0u, netplay_core_digest(nullptr));
    psx_netplay_bind_machine(nullptr);
    EXPECT_EQ(0u, netplay_core_digest(&cpu));
}

// A presented frame's digest reads the CPU without the PC it stopped at: two records that differ only
// there digest alike, and anything else still counts.
TEST(NetplayDigest, ThePresentedDigestLeavesOutWhereTheGuestStopped)
{
    psx_netplay_bind_machine(netplay_runtime_machine());
    CPUState a{}, b{};
    a.pc = 0x80010000;
    b.pc = 0x8006CDA0;
    b.gpr[31] = a.gpr[31] = 0x80020000;
    CPUState copy_a{}, copy_b{};
    EXPECT_EQ(&copy_a, psx_netplay_rb_cpu_for_present_digest(&copy_a, &a));
    EXPECT_EQ(0u, copy_a.pc);
    EXPECT_EQ(0x80020000u, copy_a.gpr[31]);
    EXPECT_EQ(0x80010000u, a.pc);
    EXPECT_EQ(netplay_core_digest(psx_netplay_rb_cpu_for_present_digest(&copy_a, &a)),
              netplay_core_digest(psx_netplay_rb_cpu_for_present_digest(&copy_b, &b)));
    EXPECT_NE(netplay_core_digest(&a), netplay_core_digest(&b));
    b.gpr[4] = 1;
    EXPECT_NE(netplay_core_digest(psx_netplay_rb_cpu_for_present_digest(&copy_a, &a)),
              netplay_core_digest(psx_netplay_rb_cpu_for_present_digest(&copy_b, &b)));
    copy_a.gpr[2] = 9;
    EXPECT_EQ(&copy_a, psx_netplay_rb_cpu_for_present_digest(&copy_a, nullptr));
    EXPECT_EQ(9u, copy_a.gpr[2]);
    EXPECT_EQ(nullptr, psx_netplay_rb_cpu_for_present_digest(nullptr, &a));
    psx_netplay_bind_machine(nullptr);
}

// Inside a frame finish the RAM part comes from the CRC the machine's last raw snapshot ran over RAM
// while the machine vouches for it; outside, or when it does not, the part is the CRC over RAM.
TEST(NetplayDigest, TheRamPartTakesTheSnapshotsCrcOnlyInsideAFrameFinish)
{
    static uint32_t s_crc = 0;
    static int s_vouches = 0;
    static const PsxNetMachine machine = [] {
        PsxNetMachine m = *netplay_runtime_machine();
        m.snapshot_ram_crc = [](uint32_t* state) {
            *state = s_crc;
            return s_vouches;
        };
        return m;
    }();
    psx_netplay_bind_machine(&machine);
    const CPUState cpu{};
    uint32_t computed[kNetCoreParts];
    netplay_core_digest_parts(&cpu, computed);
    s_crc = ~(computed[3] ^ 0x5A5A5A5Au);
    struct Case {
        const char* what;
        bool window;
        int vouches;
        uint32_t ram;
    };
    const Case cases[] = {
        {"outside a frame finish", false, 1, computed[3]},
        {"inside, not vouched for", true, 0, computed[3]},
        {"inside and vouched for", true, 1, ~s_crc},
    };
    for (const Case& c : cases) {
        s_vouches = c.vouches;
        netplay_digest_snapshot_window(c.window);
        uint32_t parts[kNetCoreParts];
        netplay_core_digest_parts(&cpu, parts);
        netplay_digest_snapshot_window(false);
        EXPECT_EQ(parts[3], c.ram) << c.what;
        EXPECT_EQ(parts[0], computed[0]) << c.what;
    }
    psx_netplay_bind_machine(nullptr);
}

TEST(NetplayMachine, AStateFromAPeerIsCheckedAgainstThisMachineBeforeUse)
{
    const PsxNetMachine* m = netplay_runtime_machine();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    for (const Case& c : {Case{"empty", {}}, Case{"short", {0x42, 0x58}}, Case{"garbage", std::vector<uint8_t>(4096, 0xA5)}}) {
        char reason[192] = "";
        EXPECT_EQ(0, m->check_state(c.bytes.data(), c.bytes.size(), reason, sizeof reason)) << c.what;
        EXPECT_NE('\0', reason[0]) << c.what;
    }
}

}  // namespace
