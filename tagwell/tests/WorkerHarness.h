#pragma once

// Starts the worker program the way the application does and talks its protocol with
// raw bytes, so that tests can send malformed requests too.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/log/Logger.h"
#include "tagwell/WorkerProtocol.h"

extern char** environ;

namespace ovelmere::tagwell::testing {

struct WorkerAnswer {
    bool ready = false;
    bool complete = false;  // a whole reply arrived
    bool closed = false;    // the worker closed its end first
    uint64_t id = 0;
    uint32_t status = 0;
    uint32_t footprint = 0;
    std::vector<uint8_t> payload{};
    std::vector<uint8_t> raw{};
};

class SpawnedWorker {
public:
    // With `holdWorkerEnd`, the test keeps a descriptor of the worker's end of the socket until
    // `fillWorkerOutput` uses it.
    explicit SpawnedWorker(bool holdWorkerEnd = false)
    {
        int pair[2];
        int diagnostics[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || ::pipe2(diagnostics, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make the worker's channels");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
        posix_spawn_file_actions_adddup2(&actions, diagnostics[1], 2);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        char* argv[] = {const_cast<char*>(OVELMERE_TAGWELL_PATH), nullptr};
        std::vector<std::string> environment = workerEnvironment();
        std::vector<char*> entries;
        for (std::string& entry : environment)
            entries.push_back(entry.data());
        entries.push_back(nullptr);
        const int failed = ::posix_spawn(&m_pid, OVELMERE_TAGWELL_PATH, &actions, nullptr, argv, entries.data());
        posix_spawn_file_actions_destroy(&actions);
        if (holdWorkerEnd)
            m_workerEnd = pair[1];
        else
            ::close(pair[1]);
        ::close(diagnostics[1]);
        m_socket = pair[0];
        m_diagnostics = diagnostics[0];
        if (failed != 0)
            throw std::runtime_error("cannot start the worker");
    }
    ~SpawnedWorker()
    {
        if (m_workerEnd >= 0)
            ::close(m_workerEnd);
        closeSocket();
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_diagnostics);
    }

    int socket() const { return m_socket; }
    pid_t pid() const { return m_pid; }
    void closeSocket()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
    }

    // Sends bytes with the given descriptors attached in one message.
    void send(std::string_view bytes, const std::vector<int>& descriptors = {}) const
    {
        iovec part{.iov_base = const_cast<char*>(bytes.data()), .iov_len = bytes.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        std::vector<uint8_t> control(CMSG_SPACE(sizeof(int) * descriptors.size()));
        if (!descriptors.empty()) {
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
            std::memcpy(CMSG_DATA(header), descriptors.data(), sizeof(int) * descriptors.size());
        }
        if (::sendmsg(m_socket, &message, MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot send to the worker");
    }

    // Fills the worker's outgoing buffer through the held end, so that the worker's next write
    // blocks until the test reads the filler back with `drain`. Answers the filler's length.
    size_t fillWorkerOutput()
    {
        const std::vector<char> filler(65536, 'f');
        size_t sent = 0;
        while (true) {
            const ssize_t wrote = ::send(m_workerEnd, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                break;
            sent += static_cast<size_t>(wrote);
        }
        ::close(m_workerEnd);
        m_workerEnd = -1;
        return sent;
    }

    // Reads and drops `count` bytes.
    void drain(size_t count) const
    {
        std::vector<char> buffer(65536);
        while (count > 0) {
            const ssize_t got = ::recv(m_socket, buffer.data(), std::min(count, buffer.size()), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                throw std::runtime_error("the worker's output ended early");
            count -= static_cast<size_t>(got);
        }
    }

    // Waits until the worker's main thread is blocked writing `count` bytes to its socket.
    // Nothing when the kernel does not show a process's system call; false after 10 s.
    std::optional<bool> waitWritingToSocket(size_t count) const
    {
        const std::string path = "/proc/" + std::to_string(m_pid) + "/syscall";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::FILE* file = std::fopen(path.c_str(), "r");
            if (!file)
                return std::nullopt;
            long number = -1;
            unsigned long descriptor = 0, buffer = 0, length = 0;
            const int read = std::fscanf(file, "%ld %lx %lx %lx", &number, &descriptor, &buffer, &length);
            std::fclose(file);
            if (read == EOF)
                return std::nullopt;
            if (read == 4 && number == SYS_write && descriptor == 0 && length == count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static std::string request(uint64_t id, std::string_view extension, std::optional<size_t> claimedLength = {})
    {
        std::vector<uint8_t> bytes(kRequestMagic.begin(), kRequestMagic.end());
        appendLittleEndian(bytes, id, 8);
        appendLittleEndian(bytes, claimedLength.value_or(extension.size()), 2);
        std::string text(bytes.begin(), bytes.end());
        return text + std::string(extension);
    }

    void sendRequest(uint64_t id, std::string_view extension, int descriptor) const
    {
        send(request(id, extension), {descriptor});
    }

    // Reads until a whole reply arrived, the worker closed its end, or 10 s passed.
    WorkerAnswer readAnswer() const
    {
        WorkerAnswer answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            size_t offset = 0;
            if (answer.raw.size() >= 6 && std::memcmp(answer.raw.data(), kReadyMarker.data(), 6) == 0)
                offset = 6;
            answer.ready = offset == 6;
            if (answer.raw.size() >= offset + kReplyHeaderSize) {
                const uint8_t* header = answer.raw.data() + offset;
                const size_t length = readLittleEndian(header + 22, 4);
                if (answer.raw.size() >= offset + kReplyHeaderSize + length) {
                    answer.complete = std::memcmp(header, kReplyMagic.data(), 6) == 0;
                    answer.id = readLittleEndian(header + 6, 8);
                    answer.status = static_cast<uint32_t>(readLittleEndian(header + 14, 4));
                    answer.footprint = static_cast<uint32_t>(readLittleEndian(header + 18, 4));
                    answer.payload.assign(header + kReplyHeaderSize, header + kReplyHeaderSize + length);
                    return answer;
                }
            }
            pollfd wait{.fd = m_socket, .events = POLLIN, .revents = 0};
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            uint8_t buffer[65536];
            const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0) {
                answer.closed = true;
                return answer;
            }
            if (got > 0)
                answer.raw.insert(answer.raw.end(), buffer, buffer + got);
        }
        return answer;
    }

    // The exit status (or 128 + signal), waiting up to `seconds`; nothing if still running.
    std::optional<int> waitForExit(double seconds = 10)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!m_status) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_status;
    }

    // Everything the worker wrote to its diagnostic output so far (after it exited: all).
    std::string diagnostics() const
    {
        std::string text;
        char buffer[4096];
        pollfd wait{.fd = m_diagnostics, .events = POLLIN, .revents = 0};
        while (::poll(&wait, 1, 0) > 0) {
            const ssize_t got = ::read(m_diagnostics, buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }

private:
    // The test's environment without a log level, so that the worker writes what a default
    // launch writes.
    static std::vector<std::string> workerEnvironment()
    {
        const std::string setting = std::string(platform::kLogLevelVariable) + "=";
        std::vector<std::string> entries;
        for (char** entry = environ; *entry; ++entry)
            if (std::string_view(*entry).rfind(setting, 0) != 0)
                entries.emplace_back(*entry);
        return entries;
    }

    pid_t m_pid = -1;
    int m_socket = -1;
    int m_workerEnd = -1;
    int m_diagnostics = -1;
    std::optional<int> m_status{};
};

}  // namespace ovelmere::tagwell::testing
