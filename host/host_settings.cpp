#include "host/host_settings.h"

// Made on first use: the shell's settings reset runs during static construction, before main.
HostSettings& host_settings_edit()
{
    static HostSettings settings;
    return settings;
}

const HostSettings& host_settings() { return host_settings_edit(); }
