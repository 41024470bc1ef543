#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/folders/access/ImportPickBookmarks.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// Captures one chosen item as a pick (`ImportPickBookmarks::captureImportPick`): a pick, or why not.
using PickCapture =
    std::function<std::variant<FileImportPick, ImportPickBookmarks::CaptureFailure>(const std::string& path)>;

// How long a capture that finds every capture slot taken keeps trying, and how often.
struct PickCaptureRetry {
    std::chrono::milliseconds deadline{std::chrono::seconds(2)};
    std::chrono::milliseconds pause{50};
};

// Captures the chosen items, at most `limit` at once, started in the order of the choice: one
// entry per path at its index, nothing where the item could not be captured (logged). Blocking.
std::vector<std::optional<FileImportPick>> captureChosenItems(const std::vector<std::string>& paths,
                                                              const PickCapture& capture, int limit = 4,
                                                              PickCaptureRetry retry = {});
// Captures one chosen item, trying again while every capture slot is taken until the retry's
// deadline; nothing (logged) when it cannot be captured. Blocking.
std::optional<FileImportPick> captureChosenItem(const std::string& path, const PickCapture& capture,
                                                PickCaptureRetry retry = {});

}  // namespace ovelmere
