/*
 * Copies the CPU state to and from its 524-byte section. Writer and reader share one walk over the
 * registers, so both use the same order, and word i lies at byte 4 * i.
 */
#include "runtime/savestate/boot_state_cpu.h"

#include "platform/byte_io.h"

namespace {

// Visits the 131 words in their section order.
template <typename Cpu, typename Fn>
void for_each_word(Cpu* cpu, Fn&& fn)
{
    int i = 0;
    for (auto& r : cpu->gpr)
        fn(i++, r);
    // Follows the 32 general registers, so it gets index 32, which kCpuWordPc names: bytes 128 to
    // 131.
    fn(i++, cpu->pc);
    fn(i++, cpu->hi);
    fn(i++, cpu->lo);
    for (auto& r : cpu->cop0)
        fn(i++, r);
    for (auto& r : cpu->gte_data)
        fn(i++, r);
    for (auto& r : cpu->gte_ctrl)
        fn(i++, r);
}

}  // namespace

void boot_state_cpu_write(const CPUState* cpu, uint8_t out[kBootStateCpuBytes])
{
    for_each_word(cpu, [out](int i, const uint32_t& w) { platform::le_put_u32(out + 4 * i, w); });
}

void boot_state_cpu_read(const uint8_t in[kBootStateCpuBytes], CPUState* cpu)
{
    for_each_word(cpu, [in](int i, uint32_t& w) { w = platform::le_get_u32(in + 4 * i); });
}
