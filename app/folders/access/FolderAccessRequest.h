#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QFileDialog;

namespace ovelmere {

class FolderAccessGrant;

struct FolderAccessRequestResult {
    std::string text{};   // the chosen folder's path as the panel gave it, or why it failed
    bool failed = false;  // chosen, but its grant was not stored or not activated
    bool operator==(const FolderAccessRequestResult&) const = default;
};

// A folder panel: message, confirming button's title, where it opens, the window it belongs to;
// the chosen folder, or nothing.
using FolderAccessPanel = std::function<std::optional<std::string>(const QString& message, const QString& prompt,
                                                                   const std::string& directory, QWidget* over)>;

inline constexpr const char* kGrantNotActivated =
    "The system granted the folder, but Ovelmere could not activate that permission for this session.";

// The response of a grant panel whose task was called off.
inline constexpr int kGrantPanelAborted = -1001;

// Calls off a grant panel that runs as a sheet: one shown ends with kGrantPanelAborted, one not
// yet shown is never shown. Main thread.
class GrantPanelCancellation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isCancelled() const { return m_cancelled; }
    void cancel();

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

// Runs a grant panel: app-modally without a window; else as a sheet over `over`, suspending
// until it closes. Its response (QDialog::Accepted or Rejected), or kGrantPanelAborted when
// `cancellation` was cancelled before or while the sheet was up. Main thread.
QCoro::Task<int> runRequiredGrantPanel(QPointer<QFileDialog> panel, QPointer<QWidget> over,
                                       QPointer<GrantPanelCancellation> cancellation = {});

// The prompt's words when the caller has none of its own: the folder's last component, to build thumbnails.
QString defaultFolderAccessMessage(const std::string& folder);

// Asks for access to one folder in the caller's words. Nothing when the user dismisses the
// panel, `grants` goes away, the sheet goes with its window, or `cancelled` answers true before
// the panel, while it is up as a sheet (which then ends) or once it closes; then nothing is
// stored. The grant is made for whatever folder the user chooses, stored and activated off the
// main thread; on success the folder joins the active grants and its set-aside bookmarks leave
// the shelf. Main thread.
QCoro::Task<std::optional<FolderAccessRequestResult>> promptForAccess(QPointer<FolderAccessGrant> grants,
                                                                     std::string folder, QString message,
                                                                     QPointer<QWidget> over,
                                                                     FolderAccessPanel panel = {},
                                                                     std::function<bool()> cancelled = {});

// Folders the user chose to import from become granted folders, as if granted in a folder panel:
// each one no active grant covers yet is stored and activated off the main thread and joins the
// active grants. One that cannot be stored is left as it was. Main thread.
QCoro::Task<void> grantChosenFolders(QPointer<FolderAccessGrant> grants, std::vector<std::string> folders);

}  // namespace ovelmere
