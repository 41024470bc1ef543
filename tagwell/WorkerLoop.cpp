#include "tagwell/WorkerLoop.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/log/Logger.h"
#include "tagwell/RequestHandler.h"
#include "tagwell/RequestReceiver.h"
#include "tagwell/SourceFile.h"
#include "tagwell/WorkerProtocol.h"

namespace ovelmere::tagwell {
namespace {

constexpr int kSocket = 0;
constexpr size_t kParentWatchStack = 64 * 1024;

pid_t g_parent = 0;  // written before the watch thread starts, then only read

void* watchParentProcess(void*)
{
    while (true) {
        ::sleep(2);
        if (::getppid() != g_parent)
            ::_exit(0);  // the application is gone; nothing to clean up
    }
    return nullptr;
}

bool startParentWatch()
{
    g_parent = ::getppid();
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
        return false;
    ::pthread_attr_setstacksize(&attributes, kParentWatchStack);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = ::pthread_create(&thread, &attributes, watchParentProcess, nullptr) == 0;
    ::pthread_attr_destroy(&attributes);
    return started;
}

std::string lowerCased(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The descriptor checks: read-only, a regular file of at least one byte. The worker's
// duplicate is numbered 3 or higher so that it can never be taken for the socket or
// the diagnostic output.
std::unique_ptr<SourceFile> checkedSource(int received)
{
    const int flags = ::fcntl(received, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY)
        return nullptr;
    int duplicate = -1;
    do {
        duplicate = ::fcntl(received, F_DUPFD_CLOEXEC, 3);
    } while (duplicate < 0 && errno == EINTR);
    if (duplicate < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(duplicate, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 1) {
        ::close(duplicate);
        return nullptr;
    }
    return std::make_unique<SourceFile>(duplicate, status.st_size);
}

// One request after parsing: the error code, or the payload.
HandlerResult serve(const WorkerRequest& request)
{
    std::optional<std::string> extension;
    if (request.extension) {
        extension = lowerCased(*request.extension);
        if (extension->find('/') != std::string::npos)
            return WorkerError::invalidArguments;
    }
    std::unique_ptr<SourceFile> source = checkedSource(request.descriptor);
    if (!source)
        return WorkerError::unreadableDescriptor;
    if (!writeFully(std::span(reinterpret_cast<const uint8_t*>(kReadyMarker.data()), kReadyMarker.size()), kSocket))
        return WorkerError::writeFailed;
    limitRequestProcessorTime();
    HandlerResult result = handleRequest(*source, extension);
    liftProcessorTimeLimit();
    if (source->readError())
        return WorkerError::unreadableDescriptor;  // never report a file not read completely
    return result;
}

void setSoftProcessorTimeLimit(rlim_t seconds)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_CPU, &limit) != 0)
        return;
    limit.rlim_cur = std::min(limit.rlim_max, seconds);
    ::setrlimit(RLIMIT_CPU, &limit);
}

}  // namespace

rlim_t requestProcessorSeconds()
{
    static const rlim_t seconds = [] {
        const char* text = std::getenv(kRequestCpuSecondsVariable);
        const long lowered = text ? std::strtol(text, nullptr, 10) : 0;
        return lowered > 0 ? std::min(kRequestCpuSeconds, rlim_t(lowered)) : kRequestCpuSeconds;
    }();
    return seconds;
}

void limitRequestProcessorTime()
{
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return;
    const rlim_t used = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);  // rounded up
    setSoftProcessorTimeLimit(used + requestProcessorSeconds());
}

void liftProcessorTimeLimit()
{
    setSoftProcessorTimeLimit(RLIM_INFINITY);
}

bool writeFully(std::span<const uint8_t> bytes, int descriptor)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

void workerErrorText(uint32_t code)
{
    static const platform::Logger log(std::string(platform::kAppLogSubsystem), "MetadataReader");
    // Every code is written at the default level. A file that cannot be read is the parent's to
    // report; only an ending of the worker is an error.
    const bool ending = code == static_cast<uint32_t>(WorkerError::invalidArguments) ||
                        code == static_cast<uint32_t>(WorkerError::writeFailed);
    log.write(ending ? platform::LogLevel::error : platform::LogLevel::notice, workerErrorMessage(code));
}

int serveRequests()
{
    std::signal(SIGPIPE, SIG_IGN);
    // A worker ended by a decoding library's crash or by its CPU limit leaves no core file.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Nothing to turn off here: this system has no dataless cloud placeholders, so the
    // start-up failure (exit 71) cannot occur.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);  // stray output goes to the diagnostics, never the socket
    startParentWatch();

    while (true) {
        ParsedRequest parsed = parseRequestHeader(kSocket);
        if (std::holds_alternative<EndOfInput>(parsed))
            return 0;
        if (std::holds_alternative<FramingFailure>(parsed)) {
            workerErrorText(static_cast<uint32_t>(WorkerError::invalidArguments));
            return 64;
        }
        const WorkerRequest& request = std::get<WorkerRequest>(parsed);
        HandlerResult result = serve(request);
        if (const auto* error = std::get_if<WorkerError>(&result); error && *error == WorkerError::writeFailed) {
            ::close(request.descriptor);
            workerErrorText(static_cast<uint32_t>(WorkerError::writeFailed));
            return 69;
        }
        uint32_t status = 0;
        std::span<const uint8_t> payload;
        if (const auto* error = std::get_if<WorkerError>(&result)) {
            workerErrorText(static_cast<uint32_t>(*error));
            status = replyStatus(*error);
        } else {
            payload = std::get<std::vector<uint8_t>>(result);
        }
        const std::vector<uint8_t> reply = encodeReply(request.id, status, memoryFootprintMegabytes(), payload);
        const bool written = writeFully(reply, kSocket);
        result = WorkerError::invalidArguments;  // releases the payload
        ::close(request.descriptor);
        if (!written) {
            workerErrorText(static_cast<uint32_t>(WorkerError::writeFailed));
            return 69;
        }
    }
}

int workerMain()
{
    return serveRequests();
}

}  // namespace ovelmere::tagwell
