#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/wholemachine/walk/WholeMachineDirectoryWalker.h"

namespace ovelmere {

// What reading one folder left behind.
struct WholeMachineFolderRead {
    bool opened = false;
    int openError = 0;
    std::optional<std::string> readError{};         // "Directory enumeration failed (errno N: text)."
    std::optional<std::string> unidentifiedNote{};  // the first entry whose facts could not be read
};

// The steps both walk modes share: the start of a drive and the reading of one folder under
// the walk rules. Entries come from ScanDirectoryStream and fstatat (links never followed); names are
// bytes. Owned by one walk, on its thread.
class WholeMachineFolderReader {
public:
    WholeMachineFolderReader(const WholeMachineWalkRequest& request, WholeMachineRootDiscovery& record, bool savedMode);

    // Refuses a backup drive, a missing or unlistable root (into the record) and answers none;
    // otherwise marks the drive walked and answers its start folders: the root, then the carve-ins.
    std::optional<std::vector<ScanWorklistStore::DirectoryEntry>> startDrive();

    // Counts one folder visit and publishes the live counts every 32 folders.
    void countVisit();
    void publish();
    bool isCancelled() const;

    // Reads one folder: each sub-folder to walk goes to `onChild`, each media file to `onCandidate`;
    // either answering false ends the reading. Stops between two entries once the token is cancelled.
    WholeMachineFolderRead read(const std::string& folder, bool isRoot,
                                const std::function<bool(const std::string&)>& onChild,
                                const std::function<bool(WholeMachineCandidate)>& onCandidate);

    const std::string& rootPath() const { return m_root; }

private:
    // False when a callback asked to stop.
    bool readEntry(int directoryDescriptor, const std::string& folder, const char* name, WholeMachineFolderRead& read,
                   const std::function<bool(const std::string&)>& onChild,
                   const std::function<bool(WholeMachineCandidate)>& onCandidate);
    void unidentified(WholeMachineFolderRead& read, const std::string& message);

    const WholeMachineWalkRequest& m_request;
    WholeMachineRootDiscovery& m_record;
    bool m_savedMode;
    std::string m_root;
};

// "/" joined with a name without doubling the slash.
std::string wholeMachineChildPath(const std::string& folder, const std::string& name);
// The store's lookup text: "Looking up <path> failed with system error N (text)."
std::string wholeMachineSystemErrorText(const std::string& path, int error);

}  // namespace ovelmere
