#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>

namespace ovelmere {

// The identity of one asset of a photo library, recorded when the photo was imported.
struct ScanAppleThumbnailAsset {
    std::string libraryPath{};
    QUuid uuid{};
    int64_t createdTimestamp = 0;
    uint32_t pixelWidth = 0;
    uint32_t pixelHeight = 0;
    bool isVideo = false;
    bool operator==(const ScanAppleThumbnailAsset&) const = default;
};

// A catalogued photo of a chosen library whose thumbnail may be fetched or rebuilt.
struct ScanLibraryThumbnailSource {
    int64_t id = 0;
    std::string path{};
    std::optional<ScanAppleThumbnailAsset> appleAsset{};
    bool operator==(const ScanLibraryThumbnailSource&) const = default;
};

// The choices the user accepted when a "Scan Everything" run started. The fields this
// subsystem does not decide on (cloud plan, access notes, drive choices) are kept as JSON.
struct ScanSavedChoices {
    int64_t version = 1;
    std::set<std::string> libraryPaths{};
    std::optional<bool> materializeForMissingThumbnails{};
    QJsonObject otherFields{};
};

// The note that one chosen library was imported completely by one saved-scan job.
struct ScanLibraryReceipt {
    int64_t version = 1;
    std::string jobID{};
    std::string incarnation{};
    std::string path{};
    double completedAt = 0;  // seconds since 2001-01-01 00:00:00 UTC
    std::string detail{};
    std::map<std::string, int64_t> counts{};
    std::optional<std::vector<ScanLibraryThumbnailSource>> thumbnailSources{};
};

std::string encodeChoices(const ScanSavedChoices& choices);
QJsonObject encodeChoicesObject(const ScanSavedChoices& choices);
std::optional<ScanSavedChoices> decodeChoices(const QJsonObject& object);
std::optional<ScanSavedChoices> decodeChoices(const std::string& text);
// The choices a saved scan's header was accepted with (its `acceptedSelection`). None when it
// holds none, or not as choices: a header of an earlier version kept only the drive choices,
// as {"choices": {root: choice}}.
std::optional<ScanSavedChoices> decodeAcceptedSelection(const std::optional<QJsonValue>& acceptedSelection);
std::string encodeReceipt(const ScanLibraryReceipt& receipt);
std::optional<ScanLibraryReceipt> decodeReceipt(const std::string& text);

}  // namespace ovelmere
