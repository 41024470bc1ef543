/*
 * Builds the messages of the save errors and holds the kill switch for recovery trials. Each
 * constructor hands its finished text to std::runtime_error, so what() can be shown to the user as
 * it is. The preparation error also keeps its kind, so callers can branch without comparing text.
 */
#include "app/editor/save/EditorSaveTypes.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace ovelmere {

namespace {

// The payload opens the sentence for the three destination kinds, where it reads as a file name,
// and closes it as a detail for the mask and thumbnail kinds. The other four ignore it.
std::string preparationText(EditorSavePreparationError::Kind kind, const std::string& payload)
{
    using Kind = EditorSavePreparationError::Kind;
    switch (kind) {
    case Kind::destinationUsedByEditor:
        return payload + " is the source of another open editor. Close that editor or choose a different destination so its "
                         "non-destructive baseline cannot change underneath it.";
    case Kind::applePhotosManaged:
        return payload + " is managed by Apple Photos. Ovelmere will not replace files inside, or still owned by, an Apple "
                         "Photos library. Save a separate edited copy instead.";
    case Kind::onlineOnlyDestination:
        return payload + " is online only. Ovelmere will not materialize or replace a cloud placeholder implicitly. Download "
                         "it first, or choose a new local destination.";
    case Kind::maskAnalysisUnavailable:
        return "Ovelmere could not prepare every requested mask, so nothing was written with a silently incomplete edit. " +
               payload;
    case Kind::thumbnailInvalidationFailed:
        return "Ovelmere could not safely invalidate the old thumbnail before replacing the photograph. Nothing was written. " +
               payload;
    case Kind::sourceDestinationMatch:
        return "Choose a different destination. Replacing this editor\u2019s own source would destroy the non-destructive "
               "baseline needed to change or undo the edit later.";
    case Kind::catalogueBusy:
        return "The catalog is being updated by another operation. Wait for that operation to finish, then choose Save again "
               "so the saved pixels, metadata, thumbnail, and analysis change together.";
    case Kind::editChangedDuringPreparation:
        return "The edit changed while Ovelmere was preparing the saved photograph. Nothing was written. Choose Save again to "
               "save the current edit as one consistent snapshot.";
    case Kind::recoveryStateNotPersisted:
        return "Ovelmere could not persist the recovery state needed to finish an interrupted save safely. Nothing was "
               "written.";
    }
    // Reached only by a value outside the enum. With no default label, compilers can warn when a
    // new kind has no text.
    return {};
}

std::string closeoutText(const std::string& fileName, const std::vector<std::string>& issues)
{
    std::string text = fileName +
                       " was saved, and Ovelmere attempted every required closeout step. These items still need attention:\n\n";
    // Puts the line break before each item except the first, so the text has no trailing newline:
    // issues "a" and "b" end it with "• a", a newline and "• b".
    for (size_t i = 0; i < issues.size(); ++i)
        text += (i ? "\n" : "") + std::string("\u2022 ") + issues[i];
    return text;
}

}  // namespace

EditorSavePreparationError::EditorSavePreparationError(Kind kind, const std::string& payload)
    : std::runtime_error(preparationText(kind, payload)), m_kind(kind)
{
}

EditorSavePostWriteError::EditorSavePostWriteError(const std::string& fileName, const std::vector<std::string>& issues)
    : std::runtime_error(closeoutText(fileName, issues))
{
}

void killForTrialIfAsked(const char* step)
{
    // The environment is read on every call. An unset variable does nothing, and the step must
    // match exactly, including case. SIGKILL cannot be caught, so no destructor or exit handler
    // runs and buffered output is lost.
    const char* asked = std::getenv("OVELMERE_TEST_SAVE_KILL_STEP");
    if (asked && std::strcmp(asked, step) == 0)
        std::raise(SIGKILL);
}

}  // namespace ovelmere
