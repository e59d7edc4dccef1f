// The logging convention: printf-style lines to the C streams, progress to standard output,
// warnings and errors to standard error, each prefixed "corvane: " or by its module ("cdrom: ").
#pragma once

namespace platform {

inline constexpr const char* kLogPrefix = "corvane: ";

// One line (the newline is added) to standard output.
void log_progress(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// One line to standard error.
void log_warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same with a module's own prefix, e.g. "cdrom: ".
void log_progress_as(const char* prefix, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void log_warning_as(const char* prefix, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace platform
