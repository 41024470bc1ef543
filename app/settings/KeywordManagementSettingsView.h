#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace ovelmere {

class CatalogueCurationLease;

// Which keyword rows the list counts: the token is what the core is given.
enum class KeywordManagementOriginFilter { both, autoCreated, face, user };
std::string_view originToken(KeywordManagementOriginFilter filter);
QString displayName(KeywordManagementOriginFilter filter);
// The case of a token, compared exactly; none for anything else.
std::optional<KeywordManagementOriginFilter> originFilterFromToken(std::string_view token);

// "user + auto · orphaned" and the like: the origin bits set, then a collection or orphan note.
QString keywordOriginLine(const coreapi::KeywordManagementRow& row);
// "1 keyword", "0 keywords".
QString keywordCountText(size_t count);
// "Deleted 1 keyword row.", "Deleted 0 keyword rows."
QString deletedKeywordRowsText(uint64_t count);

// The Keywords tab: every keyword path of the catalogue with how it is used, filtered by origin,
// and deletion of paths with everything under them after a question. Photos and files are never
// touched. Main thread.
class KeywordManagementSettingsView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::function<QCoro::Task<std::vector<coreapi::KeywordManagementRow>>(std::string origin, bool collections,
                                                                             bool orphaned)>
            rows{};  // the core's keyword management rows when empty
        std::function<QCoro::Task<uint64_t>(std::vector<std::string> paths)> deletePaths{};  // the core's when empty
        CatalogueCurationLease* curation = nullptr;  // none: curation is always allowed
        std::function<bool()> backupOrRestoreRunning{};
    };

    KeywordManagementSettingsView(Services services, QWidget* parent = nullptr);

    QCoro::Task<void> load();
    void reload();
    void deleteSelected();
    void deleteRow(const coreapi::KeywordManagementRow& row);
    // The backup service's state changed: the delete controls follow it.
    void refreshEnabledState();

    const std::vector<coreapi::KeywordManagementRow>& rows() const { return m_rows; }
    const std::set<std::string>& selectedPaths() const { return m_selectedPaths; }
    // The keyword rows deleting `paths` removes: every row of each path and of the paths under
    // it, whatever its origin.
    int64_t keywordRowsRemovedWith(const std::vector<std::string>& paths) const;
    bool isLoading() const { return m_isLoading; }
    const QString& statusText() const { return m_statusText; }

    QButtonGroup* originPicker() const { return m_origin; }
    QCheckBox* showCollectionsToggle() const { return m_showCollections; }
    QCheckBox* showOrphanedToggle() const { return m_showOrphaned; }
    QListWidget* list() const { return m_list; }
    QLabel* countLabel() const { return m_count; }
    QPushButton* reloadButton() const { return m_reload; }
    QPushButton* deleteSelectedButton() const { return m_deleteSelected; }

signals:
    // Keyword rows were deleted: the views showing the catalogue reload.
    void catalogueDidChange();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void confirmDelete(std::vector<coreapi::KeywordManagementRow> rows);
    QCoro::Task<void> deleteRows(std::vector<coreapi::KeywordManagementRow> rows);
    bool curationAllowedNow();
    void showRows();
    void showState();
    void adoptListSelection();

    Services m_services;
    KeywordManagementOriginFilter m_originFilter = KeywordManagementOriginFilter::both;
    bool m_showCollectionsOn = true;
    bool m_showOrphanedOn = true;
    std::vector<coreapi::KeywordManagementRow> m_rows{};
    std::set<std::string> m_selectedPaths{};
    // Every keyword path whatever the filters, with its counts over all origins.
    std::vector<coreapi::KeywordManagementRow> m_allKeywordRows{};
    bool m_isLoading = false;
    int m_loadGeneration = 0;
    QString m_statusText{};

    QButtonGroup* m_origin = nullptr;
    QCheckBox* m_showCollections = nullptr;
    QCheckBox* m_showOrphaned = nullptr;
    QLabel* m_count = nullptr;
    QProgressBar* m_spinner = nullptr;
    QPushButton* m_reload = nullptr;
    QPushButton* m_deleteSelected = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
};

}  // namespace ovelmere
