// Patch expansion: a literal patch, a patch whose bytes come from an option value, or a sparse patch
// of literal and option fields becomes at most one guarded write.
#include <limits>

#include "mods/mod_feature_state.h"
#include "mods/mod_resolver_internal.h"
#include "mods/mod_values.h"

namespace CorvaneV4::resolver {

namespace {

// Byte offsets of the LUI and ORI immediates inside an instruction pair.
constexpr uint64_t kLuiImmediate = 0;
// The second instruction starts four bytes after the first, and in little-endian order an
// immediate is the low two bytes of its instruction.
constexpr uint64_t kOriImmediate = 4;

using Piece = ModResolution::Write::Field;

// The option value plus the addend, when it parses and the sum stays within 64 bits.
bool option_sum(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                const std::string& option, int64_t addend, int64_t& sum)
{
    int64_t value = 0;
    if (!parse_canonical_int64(effective_option_value(package, selection, feature, option), value))
        return false;
    // Tested before adding, because signed overflow is undefined. Each limit is moved by the
    // addend in the direction that cannot overflow: with an addend of 2, the largest accepted
    // value is the maximum minus 2.
    if ((addend > 0 && value > std::numeric_limits<int64_t>::max() - addend) ||
        (addend < 0 && value < std::numeric_limits<int64_t>::min() - addend))
        return false;
    sum = value + addend;
    return true;
}

// The pieces an encoded value writes, at `offset`; false when the value does not fit.
bool encode(int64_t n, ModValueEncoding encoding, uint64_t offset, std::vector<Piece>& pieces)
{
    // A negative sum is refused instead of being wrapped into a large unsigned number.
    if (n < 0 || uint64_t(n) > encoding_max(encoding))
        return false;
    const uint64_t v = uint64_t(n);
    // The upper half goes into LUI and the lower half into ORI, low byte first: 0x80123456 gives
    // 12 80 and 56 34. ORI does not sign-extend its immediate, so the upper half needs no
    // correction.
    if (encoding == ModValueEncoding::mips_lui_ori_u32) {
        pieces.push_back({offset + kLuiImmediate, {uint8_t(v >> 16), uint8_t(v >> 24)}});
        pieces.push_back({offset + kOriImmediate, {uint8_t(v), uint8_t(v >> 8)}});
        return true;
    }
    Piece piece{offset, {}};
    // Low byte first: 0x1234 in two bytes becomes 34 12.
    for (uint64_t i = 0; i < encoding_width(encoding); ++i)
        piece.replace.push_back(uint8_t(v >> (8 * i)));
    pieces.push_back(std::move(piece));
    return true;
}

bool piece_changes(const std::vector<uint8_t>& expected, const Piece& piece)
{
    for (size_t i = 0; i < piece.replace.size(); ++i)
        if (expected[piece.offset + i] != piece.replace[i])
            return true;
    return false;
}

void expand_value(const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                  ModResolution::Write write, ModResolution& plan)
{
    const std::string text = effective_option_value(package, selection, patch.feature, patch.replace_from_option);
    const ModOption* option = find_option(package, patch.feature, patch.replace_from_option);
    // Compares the text, not the number, and comes before encoding, so a default value adds
    // neither a write nor an error.
    if (patch.omit_when_default && option && text == option->default_value)
        return;
    int64_t n = 0;
    std::vector<Piece> pieces;
    // An instruction pair always starts at the first guarded byte; the patch's offset is used only
    // for the other encodings.
    const uint64_t offset = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32
                                ? 0
                                : uint64_t(patch.replace_from_offset);
    if (!option_sum(package, selection, patch.feature, patch.replace_from_option, patch.replace_from_addend, n) ||
        !encode(n, patch.replace_from_encoding, offset, pieces)) {
        plan.errors.push_back(package.id + "/" + patch.feature + ": could not encode replace_from option " +
                              patch.replace_from_option);
        return;
    }
    // Starts from the guarded bytes, so those outside the encoded value stay as they are. With AA
    // BB CC DD, offset 1 and the two-byte value 0x1234, the result is AA 34 12 DD.
    write.replace = write.expected;
    for (const Piece& piece : pieces)
        for (size_t i = 0; i < piece.replace.size(); ++i)
            write.replace[piece.offset + i] = piece.replace[i];
    // A write that changes nothing is left out. With omit_when_default set it is still emitted,
    // and so it still owns its range in the conflict pass.
    if (write.replace == write.expected && !patch.omit_when_default)
        return;
    plan.writes.push_back(std::move(write));
}

void expand_sparse(const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                   ModResolution::Write write, ModResolution& plan)
{
    std::vector<Piece> pieces;
    for (const ModPatchField& field : patch.fields) {
        // A field with literal bytes is taken as it is; an empty one gets its bytes from its
        // option.
        if (!field.replace.empty()) {
            pieces.push_back({field.offset, field.replace});
            continue;
        }
        int64_t n = 0;
        if (!option_sum(package, selection, patch.feature, field.option, field.addend, n) ||
            !encode(n, field.encoding, field.offset, pieces)) {
            // One field that cannot be encoded gives up the whole patch. The pieces are still in a
            // local list, so no partial write reaches the plan.
            plan.errors.push_back(package.id + "/" + patch.feature + ": could not encode sparse field option " +
                                  field.option);
            return;
        }
    }
    // Pieces equal to the guard are dropped, so the write does not own those bytes and another
    // package may change them.
    for (Piece& piece : pieces)
        if (piece_changes(write.expected, piece))
            write.fields.push_back(std::move(piece));
    // Without fields the write would count as a plain one with no replacement bytes, which
    // valid_write refuses.
    if (write.fields.empty())
        return;
    // valid_write demands ascending offsets, while the pieces come in manifest order, and one
    // instruction pair adds two pieces that another field may lie between.
    std::stable_sort(write.fields.begin(), write.fields.end(),
                     [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
    plan.writes.push_back(std::move(write));
}

}  // namespace

void expand_patch(const ModPackage& package, const ModSelection& selection, const ModPatch& patch, ModResolution& plan)
{
    ModResolution::Write write;
    write.target = patch.target;
    write.position = patch.position;
    write.expected = patch.expected;
    write.package_id = package.id;
    write.feature_id = patch.feature;
    // Sparse fields take precedence over an option value, and that over literal bytes. Only the
    // literal case always emits a write, even if its bytes equal the guard.
    if (!patch.fields.empty())
        expand_sparse(package, selection, patch, std::move(write), plan);
    else if (!patch.replace_from_option.empty())
        expand_value(package, selection, patch, std::move(write), plan);
    else {
        write.replace = patch.replace;
        plan.writes.push_back(std::move(write));
    }
}

}  // namespace CorvaneV4::resolver
