/*
 * Stores the invalidation barrier as a small JSON file and reads it back with strict checks.
 * Writing goes through a temporary file, a flush, a rename and a folder flush, so a reader finds
 * the old barrier or the complete new one, not a partial one. Reading opens the path, makes sure
 * it is a regular file and passes the bytes to decode, which tests structure first and isValid
 * last. Failures are returned as values with a domain, a code and a text. The system calls for
 * writing and folder flushing can be replaced by the caller.
 */
#include "app/savedscan/ScanCatalogueInvalidationFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/log/Logger.h"

namespace ovelmere::ScanCatalogueInvalidationFile {

namespace {

const platform::Logger& scanLog()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Scan");
    return logger;
}

std::string upperUuid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

Failure decodingFailure(const std::string& text)
{
    return Failure{.domain = Failure::Domain::file, .code = 0, .description = text};
}

// A missing key, a null and a non-text value all give nullopt. An empty string is returned as it
// is; isValid decides whether it is acceptable.
std::optional<std::string> requiredText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString().toStdString();
}

// Uses the overload that reports through an error code, so a failed cleanup neither throws nor
// hides the error that led to it.
void deleteQuietly(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

// The operation is a verb phrase that completes the sentence: "remove invalidation barrier" with
// ENOENT reads "Could not remove invalidation barrier: No such file or directory".
Failure posixError(int code, const std::string& operation)
{
    return Failure{.domain = Failure::Domain::posix, .code = code,
                   .description = "Could not " + operation + ": " + std::strerror(code)};
}

// Version 1 fits all three reasons. Version 2 is accepted only for a full restore with a non-empty
// staged identity, so version 2 with "reset" fails. The write function does not run this test; a
// barrier that breaks it would be stored and then refused on reading.
bool isValid(const Barrier& barrier)
{
    const bool schemaOk = barrier.schemaVersion == 1 ||
                          (barrier.schemaVersion == 2 && barrier.reason == "full restore" &&
                           barrier.stagedFileIdentity && !barrier.stagedFileIdentity->empty());
    const bool reasonOk = barrier.reason == "reset" || barrier.reason == "full restore" ||
                          barrier.reason == "additive restore";
    return schemaOk && reasonOk && !barrier.priorBinding.incarnation.empty() &&
           !barrier.priorBinding.fileIdentity.empty();
}

std::string encode(const Barrier& barrier)
{
    QJsonObject prior;
    prior.insert("incarnation", QString::fromStdString(barrier.priorBinding.incarnation));
    prior.insert("fileIdentity", QString::fromStdString(barrier.priorBinding.fileIdentity));
    QJsonObject object;
    object.insert("schemaVersion", barrier.schemaVersion);
    object.insert("operationID", QString::fromStdString(upperUuid(barrier.operationID)));
    object.insert("reason", QString::fromStdString(barrier.reason));
    object.insert("priorBinding", prior);
    // Absent identities are left out rather than written as null; decode treats both the same way.
    if (barrier.stagedFileIdentity)
        object.insert("stagedFileIdentity", QString::fromStdString(*barrier.stagedFileIdentity));
    if (barrier.sourceFileIdentity)
        object.insert("sourceFileIdentity", QString::fromStdString(*barrier.sourceFileIdentity));
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

ReadResult decode(const std::string& bytes)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {.failure = decodingFailure("The barrier file is not valid JSON: " +
                                           parseError.errorString().toStdString() + ".")};
    if (!document.isObject())
        return {.failure = decodingFailure("The barrier file does not hold a JSON object.")};
    const QJsonObject object = document.object();

    Barrier barrier;
    const QJsonValue schema = object.value("schemaVersion");
    const double schemaNumber = schema.toDouble();
    // JSON numbers arrive as doubles. 2.0 passes and becomes 2, while 1.5 is refused; the limit of
    // 1e9 keeps the cast below within the range of int.
    if (!schema.isDouble() || std::floor(schemaNumber) != schemaNumber || std::fabs(schemaNumber) > 1e9)
        return {.failure = decodingFailure("The barrier's \"schemaVersion\" is missing or not an integer.")};
    barrier.schemaVersion = static_cast<int>(schemaNumber);

    const std::optional<std::string> operationID = requiredText(object, "operationID");
    const QUuid uuid = operationID ? QUuid::fromString(QString::fromStdString(*operationID)) : QUuid();
    // A missing key, a non-text value and malformed text all end as a null UUID, so one test
    // covers them.
    if (uuid.isNull())
        return {.failure = decodingFailure("The barrier's \"operationID\" is missing or not a UUID.")};
    barrier.operationID = uuid;

    const std::optional<std::string> reason = requiredText(object, "reason");
    if (!reason)
        return {.failure = decodingFailure("The barrier's \"reason\" is missing or not text.")};
    barrier.reason = *reason;

    const QJsonValue priorValue = object.value("priorBinding");
    const std::optional<std::string> incarnation =
        priorValue.isObject() ? requiredText(priorValue.toObject(), "incarnation") : std::nullopt;
    const std::optional<std::string> fileIdentity =
        priorValue.isObject() ? requiredText(priorValue.toObject(), "fileIdentity") : std::nullopt;
    if (!incarnation || !fileIdentity)
        return {.failure = decodingFailure("The barrier's \"priorBinding\" is missing or incomplete.")};
    barrier.priorBinding = {.incarnation = *incarnation, .fileIdentity = *fileIdentity};

    // Pairs each optional key with the field it fills, so both follow the same rule: absent or
    // null leaves the field empty, other non-text values are errors.
    for (const auto& [key, slot] : {std::pair{"stagedFileIdentity", &barrier.stagedFileIdentity},
                                    std::pair{"sourceFileIdentity", &barrier.sourceFileIdentity}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isString())
            return {.failure = decodingFailure(std::string("The barrier's \"") + key + "\" is not text.")};
        *slot = value.toString().toStdString();
    }

    // The JSON is well formed by now, so a refusal here concerns its meaning and carries the
    // binding domain instead of the file domain.
    if (!isValid(barrier))
        return {.failure = Failure{.domain = Failure::Domain::binding, .code = 1, .description = kUnsupportedText}};
    return {.barrier = std::move(barrier)};
}

// A result with neither barrier nor failure means that no file exists. Callers must test failure
// first, or an unreadable barrier would look like an absent one.
ReadResult read(const std::filesystem::path& path)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe, and O_NOFOLLOW makes it fail if the
    // last path component is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        return {.failure = posixError(errno, "read invalidation barrier")};
    }
    struct stat facts {};
    // Checks the opened descriptor rather than the path, so the file tested is the file read.
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        ::close(fd);
        return {.failure = decodingFailure("The barrier file \"" + path.string() + "\" is not a regular file.")};
    }
    std::string bytes;
    char buffer[4096];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return {.failure = posixError(error, "read invalidation barrier")};
        }
        // Zero marks the end of the file. An empty file thus gives empty bytes, which decode
        // refuses as invalid JSON.
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return decode(bytes);
}

// A rename or unlink changes the folder, not the file, so the folder needs its own fsync for the
// change to survive a power loss.
std::optional<Failure> flushDirectory(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return posixError(errno, "open invalidation directory");
    const int flushed = ::fsync(fd);
    const int flushError = errno;
    ::close(fd);
    if (flushed != 0)
        return posixError(flushError, "flush invalidation directory");
    return std::nullopt;
}

// A failure does not prove that nothing was installed: the last step, the folder flush, comes
// after the rename. Callers need to look at the path to know.
std::optional<Failure> write(const Barrier& barrier, const std::filesystem::path& path, SystemCalls calls)
{
    auto writeCall = calls.write ? calls.write : &::write;
    auto flushCall = calls.flushDirectory ? calls.flushDirectory : &flushDirectory;
    const std::filesystem::path folder = path.parent_path();
    std::error_code folderError;
    std::filesystem::create_directories(folder, folderError);
    if (folderError)
        return Failure{.domain = Failure::Domain::file, .code = folderError.value(),
                       .description = "Could not create the folder \"" + folder.string() + "\": " + folderError.message()};
    // Placed in the target's folder because rename cannot cross file systems. The fresh UUID keeps
    // names apart, and O_EXCL below refuses one that already exists.
    const std::filesystem::path temporary = folder / (".scan-binding-" + upperUuid(QUuid::createUuid()) + ".tmp");
    const std::string bytes = encode(barrier);

    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return posixError(errno, "create invalidation barrier");
    // The code is passed by value, so errno is captured before close and the deletion can change
    // it.
    auto failAfterOpen = [&](int code, const char* operation) {
        if (fd >= 0)
            ::close(fd);
        deleteQuietly(temporary);
        return posixError(code, operation);
    };

    size_t offset = 0;
    // A write may take only part of the data. With 200 bytes and a first result of 120, the next
    // call starts at offset 120 and asks for 80.
    while (offset < bytes.size()) {
        const ssize_t written = writeCall(fd, bytes.data() + offset, bytes.size() - offset);
        if (written < 0 && errno == EINTR)
            continue;
        // A result of zero sets no errno, so EIO stands in; it also ends a loop that would make no
        // progress.
        if (written <= 0)
            return failAfterOpen(written == 0 ? EIO : errno, "write invalidation barrier");
        offset += static_cast<size_t>(written);
    }
    // The content must reach the disk before the rename, or a crash could leave the final name
    // pointing at incomplete data.
    if (::fsync(fd) != 0)
        return failAfterOpen(errno, "flush invalidation barrier");
    const int closed = ::close(fd);
    const int closeError = errno;
    // Cleared even when close failed, so that failAfterOpen does not close the same number again.
    fd = -1;
    if (closed != 0)
        return failAfterOpen(closeError, "close invalidation barrier");
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        return failAfterOpen(errno, "install invalidation barrier");
    return flushCall(folder);
}

// A file that is already gone is a failure too, since unlink then reports ENOENT.
std::optional<Failure> remove(const std::filesystem::path& path, SystemCalls calls)
{
    auto flushCall = calls.flushDirectory ? calls.flushDirectory : &flushDirectory;
    if (::unlink(path.c_str()) != 0)
        return posixError(errno, "remove invalidation barrier");
    if (const std::optional<Failure> flushed = flushCall(path.parent_path())) {
        struct stat facts {};
        // The unlink has succeeded and only its flush failed. If the path is confirmed gone, the
        // removal counts as done and a warning is logged; otherwise the flush failure is returned
        // and the caller keeps its binding closed.
        if (::lstat(path.c_str(), &facts) != 0 && errno == ENOENT) {
            scanLog().warning("The saved-scan barrier was removed, but its folder could not be flushed: " +
                              flushed->description);
            return std::nullopt;
        }
        return flushed;
    }
    return std::nullopt;
}

}  // namespace ovelmere::ScanCatalogueInvalidationFile
