// Reading a container's header and checking it against the running build, BIOS and game.
#include <cstdio>
#include <cstring>

#include "platform/byte_io.h"
#include "runtime/savestate/boot_state.h"

namespace {

// Room for one formatted reason; the hash mismatch, for instance, takes 36 characters and its
// terminator.
constexpr size_t kReasonScratch = 96;

// Appends one reason, comma-separated; a reason that no longer fits is dropped.
void add_reason(char* reason, size_t reason_size, bool* failed, const char* text)
{
    *failed = true;
    // The failure is already recorded above, so a caller that passes no buffer still gets the
    // right verdict.
    if (reason == nullptr || reason_size == 0)
        return;
    const size_t used = std::strlen(reason);
    const size_t sep = used == 0 ? 0 : 1;
    const size_t len = std::strlen(text);
    // Counts the comma and the terminator too. With 29 characters in the buffer, a 20-character
    // reason needs 29 + 1 + 20 + 1 = 51 bytes: a 51-byte buffer takes it, a 50-byte one drops it
    // whole. A shorter reason that comes later may still fit.
    if (used + sep + len + 1 > reason_size)
        return;
    if (sep != 0)
        reason[used] = ',';
    // The comma has overwritten the old terminator, so len + 1 bytes are copied to bring the new
    // one along.
    std::memcpy(reason + used + sep, text, len + 1);
}

}  // namespace

int boot_state_parse_header(const uint8_t* data, size_t size, BootStateHeader* out)
{
    // Both limits are inclusive: 36 bytes, a bare header, and exactly 64 MiB pass. On this early
    // return *out is left untouched.
    if (data == nullptr || out == nullptr || size < kBootStateHeaderBytes || size > kBootStateMaxBytes)
        return 0;
    platform::ByteReader r(data, size);
    // The reads advance through the buffer, so their order is the file layout and must stay that
    // of the nine header words.
    out->magic = r.u32();
    out->version = r.u32();
    out->bios_checksum = r.u32();
    out->entry_pc = r.u32();
    out->codegen_hash = r.u32();
    out->abi_tag = r.i32();
    out->codegen_version = r.u32();
    out->section_count = r.u32();
    out->reserved = r.u32();
    return r.ok() ? 1 : 0;
}

int boot_state_check_buffer(const uint8_t* data, size_t size, uint32_t bios_checksum, uint32_t entry_pc, char* reason,
                            size_t reason_size)
{
    // Must come before the first add_reason, which finds its place with strlen and would otherwise
    // read whatever the caller's buffer held.
    if (reason != nullptr && reason_size > 0)
        reason[0] = '\0';
    bool failed = false;
    // Size and parse failures return at once, since there are no fields to compare. The field
    // checks further down run on after a mismatch, so that one call reports them all.
    if (data == nullptr || size < kBootStateHeaderBytes) {
        add_reason(reason, reason_size, &failed, "missing_or_truncated");
        return 0;
    }
    if (size > kBootStateMaxBytes) {
        add_reason(reason, reason_size, &failed, "too_large");
        return 0;
    }
    BootStateHeader h{};
    if (!boot_state_parse_header(data, size, &h)) {
        add_reason(reason, reason_size, &failed, "header_parse");
        return 0;
    }
    char text[kReasonScratch];
    // A ring snapshot handed in here fails at this test with magic=52535842(want 50535842), as its
    // block starts with kBootStateRingMagic.
    if (h.magic != kBootStateMagic) {
        std::snprintf(text, sizeof text, "magic=%08X(want %08X)", h.magic, kBootStateMagic);
        add_reason(reason, reason_size, &failed, text);
    }
    if (h.version < kBootStateMinVersion || h.version > kBootStateMaxVersion) {
        std::snprintf(text, sizeof text, "version=%u(want %u..%u)", h.version, kBootStateMinVersion, kBootStateMaxVersion);
        add_reason(reason, reason_size, &failed, text);
    }
    if (h.bios_checksum != bios_checksum) {
        std::snprintf(text, sizeof text, "bios=%08X(want %08X)", h.bios_checksum, bios_checksum);
        add_reason(reason, reason_size, &failed, text);
    }
    if (h.entry_pc != entry_pc) {
        std::snprintf(text, sizeof text, "entry=%08X(want %08X)", h.entry_pc, entry_pc);
        add_reason(reason, reason_size, &failed, text);
    }
    if (h.codegen_hash != kBootStateCodegenHash) {
        std::snprintf(text, sizeof text, "codegen_hash=%08X(want %08X)", h.codegen_hash, kBootStateCodegenHash);
        add_reason(reason, reason_size, &failed, text);
    }
    if (h.abi_tag != kBootStateAbiTag) {
        std::snprintf(text, sizeof text, "abi_tag=%d(want %d)", h.abi_tag, kBootStateAbiTag);
        add_reason(reason, reason_size, &failed, text);
    }
    if (h.codegen_version != kBootStateCodegenVersion) {
        std::snprintf(text, sizeof text, "codegen_ver=%u(want %u)", h.codegen_version, kBootStateCodegenVersion);
        add_reason(reason, reason_size, &failed, text);
    }
    // The section count and the reserved word are parsed but play no part in this verdict.
    return failed ? 0 : 1;
}
