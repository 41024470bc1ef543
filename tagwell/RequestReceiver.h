#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ovelmere::tagwell {

// One request as received: its id, its extension (absent when the length was 0) and the
// one descriptor that came with it, which the caller owns and must close.
struct WorkerRequest {
    uint64_t id = 0;
    std::optional<std::string> extension{};
    int descriptor = -1;
};

struct EndOfInput {};
struct FramingFailure {};

using ParsedRequest = std::variant<WorkerRequest, EndOfInput, FramingFailure>;

// Receives exactly one request from `socket`, never reading past it. Every descriptor
// received with a request that fails the framing is closed.
ParsedRequest parseRequestHeader(int socket);

}  // namespace ovelmere::tagwell
