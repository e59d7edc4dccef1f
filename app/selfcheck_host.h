// The running console as the determinism self-check meets it beyond the netplay machine record.
#pragma once

struct PsxSelfcheckHost;

const PsxSelfcheckHost* selfcheck_runtime_host();
