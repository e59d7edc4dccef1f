// Debug commands of the overlay code cache: the capture store, the compile step, the native loader
// with its block list, probe, shadow comparison and interrupt-check suppression, and a dump of the
// RAM pages that hold code loaded at run time.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "platform/atomic_file.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/disc/crc32.h"
#include "runtime/overlay/code_provider.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_autocompile.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/overlay/overlay_loader_diag.h"

namespace {

// Handlers for debug requests about overlay code. Each one reads optional fields from the request
// text, calls the loader, the autocapture or the active code provider, and builds its answer
// through a DbgReply. No state is kept here between requests: the block list, the probe address
// and the interrupt suppression belong to the modules called, so a setting made by one command is
// what a later one reports. Long dumps are formatted into heap buffers, while the RAM dump walks
// the dirty-page bitmap and writes one file per region. The table at the end ties command names to
// handlers.
inline constexpr size_t kDetailBuffer = 8 * 1024;
inline constexpr size_t kShadowBuffer = 256 * 1024;
inline constexpr size_t kRingBuffer = 2 * 1024 * 1024;
inline constexpr size_t kCandidateBuffer = 64 * 1024;
inline constexpr size_t kCompileBuffer = 4 * 1024;
inline constexpr size_t kPathField = 512;
inline constexpr size_t kNumberField = 32;
inline constexpr uint32_t kPageBytes = 4096;
// Page 152 starts at 152 * 4096 = 0x98000, so RAM below that offset is left out of a dump unless
// the request gives "lo".
inline constexpr uint32_t kDumpStartPage = 152;
inline constexpr uint32_t kRamPages = kPsxRamSize / kPageBytes;
inline constexpr uint32_t kBitsPerWord = 32;
// Upper bound on the entries of the status field "checked" that are printed, whatever
// checked_count says.
inline constexpr int kChecked = 8;
// Limit for the "wedged" flag. With autocapture enabled, 30000 ms since the last sample still
// reports 0 and 30001 reports 1; with it disabled the flag stays 0 however old the sample is.
inline constexpr uint64_t kWedgedMs = 30000;

// A loader text into a heap buffer of the size its command gives, inserted as a value.
void reply_with_text(int id, const char* key, size_t size, int (*dump)(char*, size_t))
{
    // The nothrow form returns null when memory runs out, so a failed allocation becomes an "oom"
    // reply instead of an exception leaving the handler.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf) {
        dbg_reply_error(id, "oom");
        return;
    }
    // Terminated up front, so a dump function that writes nothing leaves an empty string and not
    // uninitialized bytes.
    buf[0] = '\0';
    dump(buf.get(), size);
    // The text goes in through raw and not str, so each dump function passed here has to produce
    // something that can stand as a value in the reply.
    DbgReply(id).raw(key, buf.get());
}

void handle_overlay_rescan(int id, const char*)
{
    overlay_loader_rescan();
    dbg_reply_ok(id);
}

void handle_autocompile_run(int id, const char*)
{
    const CodeProvider* provider = code_provider_active();
    // A provider may have no request function; "started" is then 0 and "backend" still tells which
    // provider is active.
    const int started = provider->request != nullptr ? provider->request() : 0;
    DbgReply(id).num("started", started).str("backend", provider->name);
}

void handle_autocompile_status(int id, const char*)
{
    OverlayAutocaptureStatus a{};
    overlay_autocapture_get_all(&a);
    char compile[kCompileBuffer] = "";
    // The compile step formats its own status text, which is added as the last value of the reply;
    // it has to fit in kCompileBuffer.
    autocompile_status_json(compile, sizeof compile);
    DbgReply r(id);
    r.unum("autocapture_enabled", a.enabled)
        .unum("triggers", a.triggers)
        .unum("futile_skips", a.futile_skips)
        .unum("backoff_mult", a.backoff_mult)
        .unum("last_pressure", a.last_pressure)
        .unum("last_insns_pressure", a.last_insns_delta)
        .begin_object("autocapture")
        .num("wedged", a.enabled != 0 && a.ms_since_sample > kWedgedMs ? 1 : 0)
        .str("gate", a.gate)
        .unum("ms_since_sample", a.ms_since_sample)
        .num("capture_active", a.capture_active)
        .num("write_state", a.write_state)
        .num("write_job_pending", a.write_job_pending)
        .num("write_job_attempts", a.write_job_attempts)
        .num("provider_pending", a.provider_pending)
        .num("provider_attempts", a.provider_attempts)
        .end()
        .raw("compile", compile);
}

void handle_overlay_capture_dump(int id, const char*)
{
    // Only the number of entries held by the capture store is reported; this handler writes no
    // file.
    DbgReply(id).unum("capture_entries", uint32_t(overlay_capture_count()));
}

void handle_overlay_cps_probe(int id, const char* request)
{
    uint32_t addr = 0;
    // Setting the probe is optional and comes before the read. A client can send "addr" once and
    // then poll without it, which leaves the probed address as it was.
    if (json_get_hex(request, "addr", &addr))
        overlay_loader_cps_probe_set(addr);
    uint32_t pc = 0, chosen = 0;
    uint64_t count = 0;
    int32_t ci = 0, nranges = 0, in_range = 0, crc = 0, outcome = 0;
    // All results come back through out parameters, preset to 0 above.
    overlay_loader_cps_probe_get(&pc, &count, &chosen, &ci, &nranges, &in_range, &crc, &outcome);
    DbgReply(id)
        .hex("probe_pc", pc)
        .unum("count", count)
        .hex("chosen_addr", chosen)
        .num("ci", ci)
        .num("chosen_nranges", nranges)
        .num("cands_in_range", in_range)
        .num("crc_matched", crc)
        .num("outcome", outcome);
}

void handle_overlay_native_block(int id, const char* request)
{
    // The clear runs before the add, so a request carrying both "clear" and "addr" replaces the
    // whole list with that one address. A request with neither only lists.
    if (json_get_int(request, "clear", 0) != 0)
        overlay_loader_native_block_clear();
    uint32_t addr = 0;
    if (json_get_hex(request, "addr", &addr))
        overlay_loader_native_block_add(addr);
    uint32_t list[kOverlayNativeBlockMax];
    const int n = overlay_loader_native_block_list(list, kOverlayNativeBlockMax);
    DbgReply r(id);
    r.num("count", n).unum("hits", overlay_loader_native_block_hits()).begin_list("blocked");
    // The second bound keeps the loop inside the local array even if the returned count were
    // larger than the array; "count" shows the returned number unchanged.
    for (int i = 0; i < n && i < kOverlayNativeBlockMax; ++i)
        r.item_hex(list[i]);
}

// The template argument gives the on and off commands their own function with the plain handler
// signature that the command table needs.
template <int On>
void handle_native_exec(int id, const char*)
{
    // The reply shows what the setter returned, not the value that was asked for.
    DbgReply(id).num("native_exec", overlay_loader_set_native_exec(On));
}

void handle_overlay_fp_dump(int id, const char* request)
{
    char name[kPathField];
    // Without a "path" field the file gets a default name.
    if (json_get_str(request, "path", name, sizeof name) == nullptr)
        std::snprintf(name, sizeof name, "%s", "overlay_fp.json");
    // Twice the field size, which leaves room for a folder in front of the longest name that can
    // be read.
    char path[kPathField * 2];
    // The request id is handed to the path check, and on failure this handler adds no reply of its
    // own.
    if (!dbg_output_path(id, name, path, sizeof path))
        return;
    DbgReply(id).str("file", name).num("entries", overlay_loader_write_fp_file(path));
}

void handle_overlay_shadow_detail(int id, const char*)
{
    reply_with_text(id, "detail", kDetailBuffer, overlay_loader_dump_shadow_detail);
}

void handle_overlay_shadow_dump(int id, const char*) { reply_with_text(id, "shadow", kShadowBuffer, overlay_loader_dump_shadow); }

template <int On>
void handle_diff_mode(int id, const char*)
{
    DbgReply(id).num("diff_mode", overlay_loader_set_diff_mode(On));
}

void handle_overlay_irq_ratelimit(int id, const char* request)
{
    int n = json_get_int(request, "n", 1);
    // Zero is the value the plain suppress-on command passes as second argument, so zero and
    // negative input is raised to 1 to keep this command in its rate-limited form.
    if (n <= 0)
        n = 1;
    overlay_loader_set_irq_suppress(1, n);
    DbgReply(id).num("irq_suppress", 1).num("ratelimit", n);
}

void handle_overlay_irq_suppress_off(int id, const char*)
{
    uint64_t suppressed = 0;
    // Read before the switch-off below, so the reported count cannot depend on what switching off
    // does to the counter. The two null arguments are the results not wanted here.
    overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    DbgReply(id).num("irq_suppress", 0).unum("was_suppressed", suppressed);
}

void handle_overlay_irq_suppress_on(int id, const char*)
{
    // Enables suppression with a rate limit of 0, in contrast to the ratelimit command, which
    // passes at least 1.
    overlay_loader_set_irq_suppress(1, 0);
    DbgReply(id).num("irq_suppress", 1);
}

void handle_overlay_native_ring(int id, const char*) { reply_with_text(id, "ring", kRingBuffer, overlay_loader_dump_native_ring); }

void handle_overlay_candidates(int id, const char* request)
{
    // Allocated here and not through reply_with_text, because two of the three dump functions also
    // take a pc and do not fit that helper's function type.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kCandidateBuffer]);
    if (!buf) {
        dbg_reply_error(id, "oom");
        return;
    }
    uint32_t pc = 0;
    const bool have_pc = json_get_hex(request, "pc", &pc);
    const bool lazy = json_get_int(request, "lazy", 0) != 0;
    // "lazy" matters only together with "pc": without a pc the general candidate dump is made,
    // with one the choice is between the lazy entries and the candidates at that address.
    if (!have_pc)
        overlay_loader_dump_candidates(buf.get(), kCandidateBuffer);
    else if (lazy)
        overlay_loader_dump_lazy_at(pc, buf.get(), kCandidateBuffer);
    else
        overlay_loader_dump_candidates_at(pc, buf.get(), kCandidateBuffer);
    DbgReply(id).raw("candidates", buf.get());
}

void handle_overlay_loader_status(int id, const char*)
{
    OverlayLoaderStatus s{};
    overlay_loader_get_status(&s);
    uint64_t need_defer = 0, need_irq = 0, skip_none = 0, skip_sr = 0, skip_cooldown = 0, skip_nested = 0;
    // The interrupt delivery counters come from the core and not from the loader. They are read
    // here and added near the end of the reply.
    psx_interrupt_delivery_diag(&need_defer, &need_irq, &skip_none, &skip_sr, &skip_cooldown, &skip_nested);
    DbgReply r(id);
    r.num("active", s.active)
        .num("registered", s.registered)
        .num("regions_checked", s.regions_checked)
        .hex("last_crc", s.last_crc)
        .num("file_found", s.file_found)
        .str("cache_dir", s.cache_dir)
        .str("game_id", s.game_id)
        .str("last_msg", overlay_loader_last_msg());
    // The "checked" key is missing from the reply until at least one region has been checked, so a
    // client has to treat it as optional.
    if (s.regions_checked > 0) {
        r.begin_list("checked");
        for (int i = 0; i < s.checked_count && i < kChecked; ++i)
            r.item_hex(s.checked[i]);
        r.end();
    }
    OverlayLoaderCounters c{};
    overlay_loader_get_counters(&c);
    OverlayLoaderReloadDebug d{};
    overlay_loader_get_reload_debug(&d);
    // Reply keys and struct fields carry different names from here on: "loads" is taken from
    // shards and "dispatch_interp_fallback" from interp_results, for instance. Trace each pair
    // before renaming either side, since clients depend on the keys.
    r.num("regions", c.shards_again)
        .num("loads", c.shards)
        .unum("invalidations", c.invalidations)
        .unum("revalidations", c.revalidations)
        .unum("unregistered_funcs", c.no_manifest)
        .unum("dispatch_native", c.native_dispatches)
        .unum("dispatch_interp_fallback", c.interp_results)
        .unum("stale_blocked", c.stale_passed);
    r.hex("last_write_pc", c.selfmod_pc).hex("last_write_addr", c.selfmod_addr).num("last_write_size", c.selfmod_size);
    r.num("r0_valid", d.valid)
        .unum("r0_writes_since_invalid", d.selfmod)
        .hex("r0_fn_lo", uint32_t(d.candidates))
        .hex("r0_fn_hi", uint32_t(d.shards))
        .hex("r0_crc_live", d.last_crc);
    r.unum("reval_attempts", d.rehashes).unum("reval_crc_miss", d.rehash_miss).hex("last_reval_crc", d.last_crc_again);
    r.unum("gen_fastpath", overlay_loader_gen_fastpath())
        .num("range_links", overlay_loader_range_link_count())
        .num("range_index_overflow", overlay_loader_range_index_overflow())
        .num("lazy_manifests", overlay_loader_lazy_manifest_count())
        .num("lazy_manifest_overflow", overlay_loader_lazy_manifest_overflow())
        .unum("candidate_overflow", overlay_loader_candidate_overflow())
        .unum("pair_aliases", overlay_loader_pair_aliases());
    // The two image_warm figures at the end of this chain are separate atomic loads, so they need
    // not describe the same instant.
    r.unum("irq_need_defer", need_defer)
        .unum("irq_need_delivery", need_irq)
        .unum("irq_skip_none", skip_none)
        .unum("irq_skip_sr", skip_sr)
        .unum("irq_skip_cooldown", skip_cooldown)
        .unum("irq_skip_nested", skip_nested)
        .num("image_warm_loaded", g_overlay_image_warm_loaded.load())
        .num("image_warm_pending", g_overlay_image_warm_pending.load());
}

// Each maximal run of dirty RAM pages from the start page on, written raw to "<CRC>.bin" in the
// folder under the diagnostics folder.
void handle_overlay_dump(int id, const char* request)
{
    char lo[kNumberField] = "";
    uint32_t start = kDumpStartPage;
    // "lo" is a byte offset from the start of RAM, rounded down to its page: "0x98800" gives page
    // 152. Base 0 makes strtoul take a 0x prefix as hex and plain digits as decimal; text that is
    // no number gives page 0. An address with segment bits, such as 0x80098000, gives page 524440,
    // which lies past the end of RAM and yields an empty list.
    if (json_get_str(request, "lo", lo, sizeof lo) != nullptr && lo[0] != '\0')
        start = uint32_t(std::strtoul(lo, nullptr, 0) / kPageBytes);
    char dir[kPathField] = "";
    if (json_get_str(request, "dir", dir, sizeof dir) == nullptr || dir[0] == '\0')
        std::snprintf(dir, sizeof dir, "%s", "overlays");
    char folder[kPathField * 2];
    if (!dbg_output_path(id, dir, folder, sizeof folder))
        return;
    std::error_code ec;
    // The error code overload does not throw for file system errors. A folder that could not be
    // made is not reported; the writes into it then fail one by one.
    std::filesystem::create_directories(folder, ec);
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    const auto dirty = [&](uint32_t page) {
        // One bit per page, lowest bit first: page 152 is bit 24 of word 4. The word index is
        // tested first, so pages beyond the bitmap count as clean and no word outside it is
        // requested.
        return page / kBitsPerWord < words && (dirty_ram_get_bitmap_word(page / kBitsPerWord) >> (page % kBitsPerWord)) & 1;
    };
    DbgReply r(id);
    r.begin_list("regions");
    // There is no step in the loop header because both branches move page on themselves. A null
    // RAM pointer gives an empty region list.
    for (uint32_t page = start; page < kRamPages && ram != nullptr;) {
        if (!dirty(page)) {
            ++page;
            continue;
        }
        const uint32_t first = page;
        // The first page is already known to be dirty, so this advances at least once. With pages
        // 152 to 154 dirty and 155 clean it stops at 155, giving addr 0x98000 and size 3 * 4096 =
        // 12288.
        while (page < kRamPages && dirty(page))
            ++page;
        const uint32_t addr = first * kPageBytes, size = (page - first) * kPageBytes;
        const uint32_t crc = crc32_compute(ram + addr, size);
        char name[16];
        // Eight hex digits, ".bin" and the terminator take 13 of the 16 bytes. As the name depends
        // only on the contents, regions with equal bytes share one file but are still listed
        // separately, each with its own address.
        std::snprintf(name, sizeof name, "%08X.bin", crc);
        std::string error;
        // A file that cannot be written is skipped; the region is still listed.
        platform::write_file_atomic(std::filesystem::path(folder) / name, ram + addr, size, &error);
        r.begin_object().hex("addr", addr).unum("size", size).hex("crc32", crc).str("file", name).end();
    }
}

}  // namespace

// The null pair marks the end of the table and has to stay last. The on and off entries name the
// template instances that pass 1 or 0 to the loader.
const DbgCommand kDbgOverlayCommands[] = {
    {"overlay_rescan", handle_overlay_rescan},
    {"autocompile_run", handle_autocompile_run},
    {"autocompile_status", handle_autocompile_status},
    {"overlay_capture_dump", handle_overlay_capture_dump},
    {"overlay_cps_probe", handle_overlay_cps_probe},
    {"overlay_native_block", handle_overlay_native_block},
    {"overlay_native_off", handle_native_exec<0>},
    {"overlay_native_on", handle_native_exec<1>},
    {"overlay_fp_dump", handle_overlay_fp_dump},
    {"overlay_shadow_detail", handle_overlay_shadow_detail},
    {"overlay_shadow_dump", handle_overlay_shadow_dump},
    {"overlay_diff_off", handle_diff_mode<0>},
    {"overlay_diff_on", handle_diff_mode<1>},
    {"overlay_irq_ratelimit", handle_overlay_irq_ratelimit},
    {"overlay_irq_suppress_off", handle_overlay_irq_suppress_off},
    {"overlay_irq_suppress_on", handle_overlay_irq_suppress_on},
    {"overlay_native_ring", handle_overlay_native_ring},
    {"overlay_candidates", handle_overlay_candidates},
    {"overlay_loader_status", handle_overlay_loader_status},
    {"overlay_dump", handle_overlay_dump},
    {nullptr, nullptr},
};
