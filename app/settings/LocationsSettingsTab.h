#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace ovelmere {

class CopyDestinationBookmarkStore;
class CopyToDestinationService;
class RemovableStorageImportService;
namespace platform {
class Preferences;
}

// The "Locations" tab: where removable-storage imports copy to, where Copy To opens, whether
// copies go into dated folders, and where copies of Apple Photos originals go. It never moves,
// copies or deletes anything on disk. Main thread; choosers and questions are modal.
class LocationsSettingsTab : public QWidget {
    Q_OBJECT
public:
    using FolderChooser = std::function<std::optional<std::string>(const QString& message, const QString& prompt,
                                                                   const std::optional<std::string>& startingAt)>;
    struct Services {
        RemovableStorageImportService* removableImport = nullptr;
        CopyToDestinationService* copyTo = nullptr;
        CopyDestinationBookmarkStore* copyDestinations = nullptr;
        FolderChooser chooseFolder{};  // the modal folder panel when empty
    };

    LocationsSettingsTab(platform::Preferences& preferences, Services services, QWidget* parent = nullptr);

    // Reads the Apple Photos download folder again, as when the tab is shown.
    void refreshApplePhotosFolder();

    QLabel* removableValue() const { return m_removableValue; }
    QPushButton* removableSet() const { return m_removableSet; }
    QPushButton* removableClear() const { return m_removableClear; }
    QLabel* copyToValue() const { return m_copyToValue; }
    QPushButton* copyToClear() const { return m_copyToClear; }
    QLabel* applePhotosValue() const { return m_applePhotosValue; }
    QLabel* applePhotosDefaultNote() const { return m_applePhotosDefault; }
    QPushButton* applePhotosSet() const { return m_applePhotosSet; }
    QPushButton* applePhotosReset() const { return m_applePhotosReset; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* removableRow();
    QWidget* copyToRow();
    QWidget* applePhotosRow();
    void showRemovable();
    void showCopyTo();
    void setRemovableDestination();
    void clearRemovableDestination();
    void setCopyToDestination();
    void setApplePhotosFolder();
    std::optional<std::string> chooseFolder(const QString& message, const QString& prompt,
                                            const std::optional<std::string>& startingAt);

    platform::Preferences& m_preferences;
    Services m_services;
    QLabel* m_removableValue = nullptr;
    QPushButton* m_removableSet = nullptr;
    QPushButton* m_removableClear = nullptr;
    QLabel* m_copyToValue = nullptr;
    QPushButton* m_copyToSet = nullptr;
    QPushButton* m_copyToClear = nullptr;
    QLabel* m_applePhotosValue = nullptr;
    QLabel* m_applePhotosDefault = nullptr;
    QPushButton* m_applePhotosSet = nullptr;
    QPushButton* m_applePhotosReset = nullptr;
};

// Shows a path, or "(not set)" in the secondary colour when there is none.
void showPathOrNotSet(QLabel* label, const QString& path);

}  // namespace ovelmere
