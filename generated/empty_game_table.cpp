// The game dispatch table of a build without generated game code: only the terminating rows, so no
// game PC runs natively.
#include "runtime/core/dispatch_tables.h"

const PsxGameDispatchEntry k_psx_game_dispatch[] = {{0, 0, 0, 0, nullptr}};
const PsxGameCodeRange k_psx_game_code_ranges[] = {{0, 0}};
