// The pure rules of compile runs: the result-line grammar, the back-off schedule and the status
// text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/overlay/overlay_autocompile_internal.h"

// The wait after a failure given the consecutive failures before it, which *consecutive is
// advanced to.
uint64_t autocompile_backoff_delay_ms(uint32_t* consecutive);
// 1 when line is a result line, with its three counts stored.
int autocompile_parse_result_line(const char* line, unsigned* ok, unsigned* failed, unsigned* skipped);

// What the status text shows of the compile runs.
struct AutocompileStatusView {
    std::string degraded;
    bool configured = false;
    int state = 0;
    uint32_t runs = 0, fails = 0, rescans = 0;
    int last_exit = -1;
    uint32_t consecutive_fails = 0;
    uint64_t retry_ms = 0;
    uint32_t shard_ok = 0, shard_fail = 0, shard_skipped = 0, shard_fail_total = 0;
    bool shard_result_seen = false;
    uint32_t publish_ready = 0, publish_ready_highwater = 0, publish_preparing = 0;
    AutocompilePrepareStats prep;
    std::string tail;
};

int autocompile_format_status(const AutocompileStatusView& v, char* buf, size_t size);
