// Gives the debug server its view of the host frame loop (see runtime/diag/debug_host_view.h).
#pragma once

void host_debug_view_install();
