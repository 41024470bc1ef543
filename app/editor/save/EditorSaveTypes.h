#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovelmere {

enum class EditorSaveFormat { jpegMax, tiff16, linearDNG };

// The save panel's answer.
struct EditorSaveChoice {
    std::string url{};
    EditorSaveFormat format = EditorSaveFormat::jpegMax;
    std::optional<int> maxLongEdge{};  // none: full size
    double jpegQuality = 1.0;
    bool stripAllMetadata = false;
};

// A refusal before anything is written; the text is what the user reads.
class EditorSavePreparationError : public std::runtime_error {
public:
    enum class Kind {
        destinationUsedByEditor,
        applePhotosManaged,
        onlineOnlyDestination,
        maskAnalysisUnavailable,
        thumbnailInvalidationFailed,
        sourceDestinationMatch,
        catalogueBusy,
        editChangedDuringPreparation,
        recoveryStateNotPersisted
    };
    // `payload` is the file name or the detail of the cases that carry one.
    explicit EditorSavePreparationError(Kind kind, const std::string& payload = {});
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The pixels are installed but a closeout step could not be proved; never "not saved".
class EditorSavePostWriteError : public std::runtime_error {
public:
    EditorSavePostWriteError(const std::string& fileName, const std::vector<std::string>& issues);
};

// A failure that is another save's business or a cancellation: ends the save without an alert
// unless it was committed.
class EditorSaveCancelled : public std::runtime_error {
public:
    EditorSaveCancelled() : std::runtime_error("The save was cancelled.") {}
};

// A test-only switch: with OVELMERE_TEST_SAVE_KILL_STEP set to `step`, the process kills itself
// with SIGKILL there, as a power cut or a forced quit would.
void killForTrialIfAsked(const char* step);

}  // namespace ovelmere
