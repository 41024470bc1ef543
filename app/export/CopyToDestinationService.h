#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QObject>
#include <qcoro/qcorotask.h>

class QWidget;

namespace ovelmere {

class NoticeOnce;
namespace platform {
class Preferences;
}

// The Copy To default destination chosen in the settings ("copyToDefaultDestinationBookmark"),
// used by "Copy to Default Destination" without a picker. A stale bookmark is re-minted when the
// folder is found again; one that cannot be resolved right now is kept for the next attempt,
// never discarded. Log lines go to standard output. Main thread.
class CopyToDestinationService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDefaultKey = "copyToDefaultDestinationBookmark";

    // `notice` is the process-wide flag shared with the Copy To history's alert.
    CopyToDestinationService(platform::Preferences& preferences, NoticeOnce& notice, QObject* parent = nullptr);

    const QString& defaultDisplayPath() const { return m_displayPath; }
    void setDefaultDisplayPath(const QString& path);

    // The default folder, readable now; none when there is no default or it cannot be reached.
    std::optional<std::filesystem::path> resolveDefaultDestination();
    // The flag this service's alert shares with the Copy To history's alert.
    NoticeOnce& notice() const { return m_notice; }

    // Stores a bookmark of `folder`; false (told with an alert over `parent`) when it could not,
    // the previous default then kept in memory and on disk. With `alwaysAlert` false the alert
    // shows only when it claims `notice`.
    bool setDefaultDestination(const std::filesystem::path& folder, bool alwaysAlert, QWidget* parent = nullptr);
    // Asks first; only "Clear" forgets the default.
    void clearDefaultDestination(QWidget* parent = nullptr);
    // The stored default's folder for display, resolved on the blocking metadata queue without
    // taking access; shown only if nothing set a path meanwhile and the default is unchanged.
    QCoro::Task<void> loadDisplayPath();

signals:
    void defaultDisplayPathChanged(const QString& path);

private:
    void reportDefaultNotSet(const std::filesystem::path& folder, const std::string& reason, bool alwaysAlert,
                             QWidget* parent);

    platform::Preferences& m_preferences;
    NoticeOnce& m_notice;
    QString m_displayPath{};
};

}  // namespace ovelmere
