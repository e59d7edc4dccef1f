// The merge and conflict passes: each plug-in, write and overlay is compared with the entries kept
// before it; a disagreement drops the newcomer with one sentence and one diagnostic.
#include <algorithm>
#include <optional>

#include "mods/mod_resolver_internal.h"
#include "mods/mod_values.h"

namespace CorvaneV4::resolver {

namespace {

using Write = ModResolution::Write;
using Overlay = ModResolution::Overlay;

// A byte range [begin, end) of one target, with the bytes stored there.
struct Span {
    // Address within the target, not an index into the bytes; the byte at an address is
    // bytes[address - begin].
    uint64_t begin;
    uint64_t end;
    // Borrowed from the write or overlay, so a span must not outlive that entry or its byte
    // vector.
    const uint8_t* bytes;
};

// The first package and feature belong to the newcomer, the others to the kept entry. A plug-in
// clash reads "b/y collides at plugin:p with a/x". The sentence also goes into errors, and that is
// what refuses the plan.
void record_conflict(ModResolution& plan, const std::string& part, const std::string& resource,
                     const std::string& package, const std::string& feature, const std::string& other_package,
                     const std::string& other_feature)
{
    const std::string sentence = package + "/" + feature + part + resource + " with " + other_package + "/" + other_feature;
    plan.diagnostics.push_back({sentence, resource, package, feature, other_package, other_feature});
    plan.errors.push_back(sentence);
}

// Written as a subtraction because position + length could itself wrap around; with length 4 the
// highest accepted position is UINT64_MAX - 4.
bool fits_after(uint64_t position, uint64_t length) { return position <= UINT64_MAX - length; }

// The span functions and comparisons below index bytes without further checks, so a write has to
// pass here first.
bool valid_write(const Write& w)
{
    if (w.expected.empty() || !fits_after(w.position, w.expected.size()))
        return false;
    // A plain write replaces exactly the bytes it guards, so both lengths must be equal.
    if (w.fields.empty())
        return w.replace.size() == w.expected.size();
    // A write is either plain or sparse; one with both kinds of bytes is refused.
    if (!w.replace.empty())
        return false;
    uint64_t previous_end = 0;
    for (const Write::Field& field : w.fields) {
        // Fields must be non-empty, ascending and free of overlap, though they may touch. The
        // offset is tested before the subtraction so that it cannot wrap. With 8 guarded bytes, a
        // field at offset 6 may hold 2 bytes but not 3.
        if (field.replace.empty() || field.offset < previous_end || field.offset > w.expected.size() ||
            field.replace.size() > w.expected.size() - field.offset)
            return false;
        previous_end = field.offset + field.replace.size();
    }
    return true;
}

// The bytes a write changes, in field order.
std::vector<Span> owned_spans(const Write& w)
{
    // A plain write owns its whole range, including bytes it rewrites with their guarded value.
    if (w.fields.empty())
        return {{w.position, w.position + w.replace.size(), w.replace.data()}};
    // The gaps between fields are not owned, so two sparse writes with the same guard can change
    // different bytes of it, say at offsets 0 and 4.
    std::vector<Span> spans;
    for (const Write::Field& field : w.fields)
        spans.push_back({w.position + field.offset, w.position + field.offset + field.replace.size(), field.replace.data()});
    return spans;
}

// Leaves out the owners, so the same write from two packages counts as equal. The target is not
// compared either; accept_writes does that beforehand.
bool same_write(const Write& a, const Write& b)
{
    if (a.position != b.position || a.expected != b.expected || a.replace != b.replace || a.fields.size() != b.fields.size())
        return false;
    for (size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].replace != b.fields[i].replace)
            return false;
    return true;
}

// The first address inside both spans where their bytes differ.
std::optional<uint64_t> first_difference(const Span& a, const Span& b)
{
    // Only the common part is compared: [0x10, 0x14) and [0x12, 0x18) share 0x12 and 0x13. For
    // separate ranges begin is not below end, and the loop does not run.
    const uint64_t begin = std::max(a.begin, b.begin);
    const uint64_t end = std::min(a.end, b.end);
    for (uint64_t address = begin; address < end; ++address)
        if (a.bytes[address - a.begin] != b.bytes[address - b.begin])
            return address;
    return std::nullopt;
}

// Tries each pair of spans in list order and stops at the first difference; overlapping bytes that
// are equal are no conflict.
std::optional<uint64_t> first_difference(const std::vector<Span>& accepted, const std::vector<Span>& incoming)
{
    for (const Span& a : accepted)
        for (const Span& b : incoming)
            if (auto address = first_difference(a, b))
                return address;
    return std::nullopt;
}

Span guard_span(const Write& w) { return {w.position, w.position + w.expected.size(), w.expected.data()}; }
Span payload_span(const Overlay& o) { return {o.offset, o.offset + o.payload.size(), o.payload.data()}; }

// Compares a new write with one kept write: true when the new one is to be dropped.
bool write_clashes(ModResolution& plan, const Write& kept, const Write& w)
{
    // An exact repeat is dropped without a sentence, since the kept write already does the same.
    if (same_write(kept, w))
        return true;
    // Two guards that expect different bytes at one address cannot both match the same image,
    // whatever the writes change.
    if (auto address = first_difference(guard_span(kept), guard_span(w))) {
        record_conflict(plan, " has an incompatible guard at ", overlap_resource(w.target, *address), w.package_id,
                        w.feature_id, kept.package_id, kept.feature_id);
        return true;
    }
    // Overlaps that agree are allowed. With matching guards, 01 02 at 0x10 and 02 03 at 0x11 both
    // put 02 at 0x11, so both are kept.
    if (auto address = first_difference(owned_spans(kept), owned_spans(w))) {
        record_conflict(plan, " collides at ", overlap_resource(w.target, *address), w.package_id, w.feature_id,
                        kept.package_id, kept.feature_id);
        return true;
    }
    return false;
}

bool overlay_clashes(ModResolution& plan, const std::vector<Write>& writes, const std::vector<Overlay>& kept,
                     const Overlay& o)
{
    // A list of one span, to fit the overload that compares lists.
    const std::vector<Span> payload{payload_span(o)};
    for (const Write& w : writes) {
        if (w.target != o.target)
            continue;
        // Compared with the bytes the write changes, not with its guard, so an overlay may cover
        // guarded bytes that the write leaves alone.
        if (auto address = first_difference(owned_spans(w), payload)) {
            record_conflict(plan, " collides at ", overlap_resource(o.target, *address), o.package_id, o.feature_id,
                            w.package_id, w.feature_id);
            return true;
        }
    }
    for (const Overlay& earlier : kept) {
        if (earlier.target != o.target)
            continue;
        // An exact repeat is dropped silently. Equal bytes with a different expected hash are not
        // a repeat; they pass the comparison below and both overlays stay.
        if (earlier.offset == o.offset && earlier.payload == o.payload && earlier.expected_sha256 == o.expected_sha256)
            return true;
        if (auto address = first_difference(payload_span(earlier), payload.front())) {
            record_conflict(plan, " collides at ", overlap_resource(o.target, *address), o.package_id, o.feature_id,
                            earlier.package_id, earlier.feature_id);
            return true;
        }
    }
    return false;
}

}  // namespace

std::string overlap_resource(ModPatchTarget target, uint64_t address)
{
    // The second address is exclusive, so the text names a single byte.
    return std::string(mod_target_name(target)) + ":0x" + hex_u64(address) + "-0x" + hex_u64(address + 1);
}

void merge_plugins(ModResolution& plan)
{
    std::vector<ModResolution::Plugin> kept;
    for (ModResolution::Plugin& plugin : plan.plugins) {
        // The first entry with an id is kept, so plan order decides which owner stays.
        const auto same_id = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.id == plugin.id; });
        if (same_id == kept.end()) {
            kept.push_back(std::move(plugin));
            continue;
        }
        // A repeat from the same package and feature is dropped without a sentence.
        if (same_id->package_id != plugin.package_id || same_id->feature_id != plugin.feature_id)
            record_conflict(plan, " collides at ", "plugin:" + plugin.id, plugin.package_id, plugin.feature_id,
                            same_id->package_id, same_id->feature_id);
    }
    plan.plugins = std::move(kept);
}

void accept_writes(ModResolution& plan)
{
    std::vector<Write> kept;
    for (Write& w : plan.writes) {
        if (!valid_write(w)) {
            plan.errors.push_back(w.package_id + "/" + w.feature_id + ": resolver emitted invalid write");
            continue;
        }
        // any_of stops at the first clash, so a newcomer adds at most one conflict even if it
        // disagrees with several kept writes.
        const bool dropped = std::any_of(kept.begin(), kept.end(), [&](const Write& k) {
            return k.target == w.target && write_clashes(plan, k, w);
        });
        if (!dropped)
            kept.push_back(std::move(w));
    }
    plan.writes = std::move(kept);
}

// Expects accept_writes to have run: plan.writes then holds only validated writes, whose spans can
// be read within bounds.
void accept_overlays(ModResolution& plan)
{
    std::vector<Overlay> kept;
    for (Overlay& o : plan.overlays)
        if (!overlay_clashes(plan, plan.writes, kept, o))
            kept.push_back(std::move(o));
    plan.overlays = std::move(kept);
}

}  // namespace CorvaneV4::resolver
