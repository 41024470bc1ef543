#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ovelmere::tagwell {

// Start-up and the request loop on descriptor 0; returns the exit status
// (0 input ended, 64 malformed request, 69 reply not written).
int serveRequests();

// Program entry: serves requests and exits with their status.
int workerMain();

// Writes all of `bytes` to `descriptor`; false on an error other than an interrupted
// call, or on a write that reports zero bytes.
bool writeFully(std::span<const uint8_t> bytes, int descriptor);

// Logs the text of an error code (category "MetadataReader"): at error when the worker ends
// with it, at info for a file it could not read. Never fails.
void workerErrorText(uint32_t code);

}  // namespace ovelmere::tagwell
