#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QDialog>
#include <qcoro/qcorotask.h>

#include "app/gallery/search/SearchSheetState.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace ovelmere {

class GallerySearchModel;
class SearchConditionBuilder;

// What the sheet needs of the catalogue's guards: the curation lease (no claim while a backup or a
// restore runs; the lease tells the user itself) and whether a backup or restore runs now.
struct SearchSheetGuards {
    std::function<bool()> claimCuration{};
    std::function<void()> releaseCuration{};
    std::function<bool()> backupOrRestoreRuns{};
    // Calls `changed` whenever a backup or restore starts or ends, for as long as `context` lives.
    std::function<void(QObject* context, std::function<void()> changed)> followBackupOrRestore{};
};

// The window-modal query sheet of a tab: edits a working copy of the tab's query one condition at
// a time, runs it ("Search"), clears the tab's query or closes without a change, and keeps named
// saved queries in the catalogue. The model is written only by Search, Clear Query or running a
// saved query. Main thread.
class GallerySearchSheet : public QDialog {
    Q_OBJECT
public:
    GallerySearchSheet(GallerySearchModel& model, coreapi::MediaType mediaType, std::function<void()> onCommit,
                       SearchSheetGuards guards = {}, QWidget* parent = nullptr);

    SearchSheetState& state() { return m_state; }
    SearchConditionBuilder* builder() const { return m_builder; }
    const std::vector<coreapi::SavedQueryInfo>& savedQueries() const { return m_savedQueries; }
    QString saveConfirmation() const;

    void search();
    void clearQuery();
    void openSaveField();
    QCoro::Task<void> save();
    QCoro::Task<void> runSavedQuery(int64_t id, QString name);
    QCoro::Task<void> removeSavedQuery(int64_t id);
    QCoro::Task<void> reloadSavedQueries();

    // The strip's connector choice and condition removal, as the pills do them.
    void setConnector(Connector connector, std::size_t index);
    void removeCondition(const QUuid& id);
    void editCondition(const QUuid& id);

    void setSaveName(const QString& name);
    // The texts and the height follow the application's text size: body 13 × scale, the title a
    // scaled headline, the captions and the save confirmation scaled caption and caption2; height 360 to 380 × scale.
    void setTextScale(double scale);
    QLabel* titleLabel() const { return m_title; }
    QLabel* emptyCaption() const { return m_emptyCaption; }
    QLabel* numericHelpCaption() const { return m_numericHelp; }
    QLabel* saveConfirmationLabel() const { return m_confirmation; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool backupOrRestoreRuns() const;
    void refresh();
    void updateCommands();
    void rebuildStrip();
    void rebuildSavedList();
    bool canSave() const;
    bool hasQueryOrCompleteDraft() const;
    bool addBuiltConditionIfComplete();

    GallerySearchModel& m_model;
    coreapi::MediaType m_mediaType;
    std::function<void()> m_onCommit;
    SearchSheetGuards m_guards;
    SearchSheetState m_state{};
    bool m_taken = false;

    std::vector<coreapi::SavedQueryInfo> m_savedQueries{};
    bool m_showSaveField = false;
    std::optional<QString> m_saveConfirmation{};
    std::optional<int64_t> m_highlightedSavedID{};

    SearchConditionBuilder* m_builder = nullptr;
    double m_textScale = 1.0;
    QLabel* m_title = nullptr;
    QLabel* m_numericHelp = nullptr;
    QLabel* m_emptyCaption = nullptr;
    QScrollArea* m_stripArea = nullptr;
    QWidget* m_strip = nullptr;
    QPushButton* m_saveQuery = nullptr;
    QLineEdit* m_saveNameField = nullptr;
    QPushButton* m_saveButton = nullptr;
    QToolButton* m_closeSaveField = nullptr;
    QPushButton* m_savedButton = nullptr;
    QListWidget* m_savedList = nullptr;
    QLabel* m_confirmation = nullptr;
    QPushButton* m_clearQuery = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_search = nullptr;
};

}  // namespace ovelmere
