// Frame records of the self-check: the state digests of a finished frame, the comparison of two
// records part by part, and the register difference lines.
#include <cstdio>
#include <cstring>

#include "netplay/selfcheck/psx_selfcheck_state.h"
#include "netplay/state/psx_netplay_digest.h"

namespace {

constexpr int kGprDiffShown = 12;

struct Part {
    const char* name;
    uint32_t ScFrameRecord::*field;
};

// The compared parts in log order; the core digest and the fifth serial-port part are left out.
constexpr Part kParts[] = {
    {"cpu", &ScFrameRecord::cpu}, {"clk", &ScFrameRecord::clk},   {"tim", &ScFrameRecord::tim},
    {"ram", &ScFrameRecord::ram}, {"dirty", &ScFrameRecord::dirty}, {"av", &ScFrameRecord::av},
    {"aux", &ScFrameRecord::aux}, {"cd", &ScFrameRecord::cd},     {"spad", &ScFrameRecord::spad},
    {"dma", &ScFrameRecord::dma},
};
constexpr const char* kSioNames[] = {"sioR", "sioP", "sioM", "sioT"};

void append_name(char* names, size_t size, bool* any, const char* name)
{
    // The length is measured again on each call, so names must already be terminated. snprintf
    // cuts a name that does not fit and still terminates, so a small buffer yields a shortened
    // list while *any stays correct.
    const size_t used = std::strlen(names);
    if (used < size)
        std::snprintf(names + used, size - used, "%s%s", *any ? "," : "", name);
    *any = true;
}

}  // namespace

void sc_capture(const CPUState* cpu, ScFrameRecord* out)
{
    // The pads come from the staged set, not from the machine, so staged must still hold this
    // frame's pads when the capture runs.
    std::memcpy(out->pads, g_sc.staged, sizeof out->pads);
    uint32_t core[kNetCoreParts];
    netplay_core_digest_parts_without_pc(cpu, core);
    out->cpu = core[0];
    out->clk = core[1];
    out->tim = core[2];
    out->ram = core[3];
    out->dirty = core[4];
    out->core = core[5];
    out->av = netplay_av_digest();
    out->aux = netplay_aux_digest();
    out->cd = netplay_cdrom_digest();
    out->spad = netplay_spad_digest();
    out->dma = netplay_dma_digest();
    netplay_sio_digest_parts(out->sio);
}

bool sc_parts_differ(const ScFrameRecord& a, const ScFrameRecord& b, char* names, size_t size)
{
    // Terminated before the first append_name, which finds its position with strlen; size must
    // therefore be at least 1.
    names[0] = '\0';
    bool any = false;
    for (const Part& p : kParts)
        if (a.*p.field != b.*p.field)
            append_name(names, size, &any, p.name);
    for (size_t i = 0; i < sizeof kSioNames / sizeof kSioNames[0]; ++i)
        if (a.sio[i] != b.sio[i])
            append_name(names, size, &any, kSioNames[i]);
    return any;
}

void sc_log_gpr_diff(const char* tag, const uint32_t* before, const uint32_t* after)
{
    // An entry takes at most 22 characters, as ",r31=" is 5, two hex words 16 and the slash 1.
    // Twelve need 264 bytes, so the 296 here never truncate and used stays the true length.
    char list[kGprDiffShown * 24 + 8] = "";
    int n = 0;
    size_t used = 0;
    for (int r = 0; r < kScGprs; ++r) {
        if (before[r] == after[r])
            continue;
        if (n < kGprDiffShown && used < sizeof list)
            used += size_t(std::snprintf(list + used, sizeof list - used, "%sr%d=%08x/%08x", n ? "," : "", r,
                                         before[r], after[r]));
        // Counts differences beyond the twelve listed too, so the line gives the real total and n
        // > kGprDiffShown adds the dots.
        ++n;
    }
    sc_log("corvane: selfcheck %s gpr_diff n=%d %s%s\n", tag, n, n ? list : "(none)", n > kGprDiffShown ? " ..." : "");
}
