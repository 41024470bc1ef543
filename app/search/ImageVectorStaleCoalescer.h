#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere::search {

// Writes the stale marks of photos whose search vectors no longer match them, and keeps the
// marks a write could not save so that `drain` can write them before a backup reads the
// catalogue. Every writer of stale marks goes through it, so it is the one that announces them.
// Main thread.
class ImageVectorStaleCoalescer : public QObject {
    Q_OBJECT
public:
    using Writer = std::function<QCoro::Task<coreapi::ImageVectorStaleMarkResult>(std::vector<int64_t>)>;

    // The core's own writer by default.
    explicit ImageVectorStaleCoalescer(Writer writer = {}, QObject* parent = nullptr);

    // The application's one instance.
    static ImageVectorStaleCoalescer& shared();

    // Writes the marks now; those the write refuses stay pending.
    QCoro::Task<coreapi::ImageVectorStaleMarkResult> mark(std::vector<int64_t> imageIDs);
    // Waits for the writes under way, then writes the pending marks: true when nothing is left
    // unwritten (also when there was nothing to write).
    QCoro::Task<bool> drain();

    size_t pendingCount() const { return m_pending.size(); }
    bool isWriting() const { return m_writing > 0; }

signals:
    void writesSettled();
    // Marks were written: the search index owes those photos a pass.
    void staleMarksWritten();

private:
    Writer m_writer;
    std::vector<int64_t> m_pending{};  // ascending, without repeats
    int m_writing = 0;
};

}  // namespace ovelmere::search
