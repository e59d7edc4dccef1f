/*
 * Moves host netplay results into the launcher model. The pump runs the host first, then copies
 * its last error into np_status, then tries a pending launch, so both later steps see what this
 * frame's pump left. A launch that goes through ends in settings.netplay_launch and an exit code.
 * Each callback may be null and is tested before its call.
 */
#include "launcher/netplay/launcher_np_record.h"

#include <string>

#include "launcher/mods/keel_launcher_mods.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_media.h"
#include "launcher/mods/launcher_mods_rules.h"
#include "launcher/netplay/launcher_np_rules.h"

const KeelLauncherCNetplayCallbacks* np_record(const LauncherModel* m)
{
    return m != nullptr && m->netplay_ok ? m->netplay : nullptr;
}

void np_ingest_last_error(LauncherModel* m, const KeelLauncherCNetplayCallbacks* np)
{
    if (m == nullptr || np == nullptr || np->last_error == nullptr)
        return;
    const char* code = np->last_error(np->user);
    if (code == nullptr || code[0] == '\0')
        return;
    // The text is made before the clear, because the code string comes from the host and need not
    // outlive clear_last_error.
    np_lobby_error_text(code, m->np_status, sizeof m->np_status);
    if (np->clear_last_error != nullptr)
        np->clear_last_error(np->user);
}

void np_try_launch(LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr || np->fill_launch == nullptr)
        return;
    KeelLauncherCNetplayLaunch launch{};
    if (np->fill_launch(np->user, &launch) == 0 || launch.valid == 0)
        return;
    const KeelLauncherCModProvider* mods = m->mods;
    // Returning here skips clear_launch_pending, so a later pump can find the launch still pending
    // and try the commit again.
    if (mods != nullptr && mods->commit_netplay != nullptr &&
        mods->commit_netplay(mods->user_data, launcher_model_rom_path(m)) == 0) {
        mod_note_error(m);
        launcher_copy_text(m->np_status, sizeof m->np_status, (std::string("Cannot start: ") + m->mod_status).c_str());
        return;
    }
    m->settings.netplay_launch = launch;
    if (np->clear_launch_pending != nullptr)
        np->clear_launch_pending(np->user);
    m->exit_code = kExitPlay;
}

void np_record_pump(LauncherModel* m, const KeelLauncherCNetplayCallbacks* np)
{
    if (np->pump != nullptr)
        np->pump(np->user);
    np_ingest_last_error(m, np);
    if (np->launch_pending != nullptr && np->launch_pending(np->user) != 0)
        np_try_launch(m);
}
