#pragma once

#include <QFont>
#include <QRect>
#include <QString>

#include "app/folders/sync/FolderSyncSweep.h"

class QPainter;

namespace ovelmere {

// The pending Folder Sync changes of a sidebar row: "+adds" and "−removals" (U+2212) on a
// green capsule. Counts below 1 show nothing. Main thread.
struct SyncBadgeChip {
    SyncDiff diff{};

    bool isEmpty() const { return diff.adds < 1 && diff.removals < 1; }
    QString addsText() const;
    QString removalsText() const;
    // Always both numbers: "3 new, 0 missing since last sync".
    QString helpText() const;
    int widthFor(const QFont& font) const;
    // Paints the chip right-aligned in `bounds`; returns its width.
    int paint(QPainter& painter, const QRect& bounds, const QFont& font) const;
};

// "+12 −3", one part per count of at least 1; empty when neither is.
QString syncBadgeSummary(int64_t adds, int64_t removals);

}  // namespace ovelmere
