/*
 * Decides whether a save may write its companions beside the image, and asks for folder access
 * when the destination lies outside the active folders. A covered folder passes without a prompt;
 * otherwise companionPolicy takes the prompt lease and loops through alert, folder panel and a new
 * coverage test. Window, coordinator and grants are weak pointers because they can vanish while a
 * prompt is open. Giving up ends in EditorSaveCancelled, not in a policy.
 */
#include "app/editor/save/EditorSaveCompanionPlan.h"

#include <filesystem>
#include <functional>
#include <memory>

#include <QFile>
#include <QMessageBox>
#include <QPromise>
#include <QPushButton>
#include <QTimer>
#include <qcoro/qcorofuture.h>

#include "app/editor/save/EditorSaveTypes.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/GrantRegistry.h"

namespace ovelmere::EditorSaveCompanionPlan {

namespace {

namespace fs = std::filesystem;

// These titles are also the answers: runAlert returns the chosen button's text and companionPolicy
// compares it with them, so no two may be alike.
const QString kGrant = QStringLiteral("Grant Folder Access\u2026");
const QString kImageOnly = QStringLiteral("Save Image Only");
const QString kCancel = QStringLiteral("Cancel");

// The destination's folder: its path less one trailing "/" and its last component.
std::string destinationFolder(std::string destination)
{
    // parent_path of /photos/a.jpg/ would be /photos/a.jpg; with the slash dropped it is /photos.
    // The size test keeps a lone / from becoming empty.
    if (destination.size() > 1 && destination.ends_with('/'))
        destination.pop_back();
    return fs::path(destination).parent_path().string();
}

QString inQuotes(const std::string& text)
{
    return QStringLiteral("\u201C") + QFile::decodeName(text.c_str()) + QStringLiteral("\u201D");
}

bool isCovered(const EditorSaveFolderAccess& access, const std::string& folder)
{
    // The active roots are read on each call, so a folder granted while this save waited is seen
    // by the next test.
    return !access.grants || GrantRegistry::isCovered(folder, access.grants->activatedRoots());
}

// Shows an alert over the window (application-modal without one); the title of the button
// chosen, empty when it closed otherwise, or when it went with its window: the save never waits
// on an alert that no longer exists, so the prompt lease it holds is always given back.
QCoro::Task<QString> runAlert(QMessageBox::Icon icon, QString title, QString text, QStringList buttons,
                              QPointer<QWidget> window, std::function<bool()> isCancelled = {})
{
    QPointer<QMessageBox> alert = new QMessageBox(icon, title, title, QMessageBox::NoButton, window);
    alert->setInformativeText(text);
    alert->setAccessibleName(title);
    for (const QString& button : buttons) {
        QPushButton* added = alert->addButton(button, button == kCancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        added->setAccessibleName(button);
        // Escape or closing the box then counts as Cancel.
        if (button == kCancel)
            alert->setEscapeButton(added);
    }
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    auto chosen = std::make_shared<QString>();
    auto answered = std::make_shared<QPromise<void>>();
    answered->start();
    // Normally called twice, when the alert closes and again when it is destroyed; the test makes
    // the second call do nothing.
    const auto finish = [answered] {
        if (!answered->future().isFinished())
            answered->finish();
    };
    QMessageBox* shown = alert.data();
    QObject::connect(shown, &QDialog::finished, shown, [shown, chosen, finish] {
        // The title is stored before finish, because finishing lets the coroutine go on to read
        // it. When the timer ends the alert no button was clicked, so the text stays empty.
        if (shown->clickedButton())
            *chosen = shown->clickedButton()->text();
        finish();
    });
    // Covers an alert deleted with its window without having been closed, which would otherwise
    // leave the coroutine waiting.
    QObject::connect(shown, &QObject::destroyed, finish);
    // A save cancelled while its alert is up ends the alert as if no button was chosen.
    if (isCancelled) {
        // A child of the alert, so the polling ends with it. A cancellation is noticed after about
        // 100 ms.
        auto* watch = new QTimer(shown);
        watch->setInterval(100);
        QObject::connect(watch, &QTimer::timeout, shown, [shown, isCancelled] {
            if (isCancelled())
                shown->done(QDialog::Rejected);
        });
        watch->start();
    }
    alert->open();
    co_await answered->future();
    // Null when the alert went with its window; nothing is left to delete then.
    if (alert)
        alert->deleteLater();
    co_return *chosen;
}

QCoro::Task<void> presentWarning(QString title, QString message, QPointer<QWidget> window,
                                 std::function<bool()> isCancelled = {})
{
    QStringList ok{QStringLiteral("OK")};
    co_await runAlert(QMessageBox::Warning, std::move(title), std::move(message), std::move(ok), window,
                      std::move(isCancelled));
}

QString promptText(const std::string& destination, const std::string& folder, bool allowsImageOnly, bool omitsSidecar)
{
    const std::string fileName = fs::path(destination).filename().string();
    if (!allowsImageOnly)
        return inQuotes(fileName) +
               QStringLiteral(" already has Ovelmere state that must stay synchronized with its pixels. Folder access is "
                              "required so Ovelmere can replace the image without leaving stale catalog, thumbnail, "
                              "analysis, or recipe information behind.");
    return inQuotes(fileName) + QStringLiteral(" is outside Ovelmere\u2019s active folders. Grant access to ") +
           inQuotes(GrantRegistry::displayName(folder)) + QLatin1Char(' ') +
           (omitsSidecar ? QStringLiteral("so the catalog can stay synchronized")
                         : QStringLiteral("so the recipe sidecar can be written and the catalog can stay synchronized")) +
           QStringLiteral(", or save only the image file.");
}

QString chooserMessage(const std::string& folder, bool omitsSidecar, bool sidecarExisted)
{
    // Removing an older sidecar is mentioned only when this save writes none and one was there
    // when the name was chosen.
    const QString purpose = !omitsSidecar ? QStringLiteral("write the recipe sidecar and keep the catalog synchronized")
                            : sidecarExisted
                                ? QStringLiteral("keep the catalog synchronized and remove the older recipe sidecar beside the photo")
                                : QStringLiteral("keep the catalog synchronized");
    return QStringLiteral("Choose ") + inQuotes(GrantRegistry::displayName(folder)) +
           QStringLiteral(" or one of its parent folders so Ovelmere can ") + purpose + QLatin1Char('.');
}

// Gives the lease back on every way out of the prompt.
struct LeaseRelease {
    // Weak, as the coordinator may be destroyed while a prompt is open; the release is skipped
    // then.
    QPointer<EditorSaveDestinationCoordinator> coordinator;
    QUuid lease;
    ~LeaseRelease()
    {
        if (coordinator)
            coordinator->releasePromptLease(lease);
    }
};

}  // namespace

QCoro::Task<EditorSaveCompanionPolicy> companionPolicy(EditorSaveDestinationCoordinator::Reservation reservation,
                                                       bool destinationIsUntracked, bool stripAllMetadata,
                                                       QPointer<QWidget> window,
                                                       QPointer<EditorSaveDestinationCoordinator> coordinator,
                                                       EditorSaveFolderAccess access,
                                                       std::shared_ptr<const std::atomic<bool>> cancelled)
{
    using Failure = EditorSaveDestinationCoordinator::ReservationFailure;
    if (!coordinator || !coordinator->isReservationActive(reservation))
        throw std::runtime_error(Failure{Failure::Kind::noLongerActive, {}}.description());
    const EditorSaveCompanionPolicy full{reservation.sidecarURL};
    const std::string folder = destinationFolder(reservation.destination);
    // No lease is taken on this path, so a save into a granted folder does not wait for another
    // save's prompt.
    if (isCovered(access, folder))
        co_return full;

    // A save whose editor window closed asks nothing: its prompt would have no window to belong to.
    const bool hadWindow = !window.isNull();
    // A null window was either never given or destroyed since. hadWindow tells these apart, so a
    // save started without a window is not cancelled for lacking one.
    const auto isCancelled = [cancelled, window, hadWindow] { return (cancelled && cancelled->load()) || (hadWindow && !window); };
    auto acquiring = coordinator->acquirePromptLease(isCancelled);
    const std::optional<QUuid> acquired = co_await std::move(acquiring);
    if (!acquired)
        throw EditorSaveCancelled();
    const QUuid lease = *acquired;
    // Built as soon as the lease is held, so each co_return and throw below gives it back.
    const LeaseRelease release{coordinator, lease};
    // A prompt of another save may have granted the folder meanwhile.
    if (isCovered(access, folder))
        co_return full;
    // Saving the image alone would leave an existing sidecar or row describing other pixels.
    const bool allowsImageOnly = destinationIsUntracked && !reservation.sidecarExistedWhenChosen;
    QStringList buttons{kGrant};
    if (allowsImageOnly)
        buttons << kImageOnly;
    buttons << kCancel;
    const QString text = promptText(reservation.destination, folder, allowsImageOnly, stripAllMetadata);
    const QString message = chooserMessage(folder, stripAllMetadata, reservation.sidecarExistedWhenChosen);
    while (true) {
        // Tested on every round, since the coordinator or the grants may have gone during the
        // waits below.
        if (!coordinator || !access.grants || isCancelled())
            throw EditorSaveCancelled();
        const QString answer = co_await runAlert(QMessageBox::Information,
                                                 QStringLiteral("Allow Ovelmere to finish this save"), text, buttons, window,
                                                 isCancelled);
        // The default policy has no sidecarURL, so full() is false and only the image is saved.
        if (answer == kImageOnly)
            co_return EditorSaveCompanionPolicy{};
        // Cancel and an alert closed without a button, whose answer is empty, both end here.
        if (answer != kGrant)
            throw EditorSaveCancelled();
        auto asking = promptForAccess(access.grants, folder, message, window, access.panel, isCancelled);
        const std::optional<FolderAccessRequestResult> granted = co_await std::move(asking);
        if (!granted)
            continue;  // the panel was dismissed
        if (granted->failed) {
            co_await presentWarning(QStringLiteral("Folder access couldn\u2019t be saved"), QString::fromStdString(granted->text),
                                    window, isCancelled);
            continue;
        }
        // A stored grant may still be for the wrong folder. With the photo in /photos/trip,
        // choosing /photos covers it; choosing /videos leads to the warning and another round.
        if (isCovered(access, folder))
            co_return full;
        // filename() is empty for a path ending in a slash, such as /videos/, so the whole path is
        // shown then.
        std::string grantedName = fs::path(granted->text).filename().string();
        if (grantedName.empty())
            grantedName = granted->text;
        co_await presentWarning(QStringLiteral("That folder doesn\u2019t contain the saved photo"),
                                QStringLiteral("You granted access to ") + inQuotes(grantedName) +
                                    QStringLiteral(", but the save destination is in:\n\n") +
                                    QFile::decodeName(folder.c_str()) +
                                    QStringLiteral("\n\nChoose that folder or one of its parent folders."),
                                window, isCancelled);
    }
}

}  // namespace ovelmere::EditorSaveCompanionPlan
