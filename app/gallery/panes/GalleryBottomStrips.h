#pragma once

#include <functional>

#include <QWidget>

#include "app/gallery/panes/GalleryJobStripRule.h"

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace ovelmere {

// The strips stacked at the foot of the gallery column, under the pill bar, top to bottom: the
// Select All failure, a running description or look-alike search, that search's outcome, a face
// search's progress, and the row of long-job strips. The areas that own a strip put it in its place and show or hide it;
// the job-strip row shows while the job-strip rule holds for what the services publish. The
// description-search strips and the job strips each sit on a panel under a divider, which
// shows only while its strip does. Main thread.
class GalleryBottomStrips : public QWidget {
    Q_OBJECT
public:
    enum class Strip { selectAllReadFailed = 0, semanticSearch, semanticOutcome, faceSearchProgress };

    // The job-strip row's insets and spacing follow `textScale`.
    explicit GalleryBottomStrips(double textScale = 1.0, QWidget* parent = nullptr);

    // A new text size: the panels' insets and spacing follow it (their strips follow it themselves).
    Q_INVOKABLE void setTextScale(double textScale);
    void setStrip(Strip place, QWidget* strip);
    void addJobStrip(QWidget* strip);
    // Stays after every job strip, however late one joins the row.
    void setJobRowEnd(QWidget* widget);
    // Reads what the services publish; called again by `refresh`.
    void setJobStripInputs(std::function<GalleryJobStripInputs()> inputs);
    bool jobStripIsVisible() const;
    QWidget* jobStripRow() const { return m_jobRow; }
    // A search or a long job is being reported: the pill bar then keeps its distance above.
    bool reportsWork() const;

public slots:
    void refresh();

signals:
    void reportsWorkChanged(bool reports);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void noteReportsWork();
    // Each description-search panel follows whether its strip is to show.
    void showPanels();

    QVBoxLayout* m_column = nullptr;
    QWidget* m_slots[4] = {};
    QBoxLayout* m_holders[4] = {};
    QWidget* m_jobRow = nullptr;
    QHBoxLayout* m_jobStrips = nullptr;
    QWidget* m_jobRowEnd = nullptr;
    std::function<GalleryJobStripInputs()> m_inputs{};
    bool m_reportsWork = false;
};

}  // namespace ovelmere
