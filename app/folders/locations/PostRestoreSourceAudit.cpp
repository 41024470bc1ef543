/*
 * Reports source folders that cannot be reached after a catalogue restore, at most once per
 * pending flag. check() takes the result of a sweep and does nothing unless the flag is set in the
 * preferences. Broken roots are sorted, passed to the record hook and shown in an alert, from
 * which the user can open the operation log. Sweeps that find nothing wrong end the audit silently
 * at the second in a row.
 */
#include "app/folders/locations/PostRestoreSourceAudit.h"

#include <algorithm>

#include <QFile>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

#include "app/infrastructure/files/FileManagerOrder.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

// Words each status for the alert's list. eventReasonAndMessage() has its own wording for the same
// cases, so a new status needs an entry in both.
QString reasonLine(SourceLocationStatus status)
{
    switch (status) {
    case SourceLocationStatus::moved:
        return QStringLiteral("A saved location at or under this source may be missing, empty, or unreadable.");
    case SourceLocationStatus::driveDisconnected:
        return QStringLiteral("Its drive is not connected.");
    case SourceLocationStatus::needsAccess:
        return QStringLiteral("Ovelmere could not check this source with its current folder access.");
    }
    // Reached only by a value outside the listed cases. Leaving out a default label lets the
    // compiler warn when a status is added but not handled.
    return {};
}

}  // namespace

PostRestoreSourceAudit::PostRestoreSourceAudit(platform::Preferences& preferences, Hooks hooks)
    : m_preferences(preferences), m_hooks(std::move(hooks))
{
}

void PostRestoreSourceAudit::check(const BrokenSourceRoots& brokenRoots)
{
    if (!m_preferences.boolValue(kPendingKey)) {
        // Drops the count left by a finished audit. Otherwise the first clean sweep after another
        // restore would already pass the limit.
        m_cleanSweeps = 0;
        return;
    }
    if (brokenRoots.empty()) {
        // With the flag set, a first clean sweep brings the count to 1 and returns with the flag
        // untouched. A second brings it to 2 and goes on to clear the flag. If the second finds a
        // broken root instead, that is reported at once.
        if (++m_cleanSweeps <= 1)
            return;  // one clean sweep may still be short of the restored drives
    } else {
        m_cleanSweeps = 0;
    }
    // Cleared before anything is shown or recorded: the audit runs at most once per restore.
    m_preferences.setBool(kPendingKey, false);
    // Two clean sweeps end here, with the flag cleared and nothing recorded or shown.
    if (brokenRoots.empty())
        return;
    const std::vector<SourceAuditEntry> entries = auditList(brokenRoots);
    // Recording comes before the question, so the entries have been handed over by the time the
    // user chooses to view the log.
    if (m_hooks.record)
        m_hooks.record(entries);
    // An ask hook replaces the message box entirely, which lets the flow run without a window.
    // Either way, true means the user wants the log.
    const bool viewLogging = m_hooks.ask ? m_hooks.ask(entries) : askWithAlert(entries);
    if (viewLogging && m_hooks.showOperationLog)
        m_hooks.showOperationLog();
}

std::vector<SourceAuditEntry> PostRestoreSourceAudit::auditList(const BrokenSourceRoots& brokenRoots)
{
    std::vector<SourceAuditEntry> entries;
    for (const auto& [path, status] : brokenRoots)
        entries.push_back({path, status});
    // Paths are stored as bytes and are decoded with the file-name encoding for comparison. The
    // stable sort leaves entries that compare equal in the order they came in.
    std::stable_sort(entries.begin(), entries.end(), [](const SourceAuditEntry& a, const SourceAuditEntry& b) {
        return fileManagerOrderLess(QFile::decodeName(a.path.c_str()), QFile::decodeName(b.path.c_str()));
    });
    return entries;
}

QString PostRestoreSourceAudit::alertMessage(size_t count)
{
    return count == 1 ? QStringLiteral("A source folder needs attention") : QStringLiteral("Source folders need attention");
}

// A count of 1 gives “One source folder needs checking.”, and 3 gives “3 source folders need
// checking.” Zero has no wording of its own, since check() returns before asking when nothing is
// broken.
QString PostRestoreSourceAudit::alertInformativeText(size_t count)
{
    return QStringLiteral("The catalog was restored. ") +
           (count == 1 ? QStringLiteral("One source folder needs checking.")
                       : QString::number(count) + QStringLiteral(" source folders need checking.")) +
           QStringLiteral("\nIn Photos Sources, right-click for “Choose New Location…” or “Grant Access…”.");
}

// Each entry takes two lines, path then reason, with a blank line between entries.
QString PostRestoreSourceAudit::alertListText(const std::vector<SourceAuditEntry>& entries)
{
    QStringList blocks;
    for (const SourceAuditEntry& entry : entries)
        blocks << QFile::decodeName(entry.path.c_str()) + QStringLiteral("\n") + reasonLine(entry.status);
    return blocks.join(QStringLiteral("\n\n"));
}

QString PostRestoreSourceAudit::runSummary(size_t count)
{
    return QString::number(count) + QStringLiteral(" source folder") + (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" unavailable after restore.");
}

// The first string is a fixed code for the status, the second the sentence for people to read.
std::pair<std::string, std::string> PostRestoreSourceAudit::eventReasonAndMessage(SourceLocationStatus status)
{
    switch (status) {
    case SourceLocationStatus::moved:
        return {"restore_source_moved", "A saved location at or under this source could not be verified. It may be "
                                         "missing, empty, or unreadable."};
    case SourceLocationStatus::driveDisconnected:
        return {"restore_source_disconnected",
                "Source folder is on a drive that is not currently connected after restore."};
    case SourceLocationStatus::needsAccess:
        return {"restore_source_needs_access", "Ovelmere could not check this source with its current folder access."};
    }
    return {};
}

// Blocks until the box is closed. exec() runs its own event loop, so another check() can arrive
// meanwhile; it finds the pending flag already cleared and does not open a second alert.
bool PostRestoreSourceAudit::askWithAlert(const std::vector<SourceAuditEntry>& entries) const
{
    const QString message = alertMessage(entries.size());
    QMessageBox alert(QMessageBox::Warning, message, message, QMessageBox::NoButton, m_hooks.window);
    alert.setInformativeText(alertInformativeText(entries.size()));
    // The alert is the parent and deletes the list along with itself when the function returns.
    auto* list = new QTextEdit(&alert);
    list->setReadOnly(true);
    list->setFont(scaledFont(TextStyle::caption, currentTextScale(m_preferences)));
    list->setPlainText(alertListText(entries));
    // One entry gets a lower box than several; longer lists scroll inside the fixed height. With
    // the horizontal bar off, long paths wrap to the width.
    list->setFixedSize(340, entries.size() == 1 ? 72 : 124);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setAccessibleName(QStringLiteral("Source locations to check"));
    alert.layout()->addWidget(list);
    // The reject role lets Escape act as Close, so dismissing the box that way returns false and
    // leaves the log unopened.
    QPushButton* close = alert.addButton(QStringLiteral("Close"), QMessageBox::RejectRole);
    QPushButton* viewLogging = alert.addButton(QStringLiteral("View Logging"), QMessageBox::ActionRole);
    alert.setDefaultButton(close);
    alert.exec();
    return alert.clickedButton() == viewLogging;
}

}  // namespace ovelmere
