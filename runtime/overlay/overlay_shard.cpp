/*
 * Turns shard file names and manifest files into checked values, decides whether the guest bytes
 * behind native code still qualify, settles the compiler back end and canonicalises paths. A
 * manifest goes line by line through a ManifestReader, which gathers entries and keeps any fault
 * in a sticky flag; the set is judged as a whole after the last line, and the caller gets the full
 * array or null. The content guard reads guest RAM in place, with addresses masked to physical
 * form. The back end choice stays in file-level state, which the query functions read back.
 */
#include "runtime/overlay/overlay_shard.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/env_switch.h"
#include "runtime/core/memory.h"
#include "runtime/disc/crc32.h"

namespace {

inline constexpr size_t kManifestFirstCapacity = 1024;
inline constexpr size_t kManifestLineMax = 159;
inline constexpr size_t kManifestLineBody = 128;
inline constexpr int kFieldDigits = 8;
inline constexpr int kPairDigits = 16;
inline constexpr const char* kProvenancePrefix = "# corvane overlay provenance ";
inline constexpr uint32_t kCrcStart = 0xFFFFFFFF;
inline constexpr size_t kLastMsg = 256;
inline constexpr size_t kCanonicalBuffer = 1024;

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Needs exactly eight digits. A terminator inside the field counts as a bad digit, so the scan
// stops there, and *out is untouched on failure.
bool read_hex8(const char* s, uint32_t* out)
{
    uint32_t v = 0;
    for (size_t i = 0; i < kOverlayHexField; ++i) {
        const int d = hex_value(s[i]);
        if (d < 0)
            return false;
        v = (v << 4) | uint32_t(d);
    }
    *out = v;
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// One hex field of at most `digits` digits at *p, followed by the end or whitespace.
bool take_hex(const char*& p, const char* end, int digits, uint64_t* out)
{
    while (p < end && is_space(*p))
        ++p;
    uint64_t v = 0;
    int n = 0;
    while (p < end && hex_value(*p) >= 0) {
        // Leading zeros count as digits, so a nine-digit 000000001 is refused for an eight-digit
        // field.
        if (++n > digits)
            return false;
        v = (v << 4) | uint64_t(hex_value(*p));
        ++p;
    }
    if (n == 0 || (p < end && !is_space(*p)))
        return false;
    *out = v;
    return true;
}

bool only_space(const char* p, const char* end)
{
    for (; p < end; ++p)
        if (!is_space(*p))
            return false;
    return true;
}

// Parser state for one manifest. There is no destructor: parse_manifest either frees the array or
// passes it to its caller.
struct ManifestReader {
    OverlayManifestEntry* entries = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    bool bad = false;
    bool have_pair = false;
    uint64_t pair = 0;
    int32_t provenance = kOverlayProvenanceNone;
    bool saw_provenance = false;

    bool grow()
    {
        const size_t next = capacity == 0 ? kManifestFirstCapacity : capacity * 2;
        auto* bigger = static_cast<OverlayManifestEntry*>(std::realloc(entries, next * sizeof *entries));
        // A failed realloc leaves the old block valid and still held by entries, so parse_manifest
        // can free it.
        if (bigger == nullptr)
            return false;
        entries = bigger;
        capacity = next;
        return true;
    }

    void line(const char* p, const char* end)
    {
        const size_t len = size_t(end - p);
        if (len > kManifestLineMax) {
            bad = true;
            return;
        }
        const void* cr = std::memchr(p, '\r', len);
        // Two limits apply: 159 characters for the whole line and 128 for the part before the
        // first carriage return.
        const size_t body = cr != nullptr ? size_t(static_cast<const char*>(cr) - p) : len;
        if (body > kManifestLineBody) {
            bad = true;
            return;
        }
        // This runs before the line's kind is known, so a NUL or non-ASCII byte spoils the
        // manifest even inside a comment line.
        for (const char* q = p; q < end; ++q)
            if (*q == '\0' || static_cast<unsigned char>(*q) >= 0x80) {
                bad = true;
                return;
            }
        // The provenance text is compared exactly, so the carriage return of a CRLF file has to go
        // first. The directives need no such step, because is_space accepts it.
        const char* trimmed_end = (len > 0 && end[-1] == '\r') ? end - 1 : end;
        const size_t prefix = std::strlen(kProvenancePrefix);
        if (size_t(trimmed_end - p) >= prefix && std::memcmp(p, kProvenancePrefix, prefix) == 0) {
            const std::string rest(p + prefix, trimmed_end);
            // A second provenance line gives the bad value even when it repeats the first. This
            // does not set the fault flag, so the entries can still be accepted and the caller
            // judges the provenance.
            provenance = saw_provenance ? kOverlayProvenanceBad
                         : rest == "hosted-v1" ? kOverlayProvenanceHosted
                         : rest == "orphan-v1" ? kOverlayProvenanceOrphan
                                               : kOverlayProvenanceBad;
            saw_provenance = true;
            return;
        }
        const char* q = p;
        while (q < end && is_space(*q))
            ++q;
        // A directive is a lone F, P or R; other text is ignored. "Foo 1" is skipped, while a bare
        // "F" goes on to directive() and fails there for want of its fields.
        if (q == end || (*q != 'F' && *q != 'P' && *q != 'R') || (q + 1 < end && !is_space(q[1])))
            return;
        directive(*q, q + 1, end);
    }

    void directive(char kind, const char* p, const char* end)
    {
        uint64_t a = 0, b = 0;
        if (kind == 'P') {
            // P carries one field of up to 16 digits and may appear once; a repeat makes the
            // manifest bad.
            if (!take_hex(p, end, kPairDigits, &a) || !only_space(p, end) || have_pair) {
                bad = true;
                return;
            }
            have_pair = true;
            pair = a;
            return;
        }
        if (!take_hex(p, end, kFieldDigits, &a) || !take_hex(p, end, kFieldDigits, &b) || !only_space(p, end)) {
            bad = true;
            return;
        }
        if (kind == 'F') {
            if (count == capacity && !grow()) {
                bad = true;
                return;
            }
            OverlayManifestEntry& e = entries[count++];
            // realloc does not clear new memory, and the R lines that follow count up from a
            // range_count of zero.
            std::memset(&e, 0, sizeof e);
            // Brings each segment form of an address to KSEG0: 0x00012340 and 0xA0012340 both
            // become 0x80012340.
            e.entry = kOverlayKseg0 | (uint32_t(a) & kOverlayPhysMask);
            e.crc = uint32_t(b);
            e.valid = 1;
            return;
        }
        if (count == 0)
            return;  // a range before the first function belongs to nothing
        OverlayManifestEntry& e = entries[count - 1];
        // An empty range or a seventeenth one is a fault; the count test also keeps the writes
        // below inside the arrays.
        if (b == 0 || e.range_count == kOverlayMaxRanges) {
            bad = true;
            return;
        }
        e.range_start[e.range_count] = uint32_t(a);
        e.range_len[e.range_count] = uint32_t(b);
        ++e.range_count;
    }

    bool entries_acceptable() const
    {
        if (bad || count == 0 || !man_structurally_valid(&entries[count - 1]))
            return false;
        for (size_t i = 0; i < count; ++i) {
            const OverlayManifestEntry& e = entries[i];
            if (e.range_count < 1)
                return false;
            const uint32_t phys_entry = e.entry & kOverlayPhysMask;
            bool inside = false;
            for (int r = 0; r < e.range_count; ++r) {
                const uint32_t start = e.range_start[r] & kOverlayPhysMask;
                // The sum is taken in 64 bits so that a huge length cannot wrap. Start 0x1FFFFC
                // with length 8 ends at 0x200004 and is refused.
                if ((start & kOverlayBeyondRam) != 0 || uint64_t(start) + e.range_len[r] > kOverlayRamEnd)
                    return false;
                // The first comparison keeps the unsigned subtraction from wrapping when the entry
                // lies below the range.
                inside |= phys_entry >= start && phys_entry - start < e.range_len[r];
            }
            if (!inside)
                return false;
            // Entries are compared in physical form, and one repeated function refuses the whole
            // manifest.
            for (size_t j = 0; j < i; ++j)
                if ((entries[j].entry & kOverlayPhysMask) == phys_entry)
                    return false;
        }
        return true;
    }
};

// Branch classes of the delay-slot rule.
enum class Insn { Other, Branch, Refused };

// Sorts a MIPS instruction word by its opcode fields. Branch means a jump or branch whose delay
// slot must be checked: 0x03E00008 (jr ra) has op 0 and fn 8. Refused covers other encodings of
// opcode 1, coprocessor branches and the branch-likely opcodes 20 to 23; one such word fails the
// whole guard.
Insn classify(uint32_t word)
{
    const uint32_t op = word >> 26;
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t rt = (word >> 16) & 31;
    const uint32_t fn = word & 63;
    if (op == 0)
        return (fn == 8 || fn == 9) ? Insn::Branch : Insn::Other;
    if (op == 1)
        return (rt == 0 || rt == 1 || rt == 16 || rt == 17) ? Insn::Branch : Insn::Refused;
    if (op >= 2 && op <= 7)
        return Insn::Branch;
    if (op >= 16 && op <= 19 && rs == 8)
        return Insn::Refused;
    if (op >= 20 && op <= 23)
        return Insn::Refused;
    return Insn::Other;
}

// Wider than classify's Branch: a word that is any kind of control transfer, including each opcode
// 1 encoding, may not sit in a delay slot.
bool slot_refused(uint32_t word)
{
    const uint32_t op = word >> 26;
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t fn = word & 63;
    return (op == 0 && (fn == 8 || fn == 9)) || (op >= 1 && op <= 7) || (op >= 16 && op <= 19 && rs == 8) ||
           (op >= 20 && op <= 23);
}

// Assembles the word byte by byte in little-endian order, whatever the host's alignment rules: 08
// 00 E0 03 gives 0x03E00008. The caller must keep phys + 3 inside RAM.
uint32_t ram_word(const uint8_t* ram, uint32_t phys)
{
    return uint32_t(ram[phys]) | uint32_t(ram[phys + 1]) << 8 | uint32_t(ram[phys + 2]) << 16 |
           uint32_t(ram[phys + 3]) << 24;
}

// Auto here means that nothing is resolved yet; overlay_backend_resolve stores gcc or tcc.
int s_backend_active = kOverlayBackendAuto;
char s_backend_msg[kLastMsg];
platform::EnvSwitch s_backend_switch{"PSX_OVERLAY_BACKEND"};

int backend_kind(const char* name)
{
    if (name == nullptr)
        return kOverlayBackendAuto;
    if (std::strcmp(name, "gcc") == 0)
        return kOverlayBackendGcc;
    if (std::strcmp(name, "tcc") == 0)
        return kOverlayBackendTcc;
    if (std::strcmp(name, "auto-no-gcc") == 0)
        return kOverlayBackendAutoNoGcc;
    return kOverlayBackendAuto;
}

// The terminator must fit too: 255 characters fit a 256-byte buffer, 256 do not. Empty text counts
// as failure, and out is untouched then.
int copy_if_fits(const char* text, char* out, size_t size)
{
    const size_t n = std::strlen(text);
    if (n == 0 || n + 1 > size)
        return 0;
    std::memcpy(out, text, n + 1);
    return 1;
}

}  // namespace

int psx_overlay_cache_name_parse(const char* name, uint32_t* region_out, uint32_t* crc_out)
{
    if (name == nullptr)
        return 0;
    const size_t len = std::strlen(name);
    // The length test comes first because the fixed offsets below rely on it.
    // "00010000_1234ABCD.so" has 20 characters and gives region 0x10000 and CRC 0x1234ABCD.
    if ((len != kOverlayShardNameShort && len != kOverlayShardNameLong) || name[kOverlayHexField] != '_' ||
        std::strcmp(name + len - kOverlayShardExtLen, kOverlayShardExt) != 0)
        return 0;
    uint32_t region = 0, crc = 0, extra = 0;
    if (!read_hex8(name, &region) || !read_hex8(name + kOverlayHexField + 1, &crc))
        return 0;
    // The third field of the long form must be valid hex, but its value is not reported.
    if (len == kOverlayShardNameLong &&
        (name[2 * kOverlayHexField + 1] != '_' || !read_hex8(name + 2 * kOverlayHexField + 2, &extra)))
        return 0;
    if (region_out != nullptr)
        *region_out = region;
    if (crc_out != nullptr)
        *crc_out = crc;
    return 1;
}

OverlayManifestEntry* parse_manifest(const char* path, int* count_out, uint64_t* pair_id_out, int* has_pair_out,
                                     int32_t* provenance_out)
{
    if (path == nullptr)
        return nullptr;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return nullptr;
    ManifestReader reader;
    std::string line;
    bool too_long = false;
    for (int c = std::fgetc(f);; c = std::fgetc(f)) {
        if (c == EOF || c == '\n') {
            // End of file also ends a line, so a last line without a newline is parsed, while an
            // empty tail is not.
            if (too_long)
                reader.bad = true;
            else if (c == '\n' || !line.empty())
                reader.line(line.data(), line.data() + line.size());
            // The pair is passed out as soon as a line has supplied it, so a caller can receive it
            // even when the manifest is refused later. The count and provenance are written on
            // success alone.
            if (reader.have_pair) {
                if (pair_id_out != nullptr)
                    *pair_id_out = reader.pair;
                if (has_pair_out != nullptr)
                    *has_pair_out = 1;
            }
            line.clear();
            too_long = false;
            if (c == EOF)
                break;
            continue;
        }
        // The buffer may reach 160 characters, one over the limit, so that line() still sees and
        // rejects a line of exactly that length.
        if (line.size() > kManifestLineMax)
            too_long = true;  // the line is bad however it goes on; keep memory bounded
        else
            line.push_back(char(c));
    }
    std::fclose(f);
    if (!reader.entries_acceptable()) {
        std::free(reader.entries);
        return nullptr;
    }
    if (count_out != nullptr)
        *count_out = int(reader.count);
    if (provenance_out != nullptr)
        *provenance_out = reader.provenance;
    return reader.entries;
}

// Judges one entry without reading RAM: addresses in KSEG0 RAM, word alignment, ranges that do not
// overlap, and one range that holds the entry point.
int man_structurally_valid(const OverlayManifestEntry* e)
{
    if (e == nullptr || e->valid == 0 || e->range_count < 1 || e->range_count > kOverlayMaxRanges)
        return 0;
    const auto in_kseg0_ram = [](uint32_t a) { return a >= kOverlayKseg0 && a < kOverlayKseg0 + kOverlayRamEnd; };
    if (!in_kseg0_ram(e->entry) || (e->entry & 3) != 0)
        return 0;
    bool holds_entry = false;
    for (int r = 0; r < e->range_count; ++r) {
        const uint32_t s = e->range_start[r], n = e->range_len[r];
        if (!in_kseg0_ram(s) || (s & 3) != 0 || (n & 3) != 0 || n < 4 ||
            uint64_t(s & kOverlayPhysMask) + n > kOverlayRamEnd)
            return 0;
        for (int o = 0; o < r; ++o) {
            const uint32_t os = e->range_start[o], on = e->range_len[o];
            // Ranges are half-open, so 0x80010000 with length 0x10 may touch a range starting at
            // 0x80010010.
            if (uint64_t(s) < uint64_t(os) + on && uint64_t(os) < uint64_t(s) + n)
                return 0;
        }
        // The whole first instruction must fit: with n = 8 the entry may be s or s + 4. The
        // earlier n < 4 test keeps n - 4 from wrapping.
        holds_entry |= e->entry >= s && e->entry - s <= n - 4;
    }
    return holds_entry ? 1 : 0;
}

int cache_path_is_bios_resident(const char* shard_path)
{
    if (shard_path == nullptr)
        return 0;
    const size_t len = std::strlen(shard_path);
    if (len < kOverlayShardExtLen || std::strcmp(shard_path + len - kOverlayShardExtLen, kOverlayShardExt) != 0)
        return 0;
    const std::string sidecar = std::string(shard_path, len - kOverlayShardExtLen) + kOverlayResidentExt;
    FILE* f = std::fopen(sidecar.c_str(), "rb");
    if (f == nullptr)
        return 0;
    char head[kOverlayResidentScan + 1] = {};
    const size_t n = std::fread(head, 1, kOverlayResidentScan, f);
    std::fclose(f);
    const size_t marker = std::strlen(kOverlayResidentMarker);
    // Written as a sum so that a sidecar shorter than the marker ends the loop at once. The marker
    // must lie entirely within the first 255 bytes.
    for (size_t i = 0; i + marker <= n; ++i)
        if (std::memcmp(head + i, kOverlayResidentMarker, marker) == 0)
            return 1;
    return 0;
}

// One running CRC covers the ranges in the order given, so reordering them can change the result.
// Without RAM the result is 0, the same as for no ranges.
uint32_t overlay_ranges_crc(const uint32_t* starts, const uint32_t* lengths, int count)
{
    const uint8_t* ram = memory_get_ram_ptr();
    uint32_t crc = kCrcStart;
    if (ram == nullptr)
        return ~crc;
    for (int r = 0; r < count; ++r) {
        const uint32_t s = starts[r] & kOverlayPhysMask;
        if (s >= kOverlayRamEnd)
            continue;
        // Clips a range at the end of RAM: start 0x1FFFF0 with length 0x20 hashes 0x10 bytes.
        const uint32_t n = lengths[r] < kOverlayRamEnd - s ? lengths[r] : kOverlayRamEnd - s;
        crc = crc32_update(crc, ram + s, n);
    }
    return ~crc;
}

// Every word of the ranges is treated as an instruction, and each branch must have its delay slot
// inside the hashed bytes. Otherwise the slot could change without changing the CRC.
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lengths, int count)
{
    const uint8_t* ram = memory_get_ram_ptr();
    if (count < 1 || count > kOverlayMaxRanges || ram == nullptr)
        return 0;
    // All ranges are checked before any word is read, because slot_inside and ram_word depend on
    // these bounds.
    for (int r = 0; r < count; ++r) {
        const uint32_t s = starts[r] & kOverlayPhysMask;
        if ((s & 3) != 0 || (lengths[r] & 3) != 0 || (s & kOverlayBeyondRam) != 0 || lengths[r] < 4 ||
            uint64_t(s) + lengths[r] > kOverlayRamEnd)
            return 0;
    }
    // The slot may lie in a different range: a branch at 0x1000C closing one range is accepted if
    // another covers 0x10010.
    const auto slot_inside = [&](uint32_t phys) {
        for (int r = 0; r < count; ++r) {
            const uint32_t s = starts[r] & kOverlayPhysMask;
            if (phys >= s && uint64_t(phys) + 4 <= uint64_t(s) + lengths[r])
                return true;
        }
        return false;
    };
    for (int r = 0; r < count; ++r) {
        const uint32_t s = starts[r] & kOverlayPhysMask;
        for (uint32_t a = s; a < s + lengths[r]; a += 4) {
            const Insn kind = classify(ram_word(ram, a));
            if (kind == Insn::Refused)
                return 0;
            if (kind != Insn::Branch)
                continue;
            const uint32_t slot = a + 4;
            // The order matters: a branch at 0x1FFFFC has its slot at 0x200000, and the bounds
            // tests must stop it before ram_word reads there.
            if (slot > kOverlayRamEnd - 4 || !slot_inside(slot) || slot_refused(ram_word(ram, slot)))
                return 0;
        }
    }
    return 1;
}

int overlay_backend_resolve(const char* requested, int gcc_toolchain)
{
    const int want = backend_kind(requested != nullptr && requested[0] != '\0' ? requested : nullptr);
    int kind = want;
    const std::string& sw = s_backend_switch.text();
    // A recognised switch value overrides the request, "auto" included; other text is ignored.
    // With request "gcc", switch "auto" and no toolchain, the result is tcc, and the message still
    // shows want=gcc.
    if (!sw.empty() && (sw == "gcc" || sw == "tcc" || sw == "auto-no-gcc" || sw == "auto"))
        kind = backend_kind(sw.c_str());
    const int effective = kind == kOverlayBackendGcc                                    ? kOverlayBackendGcc
                          : (kind == kOverlayBackendTcc || kind == kOverlayBackendAutoNoGcc) ? kOverlayBackendTcc
                          : gcc_toolchain != 0                                          ? kOverlayBackendGcc
                                                                                        : kOverlayBackendTcc;
    s_backend_active = effective;
    std::snprintf(s_backend_msg, sizeof s_backend_msg, "backend resolved: want=%s effective=%s (gcc_toolchain=%d)",
                  overlay_backend_name(want), overlay_backend_name(effective), gcc_toolchain);
    return effective;
}

const char* overlay_backend_name(int kind)
{
    switch (kind) {
    case kOverlayBackendGcc: return "gcc";
    case kOverlayBackendTcc: return "tcc";
    case kOverlayBackendAutoNoGcc: return "auto-no-gcc";
    default: return "auto";
    }
}

int overlay_backend_active() { return s_backend_active; }
const char* overlay_backend_last_msg() { return s_backend_msg; }

// Resets the active kind, but the last message stays until the next resolve.
void overlay_backend_reload_switch()
{
    s_backend_switch.reload();
    s_backend_active = kOverlayBackendAuto;
}

int overlay_path_canonicalize(const char* path, char* out, size_t size)
{
    if (path == nullptr || path[0] == '\0' || out == nullptr || size <= 1)
        return 0;
    // With a null buffer realpath allocates the result, which must be freed here. It fails for a
    // path that does not exist.
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr)
        return 0;
    const int ok = copy_if_fits(resolved, out, size);
    std::free(resolved);
    return ok;
}

int overlay_path_canonicalize_handle(int fd, char* out, size_t size)
{
    if (fd < 0 || out == nullptr || size <= 1)
        return 0;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[kCanonicalBuffer];
    const ssize_t n = readlink(link, target, sizeof target);
    // readlink adds no terminator and cuts long targets silently, so a result that nearly fills
    // the buffer is refused as possibly truncated.
    if (n <= 0 || size_t(n) >= sizeof target - 1)
        return 0;
    target[n] = '\0';
    return copy_if_fits(target, out, size);
}

const char* overlay_loader_arch_abi() { return kOverlayArchAbi; }
