#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include <QUuid>
#include <qcoro/qcorotask.h>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/FileIO/AtomicExportFileWriter.h"

namespace ovelmere {

class EditorSaveRecoveryJournal;

// A path the save may write or retire, with what was there when the name was chosen.
struct EditorSaveSidecarRequest {
    std::string url{};
    bool existedWhenChosen = false;
    std::optional<editing::AtomicExportFileWriter::ExistingFileIdentity> identityWhenChosen{};
};

// The recipe sidecar beside a saved photo ("<name>.ovelmere.json") and the retiring of an older
// one. File work runs on the one serial sidecar queue, in submission order.
namespace EditorSaveService {

// The proof of a staged file could not be recorded in the journal; nothing was installed.
class RecoveryProofError : public std::runtime_error {
public:
    RecoveryProofError()
        : std::runtime_error("Ovelmere could not persist the exact-byte recovery proof required before installing the saved "
                             "file. The destination was left untouched.")
    {
    }
};

struct RecipeSidecar {
    int sidecarVersion = 1;
    editing::NegativeConversionRecipe recipe{};
    std::string renderedWithAlgorithmVersion{editing::NegativeConversionRecipe::currentAlgorithmVersion};
    std::string sourcePath{};
    std::string sourceFileName{};
    std::string exportFileName{};
    std::string outputColorProfile = "sRGB IEC61966-2.1";
    std::string exportedAt{};  // "2025-03-14T09:26:53Z"
};

// Pretty printed, keys sorted at every level, every "/" written as "\/".
std::string sidecarText(const RecipeSidecar& sidecar);
// The current time as ISO 8601 in UTC without fractional seconds.
std::string exportedAtNow();

RecipeSidecar makeSidecar(const editing::NegativeConversionRecipe& recipe, const std::string& sourcePath,
                          const std::string& exportPath);

// Installs the sidecar at `request.url`, unless the path changed since the name was chosen, after
// recording the staged file's proof in the journal record `recoveryRecordID`. Blocks. Throws the
// installer's errors or RecoveryProofError; the path is as it was after any of them.
void writeSidecarNow(const RecipeSidecar& sidecar, const EditorSaveSidecarRequest& request, const QUuid& recoveryRecordID,
                     EditorSaveRecoveryJournal& journal);
// The same on the sidecar queue; the error text on failure.
QCoro::Task<std::optional<std::string>> writeSidecar(RecipeSidecar sidecar, EditorSaveSidecarRequest request,
                                                     QUuid recoveryRecordID, EditorSaveRecoveryJournal* journal);

struct SidecarInvalidationOutcome {
    enum class Kind { removalFailed, removed, leftUntouched };
    Kind kind = Kind::leftUntouched;
    std::string text{};  // removalFailed
};
// Removes the file only when it is still the one seen when the name was chosen. Blocks.
SidecarInvalidationOutcome invalidateUnchangedSidecarNow(const EditorSaveSidecarRequest& request);
QCoro::Task<SidecarInvalidationOutcome> invalidateUnchangedSidecar(EditorSaveSidecarRequest request);

}  // namespace EditorSaveService

}  // namespace ovelmere
