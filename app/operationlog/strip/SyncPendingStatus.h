#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "app/operationlog/records/StripServiceStates.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ovelmere {

// The bar's fraction and the text of a sync being prepared, at a moment (ms since 1970).
struct SyncPreparationView {
    double fraction = 0;
    std::string text{};
};
SyncPreparationView syncPreparationView(const FolderSyncPreparation& preparation, int64_t nowMs);
// "Folder changes in …", or none when no folder changed.
std::optional<std::string> folderChangesText(const FolderSyncSweepState& sweep);

// The Folder Sync item: a live bar while a sync is prepared, else the changed folders waiting
// with "Sync All" (disabled while a scan runs), else nothing. Main thread; while a sync is
// prepared it redraws five times a second.
class SyncPendingStatus : public QWidget {
    Q_OBJECT
public:
    SyncPendingStatus(double textScale, std::function<void()> onSyncAll, QWidget* parent = nullptr);

    void setState(const FolderSyncSweepState& sweep, bool isScanning);
    // The strip row decides whether the item shows; the item shows only while it has something
    // to say, and never of its own accord once the row has hidden it.
    void setVisible(bool visible) override;
    // Fonts (the symbol's too), spacing and the bar's width follow a new UI text scale.
    Q_INVOKABLE void setTextScale(double textScale);
    QLabel* text() const { return m_text; }
    QLabel* symbol() const { return m_symbol; }
    QProgressBar* bar() const { return m_bar; }
    QPushButton* syncAllButton() const { return m_syncAll; }

private:
    void redraw();

    FolderSyncSweepState m_sweep;
    double m_textScale = 1.1;
    QProgressBar* m_bar = nullptr;
    QLabel* m_symbol = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_syncAll = nullptr;
    QTimer* m_timer = nullptr;
    bool m_chosen = true;  // the row's choice
    bool m_hasContent = false;
};

}  // namespace ovelmere
