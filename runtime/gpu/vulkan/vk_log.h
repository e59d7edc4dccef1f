// The Vulkan renderer's log line.
#pragma once

// Prints "corvane: vulkan: <text>" on standard output.
void vk_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
