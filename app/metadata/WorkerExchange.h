#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/metadata/Reader.h"
#include "platform/imageio/PropertyDictionary.h"

namespace ovelmere {

// A worker answered, or exited and its exit was collected.
struct PhotoEnding {
    bool beganDecode = false;           // the bytes began with the ready marker
    std::optional<int> signal{};        // the signal that ended the worker
    int exitCode = 0;                   // the reply's status, or the worker's exit status
    std::optional<platform::PropertyDictionary> properties{};  // decoded payload of a status-0 reply
    int64_t footprintMegabytes = 0;     // 0 when the worker exited
    bool readerExited = false;          // the exit, not a reply, ended the exchange
};

// The exchange broke off before the worker's state was settled.
struct CutShort {
    std::string message{};
    bool infrastructure = false;  // the channel or the worker's start failed, not the photo
    std::optional<std::string> launchStep{};
    std::optional<int> code{};
};

// The worker stopped talking and waiting for its exit failed.
struct ExitUnverified {};

using Exchange = std::variant<PhotoEnding, CutShort, ExitUnverified>;

// A short text of how an exchange ended, for log lines.
std::string exchangeSummary(const Exchange& exchange);
// The status of a reply that is a verdict about the photo (65, 66, 67, 68 or 70).
std::optional<int> exchangeVerdictCode(const Exchange& exchange);

// The request bytes; the extension is cut to its first 65535 UTF-8 bytes.
std::vector<uint8_t> makeRequest(uint64_t id, std::string_view fileExtension);

// Sends the request and the descriptor in one message: 0 when all was sent, -1 when
// fewer bytes went, else the error number.
int sendRequest(std::span<const uint8_t> request, int socket, int descriptor);

struct ReplyNeedsMore {
    size_t bytes = 0;  // at least this many more
};
struct ReplyComplete {
    uint32_t status = 0;
    uint32_t footprintMegabytes = 0;
    std::vector<uint8_t> payload{};
    bool readySeen = false;
};
struct ReplyInvalid {};
struct ReplyOversized {};
using ParsedReply = std::variant<ReplyNeedsMore, ReplyComplete, ReplyInvalid, ReplyOversized>;

// Reads a reply (after an optional ready marker) from the bytes received so far.
ParsedReply parseReply(std::span<const uint8_t> received, uint64_t expectedId);

// Sends one request to `reader` and waits up to `timeLimit` seconds for its settlement.
// Counts the photo in the reader's photosServed. Never closes the socket or signals
// the worker.
Exchange awaitReply(Reader& reader, int descriptor, std::string_view fileExtension, double timeLimit);

}  // namespace ovelmere
