#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include <QUuid>

#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// The barrier file that keeps saved-scan admission shut while the catalogue is reset, restored
// in full or merged from a backup. Synchronous, stateless; the calls block for their system
// calls, the flushes included.
namespace ScanCatalogueInvalidationFile {

// The file's name in the application data folder.
inline constexpr const char* kFileName = ".Ovelmere-scan-incarnation.json";

struct Barrier {
    int schemaVersion = 1;  // 2 only with a staged file identity
    QUuid operationID{};
    std::string reason{};   // "reset", "full restore" or "additive restore"
    ScanCatalogueBindingValue priorBinding{};
    std::optional<std::string> stagedFileIdentity{};
    std::optional<std::string> sourceFileIdentity{};
    bool operator==(const Barrier&) const = default;
};

// A failure of one operation. `posixCode` is errno for a failed system call (its description
// "Could not <step>: <strerror>"), 1 in the binding's own domain for a barrier that fails
// validation, 0 for a read, decode, folder or deletion error passed on as it came.
struct Failure {
    enum class Domain { posix, binding, file };
    Domain domain = Domain::file;
    int code = 0;
    std::string description{};
};

struct ReadResult {
    std::optional<Barrier> barrier{};  // absent: no file at the path
    std::optional<Failure> failure{};
};

// The system calls a write and a removal make that a test may replace.
struct SystemCalls {
    ssize_t (*write)(int fd, const void* bytes, size_t count) = nullptr;  // ::write when null
    std::optional<Failure> (*flushDirectory)(const std::filesystem::path& folder) = nullptr;
};

inline constexpr const char* kUnsupportedText = "Catalog invalidation barrier is unsupported or incomplete.";

// Compact JSON, optional identities omitted when absent.
std::string encode(const Barrier& barrier);
// Decodes and validates; a decoding error differs from the validation error.
ReadResult decode(const std::string& bytes);
bool isValid(const Barrier& barrier);

ReadResult read(const std::filesystem::path& path);
// Writes a temporary file beside `path` and renames it into place. A failure of the folder
// flush is reported although the barrier is then in place: callers look at the path.
std::optional<Failure> write(const Barrier& barrier, const std::filesystem::path& path, SystemCalls calls = {});
// Deletes the file (a missing file is a failure), then flushes the folder. Once the file is
// gone, a failed folder flush is only logged as a warning: nothing then holds admission shut.
std::optional<Failure> remove(const std::filesystem::path& path, SystemCalls calls = {});
std::optional<Failure> flushDirectory(const std::filesystem::path& folder);

Failure posixError(int code, const std::string& operation);

}  // namespace ScanCatalogueInvalidationFile

}  // namespace ovelmere
