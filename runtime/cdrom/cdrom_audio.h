// The drive's audio side as the rest of the machine asks it.
#pragma once

// Whether an XA stream plays.
int cdrom_xa_stream_active();
