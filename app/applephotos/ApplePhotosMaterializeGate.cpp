/*
 * Runs a probe, question and download sequence over a list of image records. ensureOriginals looks
 * for missing files off the main thread, asks the lookup for an external identifier of the missing
 * ones, and puts one question for those that have one. Skip lets the command continue, cancel
 * stops it, and download hands the pairs to a sequential fetch that updates the progress members.
 * The three injected functions fall back to a message box, a core query and a fetch that just logs
 * a warning. The gate can be destroyed while a step is suspended, so both member coroutines check
 * a QPointer before touching members again.
 */
#include "app/applephotos/ApplePhotosMaterializeGate.h"

#include <sys/stat.h>

#include <set>

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "app/cloud/SinglePhotoDownload.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

// Maps the clicked button back to a choice by its title, so the texts compared here must match
// those built in applePhotosGateQuestion. Both "Download Original" and "Download Originals" pass
// the prefix test. Any other title, or no clicked button at all, counts as cancel.
ApplePhotosGateChoice askWithMessageBox(const ApplePhotosGateQuestion& question)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setText(question.title);
    box.setInformativeText(question.text);
    box.setAccessibleName(question.title);
    std::vector<QPushButton*> buttons;
    for (const QString& title : question.buttons) {
        QPushButton* button = box.addButton(title, QMessageBox::AcceptRole);
        button->setAccessibleName(title);
        buttons.push_back(button);
    }
    // The first title is the default: Skip for many photos, Cancel for one. front() needs a
    // question with at least one button.
    box.setDefaultButton(buttons.front());
    box.exec();
    const QString chosen = box.clickedButton() ? box.clickedButton()->text() : QString();
    if (chosen == QStringLiteral("Skip"))
        return ApplePhotosGateChoice::skip;
    if (chosen.startsWith(QStringLiteral("Download")))
        return ApplePhotosGateChoice::download;
    return ApplePhotosGateChoice::cancel;
}

QCoro::Task<std::optional<std::string>> coreExternalSourceID(int64_t imageID)
{
    co_return co_await coreapi::getExternalSourceId(imageID);
}

// The Photos framework cannot be reached here: no original comes back.
QCoro::Task<void> unavailableMaterialize(std::string externalSourceID, std::string filePath)
{
    // The task ends normally after the warning, so the caller cannot tell from it that no file
    // arrived.
    printConsoleLine("Apple Photos original of " + filePath + " (" + externalSourceID + ") was not downloaded: " +
                         kApplePhotosDownloadsUnavailable,
                     platform::LogLevel::warning);
    co_return;
}

}  // namespace

ApplePhotosGateQuestion applePhotosGateQuestion(bool batch, int64_t pairCount, int64_t selectedCount)
{
    if (batch)
        return {QStringLiteral("Some photos are only in iCloud"),
                QString::number(pairCount) + QStringLiteral(" of the ") + QString::number(selectedCount) +
                    QStringLiteral(" selected photos are stored only in iCloud, not on this computer. Download the "
                                   "originals to continue, or skip them."),
                {QStringLiteral("Skip"), QStringLiteral("Download Originals"), QStringLiteral("Cancel")}};
    return {QStringLiteral("This photo is only in iCloud"),
            QStringLiteral("It\u2019s stored only in iCloud, not on this computer. Download the original to continue?"),
            {QStringLiteral("Cancel"), QStringLiteral("Download Original")}};
}

ApplePhotosMaterializeGate::ApplePhotosMaterializeGate(Ask ask, ExternalSourceID lookup, Materialize materialize,
                                                       QObject* parent)
    : QObject(parent)
    , m_ask(ask ? std::move(ask) : Ask(&askWithMessageBox))
    , m_lookup(lookup ? std::move(lookup) : ExternalSourceID(&coreExternalSourceID))
    , m_materialize(materialize ? std::move(materialize) : Materialize(&unavailableMaterialize))
{
}

// Uses stat, which follows links, so a link to an existing file counts as present and a dangling
// one as absent. A path that cannot be examined for another reason, such as a forbidden folder, is
// absent too. Duplicates stay in the result.
QCoro::Task<std::vector<std::string>> ApplePhotosMaterializeGate::absentFiles(std::vector<std::string> paths)
{
    auto probing = runOnBlockingMetadataQueue([paths = std::move(paths)] {
        std::vector<std::string> absent;
        for (const std::string& path : paths) {
            struct stat facts {};
            if (::stat(path.c_str(), &facts) != 0 || S_ISDIR(facts.st_mode))
                absent.push_back(path);
        }
        return absent;
    });
    co_return co_await std::move(probing);
}

void ApplePhotosMaterializeGate::setState(bool materializing, int64_t processed, int64_t total)
{
    m_isMaterializing = materializing;
    m_processedCount = processed;
    m_totalCount = total;
}

QCoro::Task<bool> ApplePhotosMaterializeGate::ensureOriginals(std::vector<coreapi::ImageRecord> records, bool batch)
{
    // Becomes null when the gate is destroyed, while the coroutine frame with its own copies of
    // the records lives on.
    QPointer self(this);
    std::vector<std::string> paths;
    paths.reserve(records.size());
    for (const coreapi::ImageRecord& record : records)
        paths.push_back(record.filePath);
    auto probing = absentFiles(std::move(paths));
    const std::vector<std::string> absentList = co_await std::move(probing);
    if (!self)
        co_return false;
    // A set keeps the test per record cheap. The pairs are still built per record, so two records
    // with the same missing path give two pairs.
    const std::set<std::string> absent(absentList.begin(), absentList.end());
    std::vector<Pair> pairs;
    for (const coreapi::ImageRecord& record : records) {
        if (!absent.contains(record.filePath))
            continue;
        auto asking = m_lookup(record.id);
        const std::optional<std::string> externalID = co_await std::move(asking);
        if (!self)
            co_return false;
        // A missing file without an identifier cannot be fetched, so it is left out of the
        // question and does not hold up the command.
        if (externalID && !externalID->empty())
            pairs.push_back({record, *externalID});
    }
    // Nothing can be fetched, either because the files are present or because the missing ones
    // have no identifier. The command goes on without a question.
    if (pairs.empty())
        co_return true;
    const ApplePhotosGateQuestion question =
        applePhotosGateQuestion(batch, static_cast<int64_t>(pairs.size()), static_cast<int64_t>(records.size()));
    switch (m_ask(question)) {
    case ApplePhotosGateChoice::skip: co_return true;
    case ApplePhotosGateChoice::cancel: co_return false;
    case ApplePhotosGateChoice::download: break;
    }
    // The default question runs a nested event loop, in which the gate can be destroyed.
    if (!self)
        co_return false;
    co_return co_await download(std::move(pairs));
}

// Counts attempts, not successes, because the fetch returns nothing. Three pairs move the state
// through 0, 1, 2 and 3 of 3, and the last call clears the running flag but keeps the counts
// readable. The result is true unless the gate disappears during a fetch.
QCoro::Task<bool> ApplePhotosMaterializeGate::download(std::vector<Pair> pairs)
{
    QPointer self(this);
    const auto total = static_cast<int64_t>(pairs.size());
    setState(true, 0, total);
    int64_t processed = 0;
    for (const Pair& pair : pairs) {
        auto fetching = m_materialize(pair.externalSourceID, pair.record.filePath);
        co_await std::move(fetching);
        if (!self)
            co_return false;
        setState(true, ++processed, total);
    }
    setState(false, processed, total);
    co_return true;
}

}  // namespace ovelmere
