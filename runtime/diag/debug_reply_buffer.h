// The outcome of the running debug command that the transport acts on: the reply text the command's
// pieces are appended to (debug_server_send_line and debug_server_send_fmt), and its request to end
// the process. The commands write it and the transport reads it, so it sits below both.
#pragma once

#include <cstddef>

// Reserves the reply's first buffer, once; false when it cannot be had.
bool dbg_reply_buffer_reserve();
// A command runs between begin and end; end returns the reply's size. Pieces sent outside a
// command go nowhere.
void dbg_command_begin();
size_t dbg_command_end();
bool dbg_command_running();
// The reply of the last command.
const char* dbg_reply_buffer(size_t* len);

// The quit command ends the process once its reply has been sent.
void dbg_request_quit();
bool dbg_quit_requested();
void dbg_quit_clear();
