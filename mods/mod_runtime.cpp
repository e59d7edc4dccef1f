/*
 * Checks the resolved mod plan, puts it in force and applies its bytes to guest memory.
 * mod_runtime_initialize clears the shared record and loads packages and selections;
 * mod_runtime_commit then resolves them against the executable and disc hashes and replaces
 * active_plan only once its checks have passed. The entry hook later compares guard bytes and
 * writes the plan into RAM, and the savestate hook does the same after a restore. A change to
 * entry, initialized or entry_pc must be followed by mod_runtime_update_entry_watch, or the
 * dispatch hook watches the wrong address.
 */
#include "mods/mod_runtime.h"

#include <cstdio>
#include <optional>

#include "mods/mod_disc_image.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime_internal.h"
#include "mods/mod_values.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {

bool copy_error(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

std::string join_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

bool has_main_writes(const ModResolution& plan)
{
    for (const ModResolution::Write& w : plan.writes)
        if (w.target == ModPatchTarget::main_exe)
            return true;
    return false;
}

// Writes either the fields or the whole replacement, not both. With fields, only their bytes
// change: position 0x80010000 and a field at offset 4 with two bytes touch 0x80010004 and
// 0x80010005, and the bytes between fields keep what the game has there.
void apply_main_write(const ModResolution::Write& write)
{
    const uint32_t position = uint32_t(write.position);
    auto store = [](uint32_t at, const std::vector<uint8_t>& bytes) {
        for (size_t j = 0; j < bytes.size(); ++j)
            psx_write_byte(at + uint32_t(j), bytes[j]);
        dirty_ram_mark_executable_range(at & kModPhysicalMask, uint32_t(bytes.size()));
    };
    if (!write.fields.empty()) {
        for (const ModResolution::Write::Field& field : write.fields)
            store(position + uint32_t(field.offset), field.replace);
        return;
    }
    store(position, write.replace);
}

void apply_main_writes(const ModResolution& plan)
{
    for (const ModResolution::Write& w : plan.writes)
        if (w.target == ModPatchTarget::main_exe)
            apply_main_write(w);
}

// Guest address -> the byte the plan itself puts there; a later write of the plan wins.
std::map<uint32_t, uint8_t> owned_bytes(const ModResolution& plan)
{
    std::map<uint32_t, uint8_t> owned;
    auto own = [&](uint32_t at, const std::vector<uint8_t>& bytes) {
        for (size_t j = 0; j < bytes.size(); ++j)
            owned[at + uint32_t(j)] = bytes[j];
    };
    // This walk must follow the same order as apply_main_writes, or overlapping writes would give
    // a map that differs from what RAM holds.
    for (const ModResolution::Write& w : plan.writes) {
        if (w.target != ModPatchTarget::main_exe)
            continue;
        if (w.fields.empty())
            own(uint32_t(w.position), w.replace);
        for (const ModResolution::Write::Field& field : w.fields)
            own(uint32_t(w.position) + uint32_t(field.offset), field.replace);
    }
    return owned;
}

// The address of the first guard byte that is neither as expected nor (with `owned`) the plan's
// own byte; none when every guard holds.
std::optional<uint32_t> failing_guard(const ModResolution& plan, const std::map<uint32_t, uint8_t>* owned)
{
    for (const ModResolution::Write& w : plan.writes) {
        if (w.target != ModPatchTarget::main_exe)
            continue;
        // The guard covers all of expected, even where fields replace only part of it; a write
        // with no expected bytes has no guard and passes.
        for (size_t i = 0; i < w.expected.size(); ++i) {
            const uint32_t at = uint32_t(w.position) + uint32_t(i);
            const uint8_t value = uint8_t(psx_read_byte(at));
            if (value == w.expected[i])
                continue;
            // After a restore the plan may already be in RAM. With expected 0x10 and a planned
            // 0x20, either value passes, while 0x30 makes the guard fail.
            if (owned != nullptr) {
                const auto it = owned->find(at);
                if (it != owned->end() && it->second == value)
                    continue;
            }
            return at;
        }
    }
    return std::nullopt;
}

std::string owner_of(const std::string& package_id, const std::string& feature_id)
{
    return package_id + "/" + feature_id;
}

// Every overlay's stock range has its expected fingerprint and every disc write's guard bytes are
// on the stock image, so a plan with a wrong disc never goes into force.
bool check_stock_disc(const fs::path& disc_path, const ModResolution& plan, std::string* error)
{
    for (const ModResolution::Overlay& o : plan.overlays) {
        if (o.expected_sha256.empty())
            continue;
        std::string sha256;
        if (!sha256_disc_range(disc_path, o.target, o.offset, o.payload.size(), sha256, error))
            return false;
        if (sha256 != o.expected_sha256)
            return copy_error(error, owner_of(o.package_id, o.feature_id) + ": stock overlay range checksum failed");
    }
    for (const ModResolution::Write& w : plan.writes) {
        if (w.target == ModPatchTarget::main_exe)
            continue;
        std::vector<uint8_t> stock;
        std::string why;
        if (!read_disc_range(disc_path, w.target, w.position, w.expected.size(),
                             [&](const uint8_t* bytes, size_t size) { stock.insert(stock.end(), bytes, bytes + size); },
                             &why))
            return copy_error(error, owner_of(w.package_id, w.feature_id) +
                                         ": stock disc write guard cannot be checked: " + why);
        // Vector comparison includes the length, so a read that delivers too few bytes fails here
        // as well.
        if (stock != w.expected)
            return copy_error(error, owner_of(w.package_id, w.feature_id) + ": stock disc write guard failed at " +
                                         mod_target_name(w.target) + " offset 0x" + hex_u64(w.position));
    }
    return true;
}

void index_range(ModSectorIndex& index, uint64_t first, uint64_t last, uint64_t entry)
{
    for (uint64_t sector = first; sector <= last; ++sector)
        index[uint32_t(sector)].push_back(entry);
}

void clear_indexes(RuntimeMods& s)
{
    s.raw_writes_by_sector.clear();
    s.user_writes_by_sector.clear();
    s.raw_overlays_by_sector.clear();
    s.user_overlays_by_sector.clear();
}

// Every disc write under the sector of its first byte, every overlay under each sector it touches.
void rebuild_indexes(RuntimeMods& s)
{
    // Entries are positions in the plan's vectors, so indexes left over from another plan would
    // point at the wrong write or overlay.
    clear_indexes(s);
    const ModResolution& plan = s.active_plan;
    for (uint64_t i = 0; i < plan.writes.size(); ++i) {
        const ModResolution::Write& w = plan.writes[i];
        if (w.target == ModPatchTarget::disc_raw)
            s.raw_writes_by_sector[uint32_t(w.position / kModRawSectorSize)].push_back(i);
        else if (w.target == ModPatchTarget::disc_user)
            s.user_writes_by_sector[uint32_t(w.position >> 11)].push_back(i);
    }
    for (uint64_t i = 0; i < plan.overlays.size(); ++i) {
        const ModResolution::Overlay& o = plan.overlays[i];
        // An empty payload has no last byte; at offset 0 the subtraction below would wrap round
        // and the sector loop would run almost without end.
        if (o.payload.empty())
            continue;
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const uint64_t size = raw ? kModRawSectorSize : kModUserSectorSize;
        // With 2048-byte sectors, a payload of 200 bytes at offset 4000 ends at byte 4199, so it
        // is listed under sectors 1 and 2. Without the minus one, a payload that ends exactly on a
        // sector boundary would also be listed under the next sector.
        index_range(raw ? s.raw_overlays_by_sector : s.user_overlays_by_sector, o.offset / size,
                    (o.offset + o.payload.size() - 1) / size, i);
    }
}

using PluginCall = void (*)(const std::string&);

void run_plugins(PluginCall call)
{
    RuntimeMods& s = state();
    if (!s.initialized || !s.active_plan.ok)
        return;
    for (const ModResolution::Plugin& p : s.active_plan.plugins) {
        // Points into active_plan.plugins for the length of the call, so active_plan must not be
        // replaced while a plug-in runs.
        s.current_plugin = &p;
        call(p.id);
        s.current_plugin = nullptr;
    }
}

}  // namespace

void mod_runtime_update_entry_watch()
{
    const RuntimeMods& s = state();
    mod_hooks_set_entry_watch(s.initialized && s.entry == ModEntryState::pending ? s.entry_pc : kModNoEntryWatch);
}

bool mod_runtime_initialize(const fs::path& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const fs::path& exe_path, std::string* error)
{
    // Back to the uninitialised state first: if the scan or the state file fails below, no earlier
    // plan or index is left, and the entry and VBlank hooks return early because initialized is
    // false.
    RuntimeMods& s = state();
    s.manager.set_root({});
    s.active_plan = ModResolution{};
    s.pending_plan = ModResolution{};
    clear_indexes(s);
    s.game_id.clear();
    s.error.clear();
    s.exe_sha256.clear();
    s.disc_sha256.clear();
    s.disc_path.clear();
    s.effective_disc_path.clear();
    s.entry_pc = 0;
    s.initialized = false;
    s.entry = ModEntryState::pending;
    s.disc_patches_enabled = false;
    s.disc_rejected = false;
    s.current_plugin = nullptr;
    mod_runtime_update_entry_watch();

    mod_hooks_install({mod_runtime_entry_reached, mod_runtime_patch_disc_sector, mod_runtime_on_vblank});
    s.manager.set_root(mods_root);
    s.game_id = game_id;
    s.entry_pc = entry_pc & kModPhysicalMask;
    if (!s.manager.scan(&s.error) || !s.manager.load_state(&s.error))
        return copy_error(error, s.error);
    // An executable that cannot be hashed does not stop the start: the hash stays empty, the error
    // is dropped, and resolve is later given the empty hash.
    if (!sha256_file(exe_path, s.exe_sha256, &s.error)) {
        s.exe_sha256.clear();
        s.error.clear();
    }
    s.initialized = true;
    mod_runtime_update_entry_watch();
    return true;
}

// Without a successful initialisation there is nothing to commit and the call succeeds. On failure
// active_plan, its indexes and the effective disc path stay as they were, while pending_plan
// already holds the new resolution.
bool mod_runtime_commit(const fs::path& disc_path, std::string* error)
{
    RuntimeMods& s = state();
    if (!s.initialized)
        return true;
    if (disc_path != s.disc_path) {
        if (!sha256_file(disc_path, s.disc_sha256, nullptr))
            s.disc_sha256.clear();
        s.disc_path = disc_path;
    }
    ModResolution plan = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256);
    s.pending_plan = plan;
    if (!plan.ok) {
        s.error = join_lines(plan.errors);
        return copy_error(error, s.error);
    }
    fs::path derived;
    // The order counts: the stock disc is checked before a derived one is made from it, and the
    // selections are saved last, so a plan that fails a check does not reach the state file.
    if (!check_stock_disc(s.disc_path, plan, &s.error) ||
        !materialize_derived_disc(s.manager.root, s.disc_path, plan, derived, &s.error) ||
        !s.manager.save_state(&s.error))
        return copy_error(error, s.error);

    // rebuild_indexes reads active_plan, so the move comes first. Entry then goes back to pending
    // to have the new plan's guards checked when the game next reaches its entry PC.
    s.active_plan = std::move(plan);
    rebuild_indexes(s);
    s.effective_disc_path = derived;
    s.entry = ModEntryState::pending;
    s.error.clear();
    mod_runtime_update_entry_watch();
    return true;
}

// Drops the plans but keeps the manager's selections and the stored hashes, so a later commit can
// resolve the mods again. With entry pending and no writes in the plan, the entry hook just marks
// it applied.
bool mod_runtime_clear_for_netplay(std::string* error)
{
    RuntimeMods& s = state();
    if (s.initialized) {
        s.active_plan = ModResolution{};
        s.pending_plan = ModResolution{};
        clear_indexes(s);
        s.effective_disc_path.clear();
        s.entry = ModEntryState::pending;
        s.disc_patches_enabled = false;
        s.disc_rejected = false;
        s.error.clear();
        std::printf("corvane: mods cleared for netplay (vanilla session)\n");
        mod_runtime_update_entry_watch();
    }
    if (error)
        error->clear();
    return true;
}

const std::string& mod_runtime_fingerprint() { return state().active_plan.fingerprint; }

const fs::path& mod_runtime_effective_disc_path() { return state().effective_disc_path; }

}  // namespace CorvaneV4

using namespace CorvaneV4;

extern "C" void mod_runtime_entry_reached(void)
{
    RuntimeMods& s = state();
    if (!s.initialized || s.entry != ModEntryState::pending)
        return;
    const ModResolution& plan = s.active_plan;
    if (plan.writes.empty()) {
        s.entry = ModEntryState::applied;
        mod_runtime_update_entry_watch();
        return;
    }
    // Every guard is checked before the first byte is written, so a mismatch leaves RAM untouched
    // instead of half patched.
    if (const std::optional<uint32_t> at = failing_guard(plan, nullptr)) {
        std::fprintf(stderr, "corvane: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                     plan.fingerprint.c_str(), *at);
        s.entry = ModEntryState::rejected;
        mod_runtime_update_entry_watch();
        return;
    }
    apply_main_writes(plan);
    s.entry = ModEntryState::applied;
    mod_runtime_update_entry_watch();
    std::printf("corvane: applied mod plan %s\n", plan.fingerprint.c_str());
}

// Every load checks the guards first, also after the plan was applied: a state saved before the
// entry (or in another session) holds neither the stock nor the plan's bytes, and nothing may be
// written over it. Such a state puts the entry back to pending, so the check at the entry PC runs
// when the game gets there.
extern "C" void mod_runtime_on_savestate_loaded(void)
{
    RuntimeMods& s = state();
    // A rejection stands until a commit, a netplay clear or a new initialisation sets entry back
    // to pending.
    if (!s.initialized || !s.active_plan.ok || s.entry == ModEntryState::rejected)
        return;
    const ModResolution& plan = s.active_plan;
    const std::map<uint32_t, uint8_t> owned = owned_bytes(plan);
    if (const std::optional<uint32_t> at = failing_guard(plan, &owned)) {
        std::fprintf(stderr, "corvane: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                     plan.fingerprint.c_str(), *at);
        s.entry = ModEntryState::pending;
        mod_runtime_update_entry_watch();
        return;
    }
    // The restored RAM may hold stock bytes, planned bytes or a mix of both; writing the whole
    // plan once more ends in the same result for each.
    apply_main_writes(plan);
    s.entry = ModEntryState::applied;
    mod_runtime_update_entry_watch();
    if (has_main_writes(plan))
        std::printf("corvane: reapplied mod plan %s after savestate restore\n", plan.fingerprint.c_str());
}

extern "C" void mod_runtime_activate_plugins(void) { run_plugins(mod_invoke_activation_plugin); }

extern "C" void mod_runtime_on_vblank(void) { run_plugins(mod_invoke_vblank_plugin); }

extern "C" void mod_runtime_enable_disc_patches(void) { state().disc_patches_enabled = true; }
