#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/imageio/PropertyDictionary.h"
#include "platform/log/Logger.h"

namespace ovelmere {

// Why a metadata read did not give properties.
struct MetadataReadFailure {
    std::string message{};        // shown to the user
    bool stopsImport = false;     // the whole job must stop; otherwise only this file failed
    std::string detail{};         // for the log and the details view; empty when there is none
    bool isLaunchFailure = false; // starting or running a worker failed, not the file
    bool operator==(const MetadataReadFailure&) const = default;
};

// The answer of one metadata read.
struct MetadataReadOutcome {
    enum class Kind { properties, failed, unreadable };
    Kind kind = Kind::unreadable;
    platform::PropertyDictionary properties{};  // for properties
    MetadataReadFailure failure{};             // for failed
    std::string reason{};                      // for unreadable: why, when the read says

    static MetadataReadOutcome withProperties(platform::PropertyDictionary properties)
    {
        return {.kind = Kind::properties, .properties = std::move(properties)};
    }
    static MetadataReadOutcome failed(MetadataReadFailure failure)
    {
        return {.kind = Kind::failed, .failure = std::move(failure)};
    }
    static MetadataReadOutcome unreadable(std::string reason = {})
    {
        return {.kind = Kind::unreadable, .reason = std::move(reason)};
    }
    // A plain failure: only this file, no detail.
    static MetadataReadOutcome failed(std::string message) { return failed(MetadataReadFailure{.message = std::move(message)}); }
};

// The ending every stopping failure's message carries after its own sentences.
inline constexpr std::string_view kStopSuffix =
    " Everything added before that is safe in your library. The technical details are in View > Logging.";

std::string withStopSuffix(std::string_view message);

// The log of metadata reading: the application's subsystem, category "MetadataReader".
const platform::Logger& metadataReaderLog();

// Logs "Reading stopped. <detail>" and answers a failure that stops the job.
MetadataReadOutcome stopFailure(std::string message, std::string detail);

// The system's message for an error number, or "unknown error".
std::string errnoText(int error);

struct OpenFileCounts {
    int64_t open = 0;
    int highest = -1;
    uint64_t limit = 0;  // the soft open-file limit; 0 when it cannot be read
};

// Descriptors open in this process, below the soft limit (at most 65536; 10240 when the
// limit cannot be read).
OpenFileCounts openFileCounts();

}  // namespace ovelmere
