#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <sys/resource.h>

namespace ovelmere::tagwell {

// Start-up and the request loop on descriptor 0; returns the exit status
// (0 input ended, 64 malformed request, 69 reply not written).
int serveRequests();

// Program entry: serves requests and exits with their status.
int workerMain();

// The processor time one request may use. A crafted or truncated RAW can keep a decoding
// library busy for minutes; at the limit the kernel ends the worker with SIGXCPU, and the
// application counts the file as unreadable.
inline constexpr rlim_t kRequestCpuSeconds = 20;
// Lowers the allowance (whole seconds, never above kRequestCpuSeconds), for tests.
inline constexpr const char* kRequestCpuSecondsVariable = "OVELMERE_TAGWELL_REQUEST_CPU_SECONDS";
// The allowance in force: kRequestCpuSeconds, or the lower value the environment gives.
rlim_t requestProcessorSeconds();

// Before a request: lowers the soft CPU limit to the time used so far plus one request's
// allowance. After it: lifts the soft limit to the hard one, which is never lowered so
// that it can be lifted again.
void limitRequestProcessorTime();
void liftProcessorTimeLimit();

// Writes all of `bytes` to `descriptor`; false on an error other than an interrupted
// call, or on a write that reports zero bytes.
bool writeFully(std::span<const uint8_t> bytes, int descriptor);

// Logs the text of an error code (category "MetadataReader"): at error when the worker ends
// with it, at notice for a file it could not read; both are written at the default level.
// Never fails.
void workerErrorText(uint32_t code);

}  // namespace ovelmere::tagwell
