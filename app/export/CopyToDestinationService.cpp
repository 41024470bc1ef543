/*
 * Keeps one folder as a bookmark in the preferences and turns it back into a usable path on
 * demand. Storing mints the bookmark, writes it, synchronizes and reads it back, and undoes a
 * write that did not hold. Resolving runs the other way: it takes access to the folder and renews
 * a stale bookmark before it hands out the path. The display path is a separate copy for the
 * views, updated by storing, resolving and clearing, and by an asynchronous load that gives way to
 * the other three.
 */
#include "app/export/CopyToDestinationService.h"

#include <cstdio>

#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

// Flushes at once, because standard output is buffered when it goes to a file or a pipe and the
// line would show late.
void printLine(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

QString displayPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

CopyToDestinationService::CopyToDestinationService(platform::Preferences& preferences, NoticeOnce& notice,
                                                   QObject* parent)
    : QObject(parent), m_preferences(preferences), m_notice(notice)
{
}

void CopyToDestinationService::setDefaultDisplayPath(const QString& path)
{
    // Setting the same path again emits nothing. On a real change the field is updated before the
    // signal, so a slot that reads defaultDisplayPath() gets the new value.
    if (path == m_displayPath)
        return;
    m_displayPath = path;
    emit defaultDisplayPathChanged(path);
}

std::optional<fs::path> CopyToDestinationService::resolveDefaultDestination()
{
    const std::optional<std::vector<uint8_t>> stored = m_preferences.dataValue(kDefaultKey);
    if (!stored)
        return std::nullopt;
    const platform::BookmarkResolution resolution = platform::resolveBookmark(*stored);
    // The failure may pass, for example once a disk is mounted again, so the key is left alone and
    // a later call tries the same bookmark.
    if (resolution.state == platform::BookmarkState::failed) {
        const platform::BookmarkError error = resolution.error.value_or(platform::BookmarkError{});
        printLine("Copy To default destination unavailable right now — the saved default is KEPT: resolve failed with " +
                  error.domain + " " + std::to_string(error.code) + " — the saved default is KEPT");
        return std::nullopt;
    }
    // Access is taken before the path is returned, and also before a stale bookmark is minted anew
    // from that path.
    if (!platform::startAccess(resolution.path).ok()) {
        printLine("Copy To default destination unavailable right now — the saved default is KEPT: could not activate "
                  "access; the saved default is kept");
        return std::nullopt;
    }
    if (resolution.isStale()) {
        const platform::MintedBookmark fresh = platform::mintBookmark(resolution.path);
        // Empty data counts as a failed mint too: storing it would overwrite a bookmark that still
        // resolves.
        if (!fresh.ok() || fresh.data.empty()) {
            if (fresh.error)
                printLine("Copy To default destination: stale bookmark activated but the re-mint failed — keeping the "
                          "stored bookmark: " + fresh.error->description);
            printLine("Copy To default destination unavailable right now — the saved default is KEPT: stale, "
                      "activated, re-mint failed — the saved default is KEPT");
            return std::nullopt;
        }
        m_preferences.setData(kDefaultKey, fresh.data);
        m_preferences.synchronize();
        printLine("Copy To default destination re-minted from a stale bookmark: '" + resolution.path + "'");
    }
    setDefaultDisplayPath(displayPath(resolution.path));
    return fs::path(resolution.path);
}

bool CopyToDestinationService::setDefaultDestination(const fs::path& folder, bool alwaysAlert, QWidget* parent)
{
    // Minting comes before any change to the preferences, so a failure here has nothing to undo.
    const platform::MintedBookmark minted = platform::mintBookmark(folder.string());
    if (!minted.ok()) {
        reportDefaultNotSet(folder, "the security-scoped bookmark could not be created: " + minted.error->description,
                            alwaysAlert, parent);
        return false;
    }
    // Taken as the raw stored value, so a rollback puts back exactly what was there. Empty means
    // nothing was stored, and the rollback then removes the key.
    const std::optional<nlohmann::json> previous =
        m_preferences.hasStoredValue(kDefaultKey) ? m_preferences.value(kDefaultKey) : std::nullopt;
    m_preferences.setData(kDefaultKey, minted.data);
    const bool durable = m_preferences.synchronize().ok();
    // Two ways to fail: the synchronize reported an error, or the value read back is not the one
    // just written.
    if (!durable || m_preferences.dataValue(kDefaultKey) != minted.data) {
        // Memory gets the previous default back, or the next resolve and the next synchronize
        // would use the refused folder; a write that failed only after its rename left the file
        // with the refused one, so the previous is written again where the file takes it. A value
        // someone else stored meanwhile is theirs and stays.
        if (m_preferences.dataValue(kDefaultKey) == minted.data) {
            if (previous)
                m_preferences.set(kDefaultKey, *previous);
            else
                m_preferences.remove(kDefaultKey);
            (void)m_preferences.synchronize();
        }
        reportDefaultNotSet(folder, "the bookmark did not read back from the preferences store after it was written.",
                            alwaysAlert, parent);
        return false;
    }
    // Reached only after the read-back matched, so the path shown belongs to the bookmark stored.
    setDefaultDisplayPath(displayPath(folder.string()));
    return true;
}

void CopyToDestinationService::reportDefaultNotSet(const fs::path& folder, const std::string& reason, bool alwaysAlert,
                                                   QWidget* parent)
{
    printLine("Copy To default destination was NOT set: path='" + folder.string() + "' " + reason);
    // The log line above is written in either case. With alwaysAlert set, the claim is not even
    // tried, so the shared notice stays available for a later silent failure.
    if (!alwaysAlert && !m_notice.claim())
        return;
    QMessageBox alert(parent);
    alert.setIcon(QMessageBox::Information);
    alert.setText(QStringLiteral("This folder wasn't set as your default destination"));
    QString text = QStringLiteral("Ovelmere couldn't save the reference it needs to reach this folder later, so it left "
                                  "your default destination exactly as it was.");
    // An empty display path means no earlier folder is known here, so the text does not promise
    // that one is still in use.
    text += m_displayPath.isEmpty()
                ? QStringLiteral("\n\nNothing was changed or removed.")
                : QStringLiteral("\n\nNothing was changed or removed, and Copy to Default Destination still uses the "
                                 "folder you set before this.");
    text += QStringLiteral("\n\nTry choosing the folder again. If it is on a disk you just connected, let it finish "
                           "mounting first.");
    alert.setInformativeText(text);
    alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    alert.setAccessibleName(alert.text());
    alert.exec();
}

void CopyToDestinationService::clearDefaultDestination(QWidget* parent)
{
    QMessageBox alert(parent);
    alert.setIcon(QMessageBox::Information);
    alert.setText(QStringLiteral("Clear saved Copy To default destination?"));
    alert.setInformativeText(QStringLiteral(
        "The saved default will be forgotten. The Copy To picker will open at no particular folder until you set a new "
        "default.\n\nThis does not delete or modify any files on disk, and does not affect previously-used Copy To "
        "destinations — they remain available in the picker."));
    QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* clear = alert.addButton(QStringLiteral("Clear"), QMessageBox::AcceptRole);
    // Cancel answers both Return and Escape, so forgetting the default takes a deliberate click on
    // Clear.
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    alert.setAccessibleName(alert.text());
    alert.exec();
    // Compares the button itself, so closing the alert in some other way also leaves the default
    // in place.
    if (alert.clickedButton() != clear)
        return;
    m_preferences.remove(kDefaultKey);
    m_preferences.synchronize();
    setDefaultDisplayPath(QString());
}

QCoro::Task<void> CopyToDestinationService::loadDisplayPath()
{
    const std::optional<std::vector<uint8_t>> stored = m_preferences.dataValue(kDefaultKey);
    if (!stored)
        co_return;
    // The service may be destroyed while the coroutine waits, so the guard is checked on resuming
    // before any member is touched.
    QPointer self(this);
    // Where the folder is now, read without taking access; a default that does not resolve
    // shows no path.
    auto resolving = runOnBlockingMetadataQueue([data = *stored] { return platform::resolveBookmark(data); });
    const platform::BookmarkResolution resolution = co_await std::move(resolving);
    if (!self || resolution.state == platform::BookmarkState::failed || resolution.path.empty())
        co_return;
    // The default may have changed during the wait. If the user cleared it, the key no longer
    // equals the bookmark resolved here, and without this test the forgotten folder would appear
    // again.
    if (m_preferences.dataValue(kDefaultKey) != stored || !m_displayPath.isEmpty())
        co_return;
    setDefaultDisplayPath(displayPath(resolution.path));
}

}  // namespace ovelmere
