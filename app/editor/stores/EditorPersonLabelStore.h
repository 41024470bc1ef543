#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "EditingCore/ConversionModels/SemanticMaskIdentity.h"

namespace ovelmere {

class EditorStoreNoticeBox;

// A number and optional name the user gave one person found in a photo.
struct EditorPersonLabel {
    editing::SemanticInstanceAnchor anchor{};
    int64_t ordinal = 0;
    std::optional<std::string> position{};
    std::optional<std::string> customName{};

    nlohmann::json toJson() const;
    static EditorPersonLabel fromJson(const nlohmann::json& value);
    bool operator==(const EditorPersonLabel&) const = default;
};

struct EditorPersonLabelStoreFailure {
    enum class Kind { readFailed, decodeFailed, writeFailed, applicationSupportUnavailable };
    Kind kind = Kind::readFailed;
    std::string detail{};
    std::string description() const;
    bool operator==(const EditorPersonLabelStoreFailure&) const = default;
};

// "EditorPersonLabels.json": photo path → labels, in the caller's order. Reads fall back to no
// labels; failed sets are reported through the notice box; every operation runs on the store's
// one worker thread, in submission order.
class EditorPersonLabelStore {
public:
    EditorPersonLabelStore(std::filesystem::path folder, EditorStoreNoticeBox& notices);
    ~EditorPersonLabelStore();

    std::optional<std::filesystem::path> storeURL() const;

    QCoro::Task<std::vector<EditorPersonLabel>> labels(std::string filePath);
    // An empty list removes the path's entry. `completion` runs on the worker after every attempt.
    void setLabels(std::vector<EditorPersonLabel> labels, std::string filePath, std::function<void()> completion);
    QCoro::Task<std::optional<EditorPersonLabelStoreFailure>> removeLabels(std::string filePath);

    std::vector<EditorPersonLabel> labelsNow(const std::string& filePath);
    void setLabelsNow(const std::vector<EditorPersonLabel>& labels, const std::string& filePath);
    std::optional<EditorPersonLabelStoreFailure> removeNow(const std::string& filePath);
    void waitForIdle();

private:
    std::filesystem::path m_folder;
    EditorStoreNoticeBox& m_notices;
    QThreadPool m_queue;
};

}  // namespace ovelmere
