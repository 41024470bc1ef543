#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"

namespace ovelmere {

class EditorStoreNoticeBox;

// Why a recipe store operation failed; `description()` is the user's sentence.
struct EditorRecipeStoreFailure {
    enum class Kind { readFailed, decodeFailed, writeFailed, applicationSupportUnavailable };
    Kind kind = Kind::readFailed;
    std::string detail{};
    std::string description() const;
    bool operator==(const EditorRecipeStoreFailure&) const = default;
};

// The stored recipe of a path (none when nothing is stored), or the failure.
using EditorRecipeReading = std::variant<std::optional<editing::NegativeConversionRecipe>, EditorRecipeStoreFailure>;
using EditorRecipeStoreOutcome = std::optional<EditorRecipeStoreFailure>;  // none on success

// "EditorRecipes.json": catalogued photo path → recipe of every photo edited but not saved.
// Every operation reads the whole file afresh and rewrites it whole, one at a time, in order, on
// the store's one worker thread. Main-thread callers suspend on the reading operations.
class EditorRecipeStore {
public:
    // `folder` is the application data folder; an empty path means there is none.
    EditorRecipeStore(std::filesystem::path folder, EditorStoreNoticeBox& notices);
    ~EditorRecipeStore();

    std::optional<std::filesystem::path> storeURL() const;

    QCoro::Task<EditorRecipeReading> recipe(std::string filePath);
    // Returns at once; `completion` runs on the worker thread after the write.
    void setRecipe(editing::NegativeConversionRecipe recipe, std::string filePath,
                   std::function<void(EditorRecipeStoreOutcome)> completion);
    QCoro::Task<EditorRecipeStoreOutcome> removeRecipe(std::string filePath);

    // The synchronous bodies, for the worker thread (and tests).
    EditorRecipeReading readNow(const std::string& filePath);
    EditorRecipeStoreOutcome writeNow(const editing::NegativeConversionRecipe& recipe, const std::string& filePath);
    EditorRecipeStoreOutcome removeNow(const std::string& filePath);
    // Waits until every submitted operation has finished (tests, shutdown).
    void waitForIdle();

private:
    std::filesystem::path m_folder;
    EditorStoreNoticeBox& m_notices;
    QThreadPool m_queue;
};

}  // namespace ovelmere
