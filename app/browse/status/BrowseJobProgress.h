#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

namespace ovelmere {

// How a job's strip shows it: counts in the locale's grouping ("1,234") or as plain digits, the
// bar's width in points before the text scale, whether Cancel is a borderless button, and whether
// the strip stands in a row of its own (8 points apart, no top inset) rather than the frame the
// job strips share (10 points apart at the text scale, 6 points from the top).
struct BrowseJobLook {
    bool groupsDigits = false;
    int barWidth = 190;
    bool borderlessCancel = false;
    bool ownRow = false;
};

// The observable progress of one kind of long job of the browse tab (copying, zipping,
// exporting resized copies): running, files done of files planned, and a stop request the
// job's worker reads between files. Main thread; `workerProgress` may be called from any thread.
class BrowseJobProgress : public QObject {
    Q_OBJECT
public:
    explicit BrowseJobProgress(QString verb, QObject* parent = nullptr, BrowseJobLook look = {});

    const QString& verb() const { return m_verb; }
    const BrowseJobLook& look() const { return m_look; }
    bool isRunning() const { return m_running; }
    int processed() const { return m_processed; }
    int total() const { return m_total; }
    // "Copying… 3 of 10".
    QString text() const;

    // Begins a run: the stop request of an earlier run is forgotten.
    void start(int total);
    void finish();
    void requestCancel();
    // A job another service runs: its counts as it reports them (starting the run on the first).
    void follow(bool running, int processed, int total);
    // What the worker asks between files: answers false once a stop was requested, and posts
    // the number done to the main thread.
    std::function<bool(int done, int total)> workerProgress();

signals:
    void changed();
    // Cancel was asked; a job another service runs passes it on.
    void cancelAsked();

private:
    void setProcessed(int processed);

    QString m_verb;
    BrowseJobLook m_look;
    bool m_running = false;
    int m_processed = 0;
    int m_total = 0;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace ovelmere
