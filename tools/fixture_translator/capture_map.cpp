/*
 * Turns a JSON capture into program maps, checking each entry before any of its code is mapped.
 * The entry's schema, load address, size, bytes and address lists are read in that order, then the
 * seeds and executed addresses are combined into functions, which program_map_finish completes.
 * Failures have two levels: a malformed entry ends the whole read with an error, while code that
 * cannot be mapped leaves its region in the result with a reason and no functions.
 */
#include "tools/fixture_translator/capture_map.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/base64.h"
#include "platform/byte_io.h"
#include "tools/fixture_translator/hex_text.h"
#include "tools/fixture_translator/mips_decode.h"

namespace xlat {

namespace {

using nlohmann::json;

inline constexpr const char* kCaptureSchema = "corvane overlay capture v2";
inline constexpr uint32_t kKseg0 = 0x80000000;
// Clears the top three address bits, which select the segment: 0x80010000 becomes 0x00010000. The
// bits it removes must equal kKseg0 for a load address to be accepted.
inline constexpr uint32_t kPhysMask = 0x1FFFFFFF;
inline constexpr uint32_t kRamBytes = 0x200000;

bool fail(std::string* error, const std::string& message)
{
    *error = message;
    return false;
}

// Takes only a string of ten characters that begins with 0x, such as "0x80010000"; a JSON number
// or a shortened form is refused. On failure out is left as it was.
bool read_address(const json& value, uint32_t* out)
{
    if (!value.is_string())
        return false;
    const std::string text = value.get<std::string>();
    if (text.size() != 10 || text.compare(0, 2, "0x") != 0)
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str() + 2, &end, 16);
    if (*end != '\0')
        return false;
    *out = uint32_t(v);
    return true;
}

// The member's text; empty when it is missing or not a string (json::value would throw).
std::string string_member(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Adds to out without clearing it, so several lists can be merged into one set and duplicates
// collapse. An empty array is fine, but a missing one is an error.
bool read_pc_list(const json& object, const char* key, std::set<uint32_t>* out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return false;
    for (const json& item : *it) {
        uint32_t pc = 0;
        if (!read_address(item, &pc))
            return false;
        out->insert(pc);
    }
    return true;
}

// One function per seed inside the region, trimmed to end after its last executed word.
void build_functions(CaptureRegion* region, const std::set<uint32_t>& seeds, const std::set<uint32_t>& executed)
{
    const uint32_t lo = region->load_addr;
    const uint32_t hi = lo + uint32_t(region->bytes.size() / kInsnBytes * kInsnBytes);
    // The set yields addresses in ascending order, so the next element is the next function's
    // start and can serve as the limit below.
    std::vector<uint32_t> starts;
    for (uint32_t pc : seeds)
        if (pc >= lo && pc < hi && pc % kInsnBytes == 0 && executed.count(pc) != 0)
            starts.push_back(pc);
    for (size_t i = 0; i < starts.size(); ++i) {
        Function fn;
        fn.start = starts[i];
        const uint32_t limit = i + 1 < starts.size() ? starts[i + 1] : hi;
        // The start itself was executed, so a function holds at least one word. With a start of
        // 0x80010000 and a last executed word at 0x80010008, end is 0x8001000C; unexecuted words
        // in between stay in the function with a code flag of 0.
        uint32_t end = fn.start;
        for (uint32_t run = fn.start; run < limit; run += kInsnBytes)
            if (executed.count(run) != 0)
                end = run + kInsnBytes;
        fn.end = end;
        for (uint32_t run = fn.start; run < fn.end; run += kInsnBytes) {
            fn.words.push_back(platform::le_get_u32(region->bytes.data() + (run - lo)));
            fn.code.push_back(executed.count(run) != 0 ? 1 : 0);
        }
        fn.entries.push_back(fn.start);
        region->map.functions.push_back(std::move(fn));
    }
}

bool read_region(const json& object, CaptureRegion* region, std::string* error)
{
    if (!object.is_object() || string_member(object, "schema") != kCaptureSchema)
        return fail(error, std::string("an entry is not of the schema \"") + kCaptureSchema + "\"");
    uint32_t load = 0;
    if (!read_address(object.value("load_addr", json()), &load) || (load & ~kPhysMask) != kKseg0)
        return fail(error, "an entry has no KSEG0 load address");
    const json size = object.value("size", json());
    if (!size.is_number_unsigned())
        return fail(error, "the entry at " + hex_address(load) + " has no size");
    const uint64_t bytes = size.get<uint64_t>();
    // A region may end exactly at the end of RAM: offset 0x1F0000 with 0x10000 bytes gives
    // 0x200000 and passes.
    if (bytes == 0 || bytes % kInsnBytes != 0 || (load & kPhysMask) + bytes > kRamBytes)
        return fail(error, "the entry at " + hex_address(load) + " has a size outside RAM or not in whole words");
    region->load_addr = load;
    if (!platform::base64_decode(string_member(object, "bytes_b64"), &region->bytes) || region->bytes.size() != bytes)
        return fail(error, "the bytes of the entry at " + hex_address(load) + " do not match its size");
    std::set<uint32_t> executed, seeds;
    if (!read_pc_list(object, "executed_pcs", &executed) || !read_pc_list(object, "dispatch_entry_pcs", &seeds) ||
        !read_pc_list(object, "function_entry_pcs", &seeds) || !read_pc_list(object, "seeds", &seeds))
        return fail(error, "the address lists of the entry at " + hex_address(load) + " are malformed");
    region->map.mode = Mode::Overlay;
    build_functions(region, seeds, executed);
    if (!program_map_finish(&region->map, &region->unusable)) {
        region->unusable = "the entry at " + hex_address(load) + ": " + region->unusable;
        region->map.functions.clear();
    }
    return true;
}

}  // namespace

bool capture_read(const std::filesystem::path& path, std::vector<CaptureRegion>* out, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(error, "cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    const json doc = json::parse(text.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_array())
        return fail(error, "is not a JSON array");
    // Earlier contents survive a file that cannot be opened or parsed, but a bad entry later
    // leaves the regions read before it in out, so use out only when the result is true.
    out->clear();
    for (const json& object : doc) {
        CaptureRegion region;
        if (!read_region(object, &region, error))
            return false;
        out->push_back(std::move(region));
    }
    return true;
}

}  // namespace xlat
