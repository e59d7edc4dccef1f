// The translation files: loading translations/*.toml into the tables, the language and the folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include <toml.hpp>

#include "config/toml_fields.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_internal.h"

namespace text_xlate {

namespace {

namespace fs = std::filesystem;

// Builds the translation tables from the TOML files of one folder and decides whether translation
// is applied. The public calls change the language, folder or netplay flag under the state lock
// and then run load_tables_locked, which empties the tables, reads the files in name order and
// sets the lock-free counters and the armed flag from what was kept. The readers check entry by
// entry and skip a bad one, so the rest of its file stays in use. text_xlate_init installs the
// hooks only after the first load.
inline constexpr char kFolderName[] = "translations";
inline constexpr char kExtension[] = ".toml";

// A missing key and a value of another type give the same result, so a wrongly typed field acts as
// absent.
std::optional<std::string> string_key(const toml::value& table, const std::string& key)
{
    if (!table.contains(key) || !table.at(key).is_string())
        return std::nullopt;
    return table.at(key).as_string().str;
}

// Integers are read as 64 bits and cut to the field's 32.
std::optional<uint32_t> integer_key(const toml::value& table, const std::string& key)
{
    if (!table.contains(key) || !table.at(key).is_integer())
        return std::nullopt;
    // Negative values wrap: -1 becomes 0xFFFFFFFF, which read_vram_patches turns back into -1 and
    // refuses.
    return uint32_t(uint64_t(table.at(key).as_integer()));
}

// The text for the active language, else the "en" one.
std::optional<std::string> chosen_text(const toml::value& table, const std::string& lang)
{
    // Presence decides, not content: an empty text in the active language blocks the "en"
    // fallback, and the readers then skip the entry.
    if (std::optional<std::string> own = string_key(table, lang))
        return own;
    return string_key(table, "en");
}

Term term_of(const toml::value& table)
{
    const std::optional<std::string> t = string_key(table, "term");
    if (!t)
        return kTermNul;
    if (*t == "ffff" || *t == "FFFF")
        return kTermFfff;
    return *t == "none" ? kTermNone : kTermNul;
}

// The tables of one of the four arrays, or none when the key holds no array.
const toml::array* array_of(const toml::value& doc, const char* key)
{
    if (!doc.contains(key) || !doc.at(key).is_array())
        return nullptr;
    // The pointer leads into doc and is valid only while doc lives unchanged.
    return &doc.at(key).as_array();
}

// Reads the entries of one file; returns how many were kept.
size_t read_entries(State& s, const toml::value& doc)
{
    size_t kept = 0;
    const toml::array* entries = array_of(doc, "entry");
    if (entries == nullptr)
        return 0;
    for (const toml::value& e : *entries) {
        if (!e.is_table())
            continue;
        const std::vector<uint8_t> src = hex_to_bytes(string_key(e, "src_hex").value_or(""));
        const std::optional<std::string> text = chosen_text(e, s.lang);
        if (src.empty() || !text || text->empty())
            continue;
        const Term term = term_of(e);
        // Replaces an earlier entry with the same source, so the last file in name order wins. The
        // in-place list below has no such key and holds both, and kept counts both.
        s.table[source_hash(src.data(), src.size())] = TableEntry{*text, term};
        ++kept;
        const uint32_t ram_addr = integer_key(e, "ram_addr").value_or(0);
        if (ram_addr != 0)
            s.msg_inplace.push_back(MsgInplace{ram_addr, src, *text, term, false});
    }
    return kept;
}

void read_glyph_labels(State& s, const toml::value& doc)
{
    const toml::array* labels = array_of(doc, "glyph_label");
    if (labels == nullptr)
        return;
    for (const toml::value& g : *labels) {
        if (!g.is_table())
            continue;
        const uint32_t addr = integer_key(g, "addr").value_or(0);
        const std::vector<uint8_t> src = hex_to_bytes(string_key(g, "src_hex").value_or(""));
        const std::optional<std::string> text = chosen_text(g, s.lang);
        const uint32_t width = integer_key(g, "width").value_or(0);
        // A label's width may not be smaller than the number of source bytes; address 0 stands for
        // a missing key.
        if (addr == 0 || src.empty() || !text || text->empty() || width == 0 || width < src.size())
            continue;
        s.glyph_labels.push_back(GlyphLabel{addr, width, src, *text, false});
    }
}

void read_vram_patches(State& s, const toml::value& doc)
{
    const toml::array* patches = array_of(doc, "vram_patch");
    if (patches == nullptr)
        return;
    for (const toml::value& v : *patches) {
        if (!v.is_table())
            continue;
        VramPatch p;
        p.x = int32_t(integer_key(v, "x").value_or(uint32_t(-1)));
        p.y = int32_t(integer_key(v, "y").value_or(uint32_t(-1)));
        p.w = int32_t(integer_key(v, "w").value_or(0));
        p.h = int32_t(integer_key(v, "h").value_or(0));
        // For "fr" the key is "fr_hex". If it is present but malformed, "en_hex" is not tried and
        // the size check below drops the patch.
        std::optional<std::string> repl = string_key(v, s.lang + "_hex");
        if (!repl)
            repl = string_key(v, "en_hex");
        // Compared as 64-bit so the sums of two large 32-bit values cannot wrap.
        if (p.x < 0 || p.y < 0 || p.w < 1 || p.h < 1 || int64_t(p.x) + p.w > kVramWidth ||
            int64_t(p.y) + p.h > kVramHeight || !repl)
            continue;
        p.source = hex_to_halfwords(string_key(v, "src_hex").value_or(""));
        p.replacement = hex_to_halfwords(*repl);
        // Both images need exactly one halfword per pixel: 16 by 8 takes 128 halfwords, or 512 hex
        // digits. A missing or malformed src_hex decodes to nothing and fails here, since w and h
        // are at least 1.
        const size_t pixels = size_t(p.w) * size_t(p.h);
        if (p.source.size() != pixels || p.replacement.size() != pixels)
            continue;
        s.vram_patches.push_back(std::move(p));
    }
}

void read_msg_seps(State& s, const toml::value& doc)
{
    const toml::array* seps = array_of(doc, "msg_sep");
    if (seps == nullptr)
        return;
    for (const toml::value& m : *seps) {
        if (!m.is_table())
            continue;
        const uint32_t addr = integer_key(m, "addr").value_or(0);
        if (addr != 0)
            s.msg_seps.push_back(MsgSep{addr, false});
    }
}

// The folder's .toml files (links followed) in byte-wise order of their names, so the winner of two
// entries with one source is the same on every machine.
std::vector<fs::path> translation_files(const fs::path& dir)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code, so that one file whose type cannot be read does not end the loop
        // through ec.
        std::error_code type_ec;
        if (it->path().extension() == kExtension && fs::is_regular_file(it->path(), type_ec))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

// When this is false, load_tables_locked still fills the entry table, which lets captures be
// marked as translated, but leaves apply_armed off.
bool applying_language(const State& s) { return !s.netplay && !s.lang.empty() && s.lang != "jp" && s.lang != "off"; }

// PSX_LANG when set and not empty.
std::optional<std::string> env_language()
{
    const char* env = std::getenv("PSX_LANG");
    if (env == nullptr || env[0] == '\0')
        return std::nullopt;
    return std::string(env);
}

}  // namespace

std::vector<uint8_t> hex_to_bytes(std::string_view hex)
{
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<uint8_t> out;
    // The whole text is checked before decoding, so a bad character near the end gives nothing
    // instead of a shortened result.
    for (char c : hex)
        if (nibble(c) < 0)
            return {};
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

std::vector<uint16_t> hex_to_halfwords(std::string_view hex)
{
    const std::vector<uint8_t> bytes = hex_to_bytes(hex);
    if (bytes.empty() || bytes.size() % 2 != 0)
        return {};
    std::vector<uint16_t> out(bytes.size() / 2);
    // "6082" gives the bytes 60 82 and the halfword 0x8260.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

// Starts from nothing each time: reloaded items have applied false and hits zero, which is why the
// pending counters can be set to the table sizes.
void load_tables_locked()
{
    State& s = state();
    s.table.clear();
    s.msg_inplace.clear();
    s.glyph_labels.clear();
    s.vram_patches.clear();
    s.msg_seps.clear();
    // The hot path reads these without the lock, so they drop to zero before the files are read
    // and are raised only once the vectors are full.
    s.glyph_pending = s.vram_patch_n = s.msg_inplace_pending = s.msg_sep_pending = 0;
    std::error_code ec;
    if (s.dir.empty() || !fs::exists(s.dir, ec)) {
        s.apply_armed = false;
        return;
    }
    const bool apply = applying_language(s);
    size_t entries = 0, files_read = 0;
    for (const fs::path& file : translation_files(s.dir)) {
        toml::value doc;
        try {
            // Through the project's reader, which refuses text that is not UTF-8 before the
            // library could read past its buffer.
            doc = CorvaneV4::toml_fields::parse_file(file);
        } catch (const std::exception&) {
            // A file that does not parse is skipped whole and not counted in files_read; the
            // others still load.
            continue;
        }
        ++files_read;
        entries += read_entries(s, doc);
        if (apply) {
            read_glyph_labels(s, doc);
            read_vram_patches(s, doc);
            read_msg_seps(s, doc);
        }
    }
    s.glyph_pending = int32_t(s.glyph_labels.size());
    s.vram_patch_n = int32_t(s.vram_patches.size());
    s.msg_inplace_pending = int32_t(s.msg_inplace.size());
    s.msg_sep_pending = int32_t(s.msg_seps.size());
    s.apply_armed = apply && (!s.table.empty() || !s.msg_inplace.empty() || !s.glyph_labels.empty() ||
                              !s.vram_patches.empty() || !s.msg_seps.empty());
    // Captures outlive a reload while the table behind their flag has changed, so each is looked
    // up again by its hash.
    for (auto& [hash, capture] : s.inv)
        capture.translated = s.table.count(hash) != 0;
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) "
                 "in %s (lang=%s apply=%s)\n",
                 entries, s.glyph_labels.size(), s.vram_patches.size(), s.msg_inplace.size(), files_read,
                 s.dir.c_str(), s.lang.c_str(), s.apply_armed ? "on" : "off");
}

}  // namespace text_xlate

using namespace text_xlate;

void text_xlate_init(const char* base, const char* lang)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mtx);
    // PSX_LANG comes first, then the argument, then the language already held, which is "en" at
    // the start.
    if (std::optional<std::string> env = env_language())
        s.lang = *env;
    else if (lang != nullptr && lang[0] != '\0')
        s.lang = lang;
    if (base != nullptr && base[0] != '\0')
        s.dir = (fs::path(base) / kFolderName).string();
    // Only the first character counts, and anything but 0 or 1 leaves the flag as it was.
    if (const char* capture = std::getenv("PSX_XLATE_CAPTURE")) {
        if (capture[0] == '0')
            s.capture_on = false;
        else if (capture[0] == '1')
            s.capture_on = true;
    }
    load_tables_locked();
    install_hooks();
}

void text_xlate_set_language(const char* lang)
{
    State& s = state();
    // PSX_LANG outranks the argument here too, so while it is set a caller cannot switch to
    // another language. With neither, the code is empty and applying is turned off.
    const std::string code = env_language().value_or(lang != nullptr ? lang : "");
    std::lock_guard<std::mutex> lock(s.mtx);
    // The same language causes no reload, so edited files are not picked up this way; the "reload"
    // debug request does that.
    if (code == s.lang)
        return;
    s.lang = code;
    load_tables_locked();
}

void text_xlate_set_netplay(bool netplay)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mtx);
    if (netplay == s.netplay)
        return;
    s.netplay = netplay;
    // Changing the flag alone would not do: labels, patches and separators are not read during
    // netplay, so leaving it has to read the files again.
    load_tables_locked();
}
