// The device extras section: the state of the SPU, the MDEC and the CD-ROM that their own sections
// leave out and a restore needs to go on exactly as the saved machine would. Each device's part
// follows its u32 length, in the order SPU, MDEC, CD-ROM; each device checks and applies its own.
#include "platform/byte_io.h"
#include "runtime/cdrom/cdrom_snapshot.h"
#include "runtime/mdec/mdec.h"
#include "runtime/savestate/boot_state_internal.h"
#include "runtime/spu/spu_snapshot.h"

namespace {

constexpr size_t kLengthBytes = 4;
constexpr int kParts = 3;

struct Part {
    size_t (*bytes)();
    void (*write)(uint8_t* out);
    int (*check)(const uint8_t* in, size_t size);
    void (*apply)(const uint8_t* in, size_t size);
};

size_t mdec_bytes() { return kMdecSnapshotExtraBytes; }
int mdec_check(const uint8_t* in, size_t size) { return mdec_snapshot_extra_check(in, uint32_t(size)); }
void mdec_apply(const uint8_t* in, size_t size) { mdec_snapshot_extra_apply(in, uint32_t(size)); }
size_t cdrom_bytes() { return cdrom_snapshot_extra_bytes(); }

const Part kPartTable[kParts] = {
    {spu_snapshot_extra_bytes, spu_snapshot_extra_write, spu_snapshot_extra_check, spu_snapshot_extra_apply},
    {mdec_bytes, mdec_snapshot_extra_write, mdec_check, mdec_apply},
    {cdrom_bytes, cdrom_snapshot_extra_write, cdrom_snapshot_extra_check, cdrom_snapshot_extra_apply},
};

// The payload and size of each part; false when the lengths do not add up to the section.
bool split(const uint8_t* in, size_t size, const uint8_t* payload[kParts], size_t length[kParts])
{
    size_t pos = 0;
    for (int i = 0; i < kParts; ++i) {
        if (size - pos < kLengthBytes)
            return false;
        length[i] = platform::le_get_u32(in + pos);
        pos += kLengthBytes;
        if (size - pos < length[i])
            return false;
        payload[i] = in + pos;
        pos += length[i];
    }
    return pos == size;
}

}  // namespace

size_t boot_state_extras_bytes()
{
    size_t n = 0;
    for (const Part& p : kPartTable)
        n += kLengthBytes + p.bytes();
    return n;
}

int boot_state_extras_write(uint8_t* out)
{
    for (const Part& p : kPartTable) {
        const size_t n = p.bytes();
        platform::le_put_u32(out, uint32_t(n));
        p.write(out + kLengthBytes);
        out += kLengthBytes + n;
    }
    return 1;
}

int boot_state_extras_check(const uint8_t* in, size_t size)
{
    const uint8_t* payload[kParts];
    size_t length[kParts];
    if (in == nullptr || !split(in, size, payload, length))
        return 0;
    for (int i = 0; i < kParts; ++i)
        if (kPartTable[i].check(payload[i], length[i]) == 0)
            return 0;
    return 1;
}

void boot_state_extras_apply(const uint8_t* in, size_t size)
{
    const uint8_t* payload[kParts];
    size_t length[kParts];
    split(in, size, payload, length);
    for (int i = 0; i < kParts; ++i)
        kPartTable[i].apply(payload[i], length[i]);
}

void boot_state_extras_defaults() { spu_snapshot_extra_defaults(); }
