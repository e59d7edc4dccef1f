/*
 * Feeds command streams to the decoder and collects its output as bytes for the tests to compare.
 * Each test starts from cycle zero and a fresh decoder, so tables must be loaded again before an
 * encoded picture is sent. Both drains consume the same pending output, so a frame has to be sent
 * twice to be read both ways.
 */
#include "tests/mdec/mdec_fixture.h"

#include "runtime/core/psx_cycles.h"
#include "runtime/mdec/mdec.h"
#include "tools/fixture/mdec_encoder.h"

bool mdec_test::g_selftest_fails = false;

extern "C" {
bool __real__Z20mdec_kernel_selftestv();
// The names fit the linker's --wrap option. The flag can turn a pass into a failure, never a
// failure into a pass.
bool __wrap__Z20mdec_kernel_selftestv() { return __real__Z20mdec_kernel_selftestv() && !mdec_test::g_selftest_fails; }
}

namespace mdec_test {

void Mdec::SetUp()
{
    psx_cycle_count = 0;
    mdec_init();
}

void Mdec::send(uint32_t command, const std::vector<uint16_t>& halfwords)
{
    mdec_write(kData, command);
    for (size_t i = 0; i < halfwords.size(); i += 2) {
        const uint32_t high = i + 1 < halfwords.size() ? halfwords[i + 1] : kEnd;
        mdec_write(kData, halfwords[i] | (high << 16));
    }
}

std::vector<uint16_t> Mdec::words_as_halfwords(const std::vector<uint32_t>& words)
{
    std::vector<uint16_t> halves;
    for (uint32_t w : words) {
        halves.push_back(uint16_t(w));
        halves.push_back(uint16_t(w >> 16));
    }
    return halves;
}

namespace {

void append_word(std::vector<uint8_t>* bytes, uint32_t w)
{
    // Low byte first, whatever the host's byte order.
    for (int i = 0; i < 4; ++i)
        bytes->push_back(uint8_t(w >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> Mdec::drain()
{
    std::vector<uint8_t> bytes;
    while (mdec_dma_read_ready())
        append_word(&bytes, mdec_dma_read_word());
    return bytes;
}

std::vector<uint8_t> Mdec::drain_port()
{
    std::vector<uint8_t> bytes;
    while ((mdec_read(kStatus) & (1u << 31)) == 0)
        append_word(&bytes, mdec_read(kData));
    return bytes;
}

void Mdec::load_encoder_tables()
{
    std::vector<uint16_t> scale;
    for (int16_t v : fixture::mdec_scale_matrix())
        scale.push_back(uint16_t(v));
    send(0x60000000, scale);
    const std::vector<uint8_t> q = fixture::mdec_quant_table();
    std::vector<uint16_t> both;
    // The same 64 bytes go out twice, first for luminance, then for chrominance, as 64 halfwords
    // in 32 words.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < q.size(); i += 2)
            both.push_back(uint16_t(q[i] | (q[i + 1] << 8)));
    send(0x40000001, both);
}

std::vector<uint16_t> Mdec::dc_macroblock(uint16_t cr, uint16_t cb, uint16_t y)
{
    return {cr, kEnd, cb, kEnd, y, kEnd, y, kEnd, y, kEnd, y, kEnd};
}

}  // namespace mdec_test
