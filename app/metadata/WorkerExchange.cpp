/*
 * Carries one photo through a worker process: it sends the request with the open descriptor over a
 * socket, then gathers bytes until they form an answer, the process exits or the time runs out.
 * awaitReply() drives this and hands everything received so far to parseReply(), whose count of
 * missing bytes caps the next read. A settled ending is kept apart from an exchange that broke
 * off. When time runs out or the answer is malformed, the ready marker decides the blame: without
 * it the worker's start is at fault, with it the photo.
 */
#include "app/metadata/WorkerExchange.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/metadata/MetadataReaderSettings.h"
#include "platform/imageio/PropertyList.h"

namespace ovelmere {
namespace {

// The ready marker and the reply magic are equally long, so six bytes are enough for parseReply()
// to tell which of the two came first.
constexpr std::string_view kReadyMarker{"QXMD1\n", 6};
constexpr std::string_view kRequestMagic{"QXRQ2\n", 6};
constexpr std::string_view kReplyMagic{"QXRP2\n", 6};
// Magic 6, id 8, then status, footprint and payload length at 4 bytes each: 26.
constexpr size_t kReplyHeaderSize = 26;
constexpr uint64_t kLargestPayload = 1 << 20;
constexpr size_t kLargestRequestExtension = 65535;
constexpr int kPollMilliseconds = 25;
constexpr size_t kReadBuffer = 32768;

// Goes from the last byte down, so the first byte ends up lowest: the bytes 2C 01 give 0x012C, or
// 300. More than 8 bytes would not fit the result.
uint64_t littleEndian(const uint8_t* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

bool beginsWithReady(const std::vector<uint8_t>& received)
{
    return received.size() >= kReadyMarker.size() &&
           std::memcmp(received.data(), kReadyMarker.data(), kReadyMarker.size()) == 0;
}

// A marker that arrived only in part counts as not ready, so the time-out is then charged to the
// worker's start.
CutShort timeLimitCut(const std::vector<uint8_t>& received)
{
    return CutShort{.message = "The metadata reader exceeded its time limit. This file remains available for retry.",
                    .infrastructure = !beginsWithReady(received),
                    .launchStep = "waiting for the worker to become ready",
                    .code = ETIMEDOUT};
}

// Splits the wait status by hand: the low seven bits hold the signal, the next byte up the exit
// code. 0x0300 gives exit code 3, and 9 gives signal 9. Low bits of 0x7F mark a stopped process,
// not one ended by a signal, so no signal is set for them.
PhotoEnding exitEnding(const OwnedChild& child, const std::vector<uint8_t>& received)
{
    const int status = child.status();
    const int signal = status & 0x7F;
    PhotoEnding ending{.beganDecode = beginsWithReady(received),
                       .exitCode = (status >> 8) & 0xFF,
                       .readerExited = true};
    if (signal != 0 && signal != 0x7F)
        ending.signal = signal;
    return ending;
}

}  // namespace

std::string exchangeSummary(const Exchange& exchange)
{
    if (const auto* cut = std::get_if<CutShort>(&exchange))
        return cut->message;
    if (std::holds_alternative<ExitUnverified>(exchange))
        return "its exit could not be verified";
    const auto& ending = std::get<PhotoEnding>(exchange);
    if (ending.signal)
        return "it ended with signal " + std::to_string(*ending.signal);
    if (ending.readerExited)
        return "it exited with code " + std::to_string(ending.exitCode);
    return "it answered " + std::to_string(ending.exitCode) + " in a way an ordinary answer never is";
}

std::optional<int> exchangeVerdictCode(const Exchange& exchange)
{
    // A worker that exits with 66 gives no verdict; only a reply carrying 66 does. An exit code
    // says how the process ended, not what it found in the photo.
    const auto* ending = std::get_if<PhotoEnding>(&exchange);
    if (!ending || ending->readerExited)
        return std::nullopt;
    switch (ending->exitCode) {
    case 65:
    case 66:
    case 67:
    case 68:
    case 70:
        return ending->exitCode;
    default:
        return std::nullopt;
    }
}

// Six bytes of magic, eight of id, two of length, then the extension, numbers low byte first. The
// cap is the largest value the two length bytes hold, so the length sent always matches the bytes
// that follow.
std::vector<uint8_t> makeRequest(uint64_t id, std::string_view fileExtension)
{
    const size_t length = std::min(fileExtension.size(), kLargestRequestExtension);
    std::vector<uint8_t> request(16 + length);
    std::memcpy(request.data(), kRequestMagic.data(), kRequestMagic.size());
    for (int i = 0; i < 8; ++i)
        request[6 + i] = static_cast<uint8_t>(id >> (8 * i));
    request[14] = static_cast<uint8_t>(length);
    request[15] = static_cast<uint8_t>(length >> 8);
    if (length > 0)
        std::memcpy(request.data() + 16, fileExtension.data(), length);
    return request;
}

// SCM_RIGHTS gives the peer its own descriptor for the same open file, so the caller still owns
// `descriptor` and must close it. The control buffer is aligned for cmsghdr because the header is
// written in place.
int sendRequest(std::span<const uint8_t> request, int socket, int descriptor)
{
    iovec part{.iov_base = const_cast<uint8_t*>(request.data()), .iov_len = request.size()};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_LEN(sizeof(int));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof descriptor);
    while (true) {
        // MSG_NOSIGNAL: a peer that has gone away gives EPIPE instead of a signal.
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            return errno;
        return static_cast<size_t>(sent) == request.size() ? 0 : -1;
    }
}

// Keeps no state between calls: each call starts again at the first byte, so the caller must pass
// everything received in this exchange. The number in ReplyNeedsMore is a lower bound, since the
// payload length is known only once the whole header is in.
ParsedReply parseReply(std::span<const uint8_t> received, uint64_t expectedId)
{
    if (received.size() < 6)
        return ReplyNeedsMore{6 - received.size()};
    size_t start = 0;
    bool readySeen = false;
    if (std::memcmp(received.data(), kReadyMarker.data(), kReadyMarker.size()) == 0) {
        start = kReadyMarker.size();
        readySeen = true;
    }
    const std::span<const uint8_t> reply = received.subspan(start);
    // Only the magic bytes already present are compared, so a wrong start is refused at once
    // instead of after 26 bytes. Right after a bare ready marker there are none, the comparison
    // passes, and 26 more are asked for.
    const size_t magicPresent = std::min(reply.size(), kReplyMagic.size());
    if (std::memcmp(reply.data(), kReplyMagic.data(), magicPresent) != 0)
        return ReplyInvalid{};
    if (reply.size() < kReplyHeaderSize)
        return ReplyNeedsMore{kReplyHeaderSize - reply.size()};
    if (littleEndian(reply.data() + 6, 8) != expectedId)
        return ReplyInvalid{};
    const uint64_t status = littleEndian(reply.data() + 14, 4);
    const uint64_t footprint = littleEndian(reply.data() + 18, 4);
    const uint64_t length = littleEndian(reply.data() + 22, 4);
    // Tested before any payload is awaited, so an announced length of 1048577 is refused from the
    // header alone and the caller never gathers that much.
    if (length > kLargestPayload)
        return ReplyOversized{};
    // A status must fit one byte, only status 0 may carry a payload, and status 0 counts only
    // after a ready marker in the same exchange.
    if (status > 255 || (status != 0 && length != 0) || (status == 0 && !readySeen))
        return ReplyInvalid{};
    if (reply.size() < kReplyHeaderSize + length)
        return ReplyNeedsMore{kReplyHeaderSize + length - reply.size()};
    return ReplyComplete{.status = static_cast<uint32_t>(status),
                         .footprintMegabytes = static_cast<uint32_t>(footprint),
                         .payload = std::vector<uint8_t>(reply.begin() + kReplyHeaderSize,
                                                         reply.begin() + kReplyHeaderSize + length),
                         .readySeen = readySeen};
}

Exchange awaitReply(Reader& reader, int descriptor, std::string_view fileExtension, double timeLimit)
{
    // Ids rise by one for each request to this reader, so a late answer to an earlier photo fails
    // the id check instead of being taken for this one.
    const uint64_t id = reader.nextSequence++;
    reader.photosServed += 1;
    const double start = uptimeSeconds();
    const std::vector<uint8_t> request = makeRequest(id, fileExtension);
    const int sent = sendRequest(request, reader.socket, descriptor);
    // EPIPE means the worker has closed its end. The exchange goes on regardless, because the loop
    // below can still read what the worker left behind and collect its exit status, which tells
    // more than a failed send.
    if (sent != 0 && sent != EPIPE)
        return CutShort{.message = "The metadata reader request could not be sent.",
                        .infrastructure = true,
                        .launchStep = "sending the request to the reader",
                        .code = sent > 0 ? std::optional<int>(sent) : std::nullopt};

    if (!(timeLimit >= 0.01))  // also a limit that is not a number
        timeLimit = 0.01;
    const double deadline = start + timeLimit;
    std::vector<uint8_t> received;
    // The first read takes just enough to recognise a marker or a reply. With a marker and a
    // 100-byte payload the reads are capped at 6, 26 and 100 bytes. Nothing past the reply is
    // taken, so a surplus byte stays in the socket.
    size_t wanted = kReadyMarker.size();
    bool closed = false;
    if (uptimeSeconds() >= deadline)
        return timeLimitCut(received);

    while (true) {
        // After the socket has closed only the exit status is missing. It is polled every 5 ms
        // instead of awaited, so that a worker which closed its socket but runs on still meets the
        // deadline below.
        if (closed) {
            reader.child.poll();
            if (reader.child.waitFailed())
                return ExitUnverified{};
            if (reader.child.reaped())
                return exitEnding(reader.child, received);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            pollfd wait{.fd = reader.socket, .events = POLLIN | POLLHUP, .revents = 0};
            const int ready = ::poll(&wait, 1, kPollMilliseconds);
            if (ready < 0 && errno != EINTR)
                return CutShort{.message = "The metadata reader output channel failed.",
                                .infrastructure = true,
                                .launchStep = "poll on the reply socket",
                                .code = errno};
            if (ready > 0 && (wait.revents & (POLLERR | POLLNVAL)))
                return CutShort{.message = "The metadata reader output channel closed unexpectedly.",
                                .infrastructure = true,
                                .launchStep = "the reply socket reported an error"};
            // A hang-up can be reported while bytes are still unread, so it leads to a read as
            // well; only a read of 0 or a reset connection counts as closed.
            if (ready > 0 && (wait.revents & (POLLIN | POLLHUP))) {
                uint8_t buffer[kReadBuffer];
                const ssize_t got = ::read(reader.socket, buffer, std::min(kReadBuffer, wanted));
                if (got == 0 || (got < 0 && errno == ECONNRESET)) {
                    closed = true;
                } else if (got < 0 && errno != EINTR && errno != EAGAIN) {
                    return CutShort{.message = "The metadata reader response could not be read.",
                                    .infrastructure = true,
                                    .launchStep = "reading the reply socket",
                                    .code = errno};
                } else if (got > 0) {
                    received.insert(received.end(), buffer, buffer + got);
                    ParsedReply parsed = parseReply(received, id);
                    if (const auto* more = std::get_if<ReplyNeedsMore>(&parsed)) {
                        wanted = more->bytes;
                    } else if (std::holds_alternative<ReplyOversized>(parsed)) {
                        return CutShort{.message = "The metadata reader returned an oversized response. This file "
                                                   "remains available for retry.",
                                        .infrastructure = false};
                    } else if (std::holds_alternative<ReplyInvalid>(parsed)) {
                        return CutShort{.message = "The metadata reader returned an invalid response. This file "
                                                   "remains available for retry.",
                                        .infrastructure = !beginsWithReady(received),
                                        .launchStep = "reading the reader's answer (it was malformed or out of step "
                                                      "before the reader was ready)"};
                    } else {
                        auto& complete = std::get<ReplyComplete>(parsed);
                        PhotoEnding ending{.beganDecode = complete.readySeen,
                                           .exitCode = static_cast<int>(complete.status),
                                           .footprintMegabytes = complete.footprintMegabytes,
                                           .readerExited = false};
                        if (complete.status == 0)
                            ending.properties = platform::decodeBinaryPropertyList(complete.payload);
                        return ending;
                    }
                }
            }
        }
        // Tested at the end of every round, so an answer completed in this round wins over the
        // deadline, while a worker that trickles bytes cannot extend its time.
        if (uptimeSeconds() >= deadline)
            return timeLimitCut(received);
    }
}

}  // namespace ovelmere
