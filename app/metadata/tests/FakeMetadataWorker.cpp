// A stand-in metadata worker for tests. It speaks the worker protocol on descriptor 0
// and behaves by the request's extension:
//   hang, hangready, die, dieready, junk, wrongid, exit3, exit0, notplist, oversized,
//   s66, chatty, flaky66 (66 unless it is this process's first request), flakyhang,
//   slow (answers after 150 ms), touch (appends a byte to the file, then answers);
//   anything else answers a small property list.
// OVELMERE_FAKE_FOOTPRINT sets the footprint it reports (MiB); OVELMERE_FAKE_IGNORE_TERM
// makes it ignore SIGTERM; OVELMERE_FAKE_LOG_DIR gets one file per process started.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/imageio/PropertyList.h"

namespace {

// Fills exactly `count` bytes, looping because one receive may give fewer, and appends the
// descriptors that come along. False means that the peer closed or the receive failed; what was
// gathered before stays in `descriptors`.
bool receiveAll(uint8_t* buffer, size_t count, std::vector<int>& descriptors)
{
    size_t done = 0;
    while (done < count) {
        iovec part{.iov_base = buffer + done, .iov_len = count - done};
        alignas(cmsghdr) uint8_t control[256];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(0, &message, 0);
        if (got <= 0)
            return false;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_type == SCM_RIGHTS) {
                int descriptor = -1;
                // The data area need not be aligned for an int, so the value is copied out. One
                // descriptor is taken from each control message.
                std::memcpy(&descriptor, CMSG_DATA(header), sizeof descriptor);
                descriptors.push_back(descriptor);
            }
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

// Descriptor 0 is the socket in both directions, so answers are written to it too. A failed write
// ends the process at once with status 69.
void put(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(0, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            std::_Exit(69);
        done += static_cast<size_t>(wrote);
    }
}

std::string littleEndian(uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

// `announced` lets the header claim a length other than the payload's; at its default the real
// size is used. A reply with status 66 and no payload is 26 bytes long.
std::string reply(uint64_t id, uint32_t status, const std::string& payload, uint64_t announced = UINT64_MAX)
{
    static const uint32_t footprint = [] {
        const char* text = std::getenv("OVELMERE_FAKE_FOOTPRINT");
        return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 10u;
    }();
    return "QXRP2\n" + littleEndian(id, 8) + littleEndian(status, 4) + littleEndian(footprint, 4) +
           littleEndian(announced == UINT64_MAX ? payload.size() : announced, 4) + payload;
}

// A binary property list of {"PixelWidth": 7}.
const std::string kPlist = [] {
    using namespace ovelmere::platform;
    const auto bytes = encodeBinaryPropertyList(PropertyDictionary{{"PixelWidth", PropertyValue(7)}});
    return std::string(bytes->begin(), bytes->end());
}();

void hang()
{
    while (true)
        ::pause();
}

}  // namespace

int main()
{
    // Otherwise a write to a closed socket would end the process by signal before put() could see
    // the error.
    std::signal(SIGPIPE, SIG_IGN);
    if (std::getenv("OVELMERE_FAKE_IGNORE_TERM"))
        std::signal(SIGTERM, SIG_IGN);
    if (const char* dir = std::getenv("OVELMERE_FAKE_LOG_DIR")) {
        const std::string path = std::string(dir) + "/" + std::to_string(::getpid());
        if (FILE* file = std::fopen(path.c_str(), "w"))
            std::fclose(file);
    }
    int served = 0;
    while (true) {
        uint8_t header[16];
        std::vector<int> descriptors;
        // The peer closing the socket between requests is the normal end, hence status 0.
        if (!receiveAll(header, sizeof header, descriptors))
            return 0;
        uint64_t id = 0;
        for (int i = 7; i >= 0; --i)
            id = (id << 8) | header[6 + i];
        const size_t length = header[14] | (header[15] << 8);
        std::string extension(length, '\0');
        if (length > 0 && !receiveAll(reinterpret_cast<uint8_t*>(extension.data()), length, descriptors))
            return 64;
        if (extension == "touch" && !descriptors.empty()) {
            char path[4096] = {};
            // A descriptor carries no name, so the path is read from the kernel's link for it and
            // the file is opened anew for appending, as the received descriptor may be read-only.
            // The zeroed buffer ends the path, since readlink adds no terminator.
            const std::string link = "/proc/self/fd/" + std::to_string(descriptors.front());
            if (::readlink(link.c_str(), path, sizeof path - 1) > 0) {
                if (FILE* file = std::fopen(path, "a")) {
                    std::fputc('!', file);
                    std::fclose(file);
                }
            }
        }
        // Closed before any behaviour is acted out, so a process that serves many photos does not
        // pile up open files.
        for (int descriptor : descriptors)
            ::close(descriptor);
        // Counted before the cases below: the first request sees 1, so `served > 1` means this
        // process has already taken another photo.
        ++served;
        const std::string ready = "QXMD1\n";
        if (extension == "hang")
            hang();
        if (extension == "hangready" || (extension == "flakyhang" && served > 1)) {
            put(ready);
            hang();
        }
        if (extension == "die")
            ::kill(::getpid(), SIGKILL);
        if (extension == "dieready") {
            put(ready);
            ::kill(::getpid(), SIGKILL);
        }
        if (extension == "exit3")
            return 3;
        if (extension == "exit0")
            return 0;
        // The first six bytes match neither the marker nor the reply magic, so the reading side
        // can refuse them without more. The process then stays alive and has to be ended from
        // outside.
        if (extension == "junk") {
            put("garbage, not a reply at all");
            hang();
        }
        if (extension == "wrongid") {
            put(ready + reply(id + 1, 0, kPlist));
            continue;
        }
        if (extension == "notplist") {
            put(ready + reply(id, 0, "hello"));
            continue;
        }
        // Announces one byte more than the 1048576 the exchange accepts and sends none of them, so
        // the refusal must come from the header.
        if (extension == "oversized") {
            put(ready + reply(id, 0, "", 1048577));
            hang();
        }
        if (extension == "s66" || (extension == "flaky66" && served > 1)) {
            put(ready + reply(id, 66, ""));
            continue;
        }
        if (extension == "slow")
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // The slow, touch, chatty and first-time flaky requests end up here too. The extra byte of
        // chatty follows a complete answer, so it is left over in the socket.
        put(ready + reply(id, 0, kPlist));
        if (extension == "chatty")
            put("!");
    }
}
