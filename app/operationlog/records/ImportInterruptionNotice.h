#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <QObject>

#include "app/operationlog/records/StripServiceStates.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

// The notice that an Apple Photos or Lightroom import was still running when the application
// last quit, kept under "pendingImportInterruptionNotice" until it is dismissed, replaced or a
// new import of the same kind starts. Main thread.
class ImportInterruptionNotice : public QObject {
    Q_OBJECT
public:
    static constexpr char kPreferenceKey[] = "pendingImportInterruptionNotice";
    // The summary of a closed run and the message of its warning.
    static constexpr char kInterruptedText[] = "Interrupted, the app quit before this import finished.";

    // Reads a pending notice saved by an earlier run; an unreadable one counts as none.
    explicit ImportInterruptionNotice(platform::Preferences& preferences, QObject* parent = nullptr);

    const std::optional<ImportInterruptionPending>& pending() const { return m_pending; }
    // Tells the observers only when the notice changes.
    void setPending(std::optional<ImportInterruptionPending> pending);
    // Writes the pending notice, or removes the key when none is pending.
    void savePending();
    // The stored notice: an object with exactly an integer "runId" and the texts "kindToken" and
    // "startedAt". Anything else reads as none and is left where it is until the next save.
    std::optional<ImportInterruptionPending> loadPending() const;
    // A new import of that kind started: its notice has done its work.
    void clearForStartedImport(const std::string& kindToken);

    // What Import Again needs of the application: the folders whose access is active now, the
    // two choosers (none: the user cancelled) and the two importers.
    struct ImportAgainActions {
        std::function<std::set<std::string>()> activatedRoots{};
        std::function<std::optional<std::filesystem::path>()> chooseApplePhotosLibrary{};
        std::function<std::optional<std::filesystem::path>()> chooseLightroomCatalog{};
        std::function<void(std::filesystem::path)> startApplePhotosImport{};
        std::function<void(std::filesystem::path)> startLightroomImport{};
    };
    // Starts the interrupted kind of import again. An Apple Photos library is taken without asking
    // when exactly one granted folder is a library that still exists; a Lightroom catalog is always
    // chosen. The notice stays: the importer clears it when it starts.
    void importAgain(const ImportAgainActions& actions) const;

signals:
    void pendingChanged();

private:
    platform::Preferences& m_preferences;
    std::optional<ImportInterruptionPending> m_pending{};
};

}  // namespace ovelmere
