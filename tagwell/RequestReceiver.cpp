/*
 * Reads one framed request from a UNIX stream socket together with the file descriptor passed
 * alongside it. parseRequestHeader receives the fixed header, then the extension whose length the
 * header gives, and one list gathers descriptors across both receives. Ownership follows that
 * list: fail closes whatever it holds, and success hands its single entry to the returned
 * WorkerRequest. Since each read asks for an exact byte count, the next request's bytes stay in
 * the socket.
 */
#include "tagwell/RequestReceiver.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

#include "tagwell/WorkerProtocol.h"

namespace ovelmere::tagwell {
namespace {

constexpr size_t kControlBufferSize = 256;

struct Received {
    std::vector<uint8_t> bytes{};
    bool ok = false;
    bool cleanEnd = false;  // end of input before any byte of this receive, without an error
};

void collectDescriptors(const msghdr& message, std::vector<int>& descriptors)
{
    const auto* control = static_cast<const uint8_t*>(message.msg_control);
    const size_t total = message.msg_controllen;
    size_t offset = 0;
    while (total - offset >= sizeof(cmsghdr)) {
        cmsghdr header;
        std::memcpy(&header, control + offset, sizeof header);
        // A length below the header size would make the data size underflow, and one beyond the
        // remaining bytes would read outside the buffer.
        if (header.cmsg_len < sizeof(cmsghdr) || header.cmsg_len > total - offset)
            break;
        if (header.cmsg_level == SOL_SOCKET && header.cmsg_type == SCM_RIGHTS) {
            const size_t dataSize = header.cmsg_len - CMSG_LEN(0);
            for (size_t slot = 0; slot + sizeof(int) <= dataSize; slot += sizeof(int)) {
                int descriptor = -1;
                std::memcpy(&descriptor, control + offset + CMSG_LEN(0) + slot, sizeof descriptor);
                descriptors.push_back(descriptor);
            }
        }
        offset += CMSG_ALIGN(header.cmsg_len);
    }
}

// Receives exactly `count` bytes, appending every descriptor that arrives on the way.
Received readRequest(int socket, size_t count, std::vector<int>& descriptors)
{
    Received result;
    result.bytes.assign(count, 0);
    size_t done = 0;
    alignas(cmsghdr) uint8_t control[kControlBufferSize];
    while (done < count) {
        iovec part{.iov_base = result.bytes.data() + done, .iov_len = count - done};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return result;
        }
        if (got == 0) {
            result.cleanEnd = done == 0;
            return result;
        }
        // Runs before the truncation check so that descriptors which did arrive are already listed
        // and the caller's fail can close them; the other order would leak them.
        collectDescriptors(message, descriptors);
        if (message.msg_flags & MSG_CTRUNC)
            return result;
        done += static_cast<size_t>(got);
    }
    result.ok = true;
    return result;
}

bool isValidUtf8(const std::vector<uint8_t>& bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t lead = bytes[i];
        int extra = 0;
        uint32_t codePoint = 0;
        if (lead < 0x80) {
            i += 1;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the last continuation byte. The two bytes E2 82 alone give 0 +
        // 2 >= 2 and are rejected before the loop reads past the end.
        if (i + extra >= bytes.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
        }
        // Indexed by the number of continuation bytes, this rejects overlong forms: C0 80 decodes
        // to 0, below 0x80. E2 82 AC decodes to 0x20AC, which is at least 0x800, and passes.
        static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < kSmallest[extra] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

ParsedRequest fail(std::vector<int>& descriptors)
{
    for (int descriptor : descriptors)
        ::close(descriptor);
    descriptors.clear();
    return FramingFailure{};
}

}  // namespace

ParsedRequest parseRequestHeader(int socket)
{
    std::vector<int> descriptors;
    Received header = readRequest(socket, kRequestHeaderSize, descriptors);
    if (!header.ok) {
        // Input that ends on a request boundary is a normal finish; ending inside a header, or a
        // receive error, is a framing failure.
        if (header.cleanEnd && descriptors.empty())
            return EndOfInput{};
        return fail(descriptors);
    }
    if (std::memcmp(header.bytes.data(), kRequestMagic.data(), kRequestMagic.size()) != 0)
        return fail(descriptors);
    WorkerRequest request;
    // The header is 6 bytes of magic, 8 of id and 2 of extension length, 16 in all.
    request.id = readLittleEndian(header.bytes.data() + 6, 8);
    const size_t length = readLittleEndian(header.bytes.data() + 14, 2);
    if (length > kLargestExtension)
        return fail(descriptors);
    if (length > 0) {
        Received extension = readRequest(socket, length, descriptors);
        if (!extension.ok || !isValidUtf8(extension.bytes))
            return fail(descriptors);
        request.extension = std::string(extension.bytes.begin(), extension.bytes.end());
    }
    // Checked after both receives because the descriptor may arrive with either. With none or
    // several the request fails, and fail closes those received.
    if (descriptors.size() != 1)
        return fail(descriptors);
    request.descriptor = descriptors.front();
    return request;
}

}  // namespace ovelmere::tagwell
