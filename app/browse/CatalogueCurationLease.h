#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace ovelmere {

// Curation edits (flags, labels, ratings, stacks, collections, keywords) take a claim first;
// while a backup or restore runs no claim is granted and the user is told once per busy
// period. Main thread.
class CatalogueCurationLease : public QObject {
    Q_OBJECT
public:
    explicit CatalogueCurationLease(QObject* parent = nullptr);

    // Granted claims must be released once; releasing never lowers the count below zero.
    bool claim(const QString& refusalText);
    void release();
    int liveClaims() const { return m_liveClaims; }

    void setBackupOrRestoreRunning(bool running);
    bool isBusy() const { return m_busy; }

signals:
    // A refusal the user should hear about (once per busy period).
    void refused(const QString& text);

private:
    bool m_busy = false;
    bool m_toldThisPeriod = false;
    int m_liveClaims = 0;
};

}  // namespace ovelmere
