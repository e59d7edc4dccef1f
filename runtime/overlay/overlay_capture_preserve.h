// The preserve writer "overlay-preserve-write" and the low priority the capture's writer threads run at.
#pragma once

struct OverlayCaptureSnapshot;

bool preserve_writer_start();
// True when the queue took the snapshot over; false leaves it with the caller.
bool preserve_snapshot_enqueue_owned(OverlayCaptureSnapshot* snapshot);
// Sets the stop flag, wakes the writer and joins it once it has emptied the queue.
void preserve_writer_stop();

// The writer threads run at a low priority under a short name.
void capture_thread_lower_priority(const char* name);
