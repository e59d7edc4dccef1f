// Endpoint texts of the netplay pages: a host, a colon and a port.
#pragma once

#include <cstddef>

// The port after the last ":" when it reads as 1..65535; 7777 otherwise (also for null or empty).
int launcher_endpoint_port(const char* text);
// Keeps the host (at most 63 characters; "0.0.0.0" when empty) and sets the port. 0 when the
// result fits the buffer, -1 when it was cut, the buffer is null or 3 bytes or less, or the port
// is outside 1..65535.
int launcher_endpoint_set_port(char* buffer, size_t size, int port);
