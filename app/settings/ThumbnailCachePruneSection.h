#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ovelmere {

class ThumbnailCachePruneService;

// The last block of the Backup tab: starts, follows and stops the pruning of thumbnails that
// belong to no photo any more. Holds no state: everything shown is the service's.
class ThumbnailCachePruneSection : public QWidget {
    Q_OBJECT
public:
    explicit ThumbnailCachePruneSection(ThumbnailCachePruneService& service, QWidget* parent = nullptr);

    QPushButton* pruneButton() const { return m_prune; }
    QPushButton* stopButton() const { return m_stop; }
    QLabel* summaryLabel() const { return m_summary; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();

    ThumbnailCachePruneService& m_service;
    QPushButton* m_prune = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_summary = nullptr;
};

}  // namespace ovelmere
