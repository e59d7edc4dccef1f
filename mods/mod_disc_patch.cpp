// Disc sector patching: the plan's disc writes and overlays applied to each sector as the disc
// reader hands it over. A raw Mode 2 Form 1 sector gets its raw-image entries first, then the
// user-data entries on its 2048 bytes of user data. The guard bytes of every write in a pass are
// checked before anything of that pass changes; the first failure turns disc patching off for the
// rest of the session.
#include "mods/mod_disc_patch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mods/mod_disc_image.h"
#include "mods/mod_runtime_internal.h"

namespace CorvaneV4 {

namespace {

constexpr size_t kModeByte = 15;
constexpr size_t kSubmodeByte = 18;
constexpr uint8_t kMode2 = 2;
constexpr uint8_t kSubmodeForm2 = 0x20;
// The last byte of a Form 1 sector's user data.
constexpr int kForm1UserDataEnd = int(kModUserDataOffset + kModUserSectorSize - 1);

struct Pass {
    ModPatchTarget target;
    const ModSectorIndex* writes;
    const ModSectorIndex* overlays;
};

bool inside(const ModResolution::Write& w, uint64_t pos, uint64_t end)
{
    return w.position >= pos && w.position + w.expected.size() <= end;
}

// False when a guard failed (the pass then changed nothing).
bool run_pass(RuntimeMods& s, const Pass& pass, uint32_t lba, uint8_t* data, int size)
{
    const ModResolution& plan = s.active_plan;
    const uint64_t pos = uint64_t(lba) * uint64_t(size);
    const uint64_t end = pos + uint64_t(size);

    const auto writes = pass.writes->find(lba);
    if (writes != pass.writes->end()) {
        for (uint64_t i : writes->second) {
            const ModResolution::Write& w = plan.writes[i];
            if (w.target != pass.target || !inside(w, pos, end))
                continue;
            if (std::memcmp(data + (w.position - pos), w.expected.data(), w.expected.size()) != 0) {
                std::fprintf(stderr,
                             "corvane: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc "
                             "overlay disabled)\n",
                             plan.fingerprint.c_str(), lba, size_t(w.position - pos));
                s.disc_rejected = true;
                return false;
            }
        }
        for (uint64_t i : writes->second) {
            const ModResolution::Write& w = plan.writes[i];
            if (w.target != pass.target || !inside(w, pos, end))
                continue;
            uint8_t* at = data + (w.position - pos);
            if (w.fields.empty())
                std::memcpy(at, w.replace.data(), w.replace.size());
            for (const ModResolution::Write::Field& f : w.fields)
                std::memcpy(at + f.offset, f.replace.data(), f.replace.size());
        }
    }

    const auto overlays = pass.overlays->find(lba);
    if (overlays != pass.overlays->end()) {
        for (uint64_t i : overlays->second) {
            const ModResolution::Overlay& o = plan.overlays[i];
            const uint64_t lo = std::max(o.offset, pos);
            const uint64_t hi = std::min(o.offset + o.payload.size(), end);
            if (lo < hi)
                std::memcpy(data + (lo - pos), o.payload.data() + (lo - o.offset), size_t(hi - lo));
        }
    }
    return true;
}

}  // namespace

}  // namespace CorvaneV4

using namespace CorvaneV4;

extern "C" void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* data, int size)
{
    RuntimeMods& s = state();
    if (!s.initialized || !s.disc_patches_enabled || s.disc_rejected || data == nullptr || size <= 0)
        return;
    const Pass raw_pass{ModPatchTarget::disc_raw, &s.raw_writes_by_sector, &s.raw_overlays_by_sector};
    const Pass user_pass{ModPatchTarget::disc_user, &s.user_writes_by_sector, &s.user_overlays_by_sector};
    if (raw == 0) {
        run_pass(s, user_pass, lba, data, size);
        return;
    }
    const bool form1 = size > kForm1UserDataEnd && data[kModeByte] == kMode2 && (data[kSubmodeByte] & kSubmodeForm2) == 0;
    if (!run_pass(s, raw_pass, lba, data, size) || !form1)
        return;
    run_pass(s, user_pass, lba, data + kModUserDataOffset, int(kModUserSectorSize));
}
