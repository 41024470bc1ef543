#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ovelmere::faces {

// What one face index pass leaves for the user: an operation-log run of kind "face_index".
struct FaceIndexLogReport {
    enum class Outcome { completed, failed };
    enum class Severity { info, warning, error };
    struct Entry {
        Severity severity = Severity::info;
        std::string reasonCode{};  // snake_case
        std::string message{};
        bool operator==(const Entry&) const = default;
    };

    Outcome outcome = Outcome::completed;
    std::string summary{};
    std::vector<Entry> entries{};
    uint64_t total = 0;
    uint64_t succeeded = 0;
    uint64_t failed = 0;
    bool operator==(const FaceIndexLogReport&) const = default;
};

std::string_view severityText(FaceIndexLogReport::Severity severity);
// Exactly "info", "warning" or "error"; none for any other text.
std::optional<FaceIndexLogReport::Severity> severityFromText(std::string_view text);

// Which side of an unreadable work set failed.
enum class UnreadableHalf { index, catalogue, indexOrCatalogue };

// What reading the work set at the start of a build found.
struct WorkSetReady {};
struct WorkSetUnreadable {
    UnreadableHalf half = UnreadableHalf::indexOrCatalogue;
    std::string detail{};
};
struct WorkSetIncomplete {
    uint64_t droppedRows = 0;
};
struct WorkSetUpToDate {};
using FaceIndexWorkSetState = std::variant<WorkSetReady, WorkSetUnreadable, WorkSetIncomplete, WorkSetUpToDate>;

// The statuses that count as a saved build.
bool isSoundStoreStatus(std::string_view status);

struct WorkSetNote {
    std::optional<std::string> reasonCode{};
    std::optional<std::string> message{};
};
WorkSetNote workSetNote(const FaceIndexWorkSetState& state);

UnreadableHalf unreadableHalf(const std::optional<std::string>& reported, const std::string& error);
UnreadableHalf unreadableHalfFromError(std::string_view error);
std::string unreadableWorkSetText(const std::string& detail, UnreadableHalf half);

std::string faceRecordCountPhrase(uint64_t count);
std::string faceVectorCountPhrase(uint64_t count);
std::string modelUnavailableText(int64_t faceCount);

std::string outcomeTitle(bool wasCancelled, std::string_view storeStatus, int64_t modelUnavailableFaceCount);
// Empty, or text ending in two line feeds.
std::string outcomeNote(bool wasCancelled, std::string_view storeStatus, int64_t modelUnavailableFaceCount);

}  // namespace ovelmere::faces
