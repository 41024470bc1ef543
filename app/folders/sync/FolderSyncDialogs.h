#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

class QWidget;

namespace ovelmere {

// What one alert says: its message, informative text and buttons (the first is the default).
struct FolderSyncAlertText {
    QString message{};
    QString informative{};
    QStringList buttons{};
    bool operator==(const FolderSyncAlertText&) const = default;
};

struct FolderSyncConfirmation {
    bool syncAll = false;  // every pending folder, not one source folder of the sidebar
    int64_t addCount = 0;
    std::map<std::string, int64_t> addsByFolder{};
    bool largeAdd = false;               // more than 999 files to add
    std::vector<std::string> removals{};  // sorted
    QString durationText{};               // how long cataloguing the adds takes, in words
    std::string homeFolder{};             // abbreviated to "~" in folder lines
};

// The run asks only when records would be removed or the add is large.
inline constexpr int64_t kLargeFolderSyncAdd = 999;

FolderSyncAlertText syncBlockedAlertText();
FolderSyncAlertText confirmationAlertText(const FolderSyncConfirmation& confirmation);
FolderSyncAlertText foldersUnavailableAlertText(const std::vector<std::string>& folders);
FolderSyncAlertText nothingToSyncAlertText();
// Whether a sync of these counts asks the user first.
bool folderSyncNeedsConfirmation(int64_t addCount, size_t removalCount);

// The application-modal alerts of Folder Sync. Main thread.
void showSyncBlockedAlert(QWidget* parent = nullptr);
// True when the user chose to sync; Return answers "Cancel".
bool confirmFolderSync(const FolderSyncConfirmation& confirmation, QWidget* parent = nullptr);
void showFoldersUnavailableAlert(const std::vector<std::string>& folders, QWidget* parent = nullptr);
// The menu's sync found no folder that changed on disk.
void showNothingToSyncAlert(QWidget* parent = nullptr);

}  // namespace ovelmere
