#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The bytes exchanged between the application and the metadata worker over one UNIX
// stream socket. All integers are little-endian.
namespace ovelmere::tagwell {

inline constexpr std::string_view kReadyMarker{"QXMD1\n", 6};
inline constexpr std::string_view kRequestMagic{"QXRQ2\n", 6};
inline constexpr std::string_view kReplyMagic{"QXRP2\n", 6};

inline constexpr size_t kRequestHeaderSize = 16;
inline constexpr size_t kReplyHeaderSize = 26;
inline constexpr size_t kLargestPayload = 1 << 20;
inline constexpr size_t kLargestExtension = 1024;

// The worker's error codes; a reply carries 64 + code as its status, and the codes that
// end the worker use 64 + code as the exit status.
enum class WorkerError : uint32_t {
    invalidArguments = 0,
    unreadableDescriptor = 1,
    noImageSource = 2,
    noProperties = 3,
    encodingFailed = 4,
    writeFailed = 5,
    rawTypeNotConfirmed = 6,
    policyFailed = 7,
};

inline constexpr uint32_t replyStatus(WorkerError error) { return 64 + static_cast<uint32_t>(error); }

// The one fixed text of a code; a code above 7 has the text of code 7.
std::string_view workerErrorMessage(uint32_t code);

// A whole reply in one buffer: magic, request id, status, footprint, payload length, payload.
std::vector<uint8_t> encodeReply(uint64_t id, uint32_t status, uint32_t footprintMegabytes,
                                 std::span<const uint8_t> payload);

// The process's memory footprint in whole MiB (private dirty memory and swap), all
// bits set at 2^52 bytes or more, 0 when it cannot be measured.
uint32_t memoryFootprintMegabytes();

void appendLittleEndian(std::vector<uint8_t>& out, uint64_t value, int bytes);
uint64_t readLittleEndian(const uint8_t* bytes, int count);

}  // namespace ovelmere::tagwell
