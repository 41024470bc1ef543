#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ovelmere::AppleCopyOutIdentity {

// The label stored on each copy taken out of a Photos library, so that asking again for the same asset
// reuses the copy instead of making another.
struct Payload {
    int64_t version = 1;
    std::string uuid;
    int64_t srcBytes = 0;
    std::string srcPath;
    int64_t copyBytes = 0;
    int64_t copyMtime = 0;
    int64_t written = 0;
    bool operator==(const Payload&) const = default;

    // Compact JSON, keys sorted.
    std::string jsonData() const;
    // Empty on any departure from the label's format (also above 4096 bytes).
    static std::optional<Payload> fromJson(const std::string& data);
};

inline constexpr const char* kLabelAttribute = "user.com.quenmoor.ovelmere.apple-copy-identity";
inline constexpr int kMaxVersion = 99;

struct Reuse {
    std::filesystem::path path;
};
struct Write {
    std::filesystem::path path;
};
struct Saturated {
    std::string baseName;
};
using Resolution = std::variant<Reuse, Write, Saturated>;

struct PublishResult {
    std::optional<std::filesystem::path> published{};
    std::string failure{};  // the user's sentence when nothing was published
};

struct LogicalName {
    std::string stem;
    int count = 1;
};

// Never follows a symbolic link. A refused or unsupported attribute counts as not written.
std::optional<Payload> readLabel(const std::filesystem::path& file);
bool writeLabel(const Payload& payload, const std::filesystem::path& file);

// Both names lower-cased: "NN_version_<base>" gives NN.
std::optional<int> versionNumber(const std::string& name, const std::string& baseName);
LogicalName logicalName(const std::string& name);
std::string versionedName(int version, const std::string& baseName);

std::string stagingToken(const std::string& assetUUID);
std::string stagingName(const std::string& assetUUID);
void sweepStaleStagingFiles(const std::filesystem::path& folder, const std::vector<std::string>& listing,
                            std::time_t now);

Resolution resolve(const std::filesystem::path& folder, const std::string& fileName, const std::string& assetUUID,
                   std::time_t now);
// Copies through a staging file in the folder, checks its size, labels it and moves it to `target`,
// never over an existing file; the staging file never outlives a failure.
PublishResult publish(const std::filesystem::path& sourcePath, const std::filesystem::path& folder,
                      const std::filesystem::path& target, int64_t expectedBytes, const std::string& assetUUID,
                      std::time_t now);

}  // namespace ovelmere::AppleCopyOutIdentity
