#include "app/thumbnails/prune/ThumbnailCachePruneService.h"

#include <algorithm>
#include <chrono>

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "app/infrastructure/files/FileByteCount.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailCatalogue.h"

namespace ovelmere {

namespace Policy = ThumbnailCachePrunePolicy;
namespace Engine = ThumbnailCachePruneEngine;
using Event = ThumbnailOperationLog::Event;
using Severity = ThumbnailOperationLog::Severity;

namespace {

constexpr const char* kNotChanged = "The thumbnail cache was not changed.";
constexpr const char* kWriterRunning = "a catalog writer is running";
constexpr size_t kListedUnrecognised = 20;
constexpr size_t kListedFailures = 50;
const std::string kTryAgain = "\n\nTry again in a moment. If this keeps happening, note the time and get in touch.";

Policy::TitledText busyAlert()
{
    return {"Ovelmere is busy",
            "Finish or stop the current import, build, copy, sync, backup, restore, or culling job before pruning the "
            "thumbnail cache."};
}

Event logEvent(Severity severity, std::optional<std::string> path, std::string code, std::string message)
{
    return {.severity = severity, .filePath = std::move(path), .reasonCode = std::move(code), .message = std::move(message)};
}

Event busyEvent()
{
    return logEvent(Severity::warning, std::nullopt, "thumbnail_cache_prune_refused_busy",
                 "Ovelmere was busy with another job, so the thumbnail cache was not checked or changed.");
}

Event changedEvent(const std::string& reason)
{
    return logEvent(Severity::warning, std::nullopt, "thumbnail_cache_catalogue_changed",
                 "The catalog changed while the thumbnail cache was being checked (" + reason + "), so nothing was deleted.");
}

double uptimeSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct ThumbnailCachePruneService::Exit {
    std::vector<Event> events{};
    std::string outcome{};
    int64_t total = 0, succeeded = 0, skipped = 0, failed = 0;
    std::string logSummary{};
    std::optional<std::string> lastSummary{};
    std::optional<Policy::TitledText> alert{};
};

struct ThumbnailCachePruneService::CatalogueRead {
    bool ok = false;
    std::vector<std::string> paths{};
    double seconds = 0;
    std::string reason{};  // when not ok
    std::string detail{};
};

ThumbnailCachePruneService::ThumbnailCachePruneService(ThumbnailCatalogue& catalogue, ThumbnailOperationLog& operationLog,
                                                       WritersBusy writersBusy,
                                                       std::vector<ThumbnailCachePruneCatalogueWatch::Source> changeSources,
                                                       QObject* parent)
    : QObject(parent)
    , m_catalogue(catalogue)
    , m_operationLog(operationLog)
    , m_writersBusy(std::move(writersBusy))
    , m_changeSources(std::move(changeSources))
{
    m_ioQueue.setObjectName("thumbnail-cache-prune.io");
    m_ioQueue.setMaxThreadCount(1);
    m_writerWatch.setInterval(25);
    connect(&m_writerWatch, &QTimer::timeout, this, [this] {
        if (m_watch && catalogueWriterRunning()) {
            m_watch->noteChange("a catalog writer started");
            m_writerWatch.stop();
        }
    });
}

const std::vector<std::string>& ThumbnailCachePruneService::watchedNotificationNames()
{
    static const std::vector<std::string> names = {"catalogueDidChange",         "scanDidComplete",
                                                   "sourceLocationDidRelocate",  "lightroomImportDidComplete",
                                                   "materializeDidComplete",     "thumbnailCacheDidChange"};
    return names;
}

bool ThumbnailCachePruneService::catalogueWriterRunning() const
{
    return !m_writersBusy || m_writersBusy();
}

QCoro::Task<ThumbnailCachePruneService::CatalogueRead> ThumbnailCachePruneService::readCatalogue()
{
    QPointer self(this);
    const int64_t count = co_await m_catalogue.imageCount();
    if (!self)  // destroyed meanwhile; the caller checks too
        co_return CatalogueRead{};
    if (count < 1)
        co_return CatalogueRead{
            .reason = "The catalog reported no entries, so Ovelmere could not confirm which thumbnails are in use."};
    const double started = uptimeSeconds();
    coreapi::FilePathsResult result = co_await m_catalogue.filePaths();
    const double seconds = uptimeSeconds() - started;
    if (!result.ok)
        co_return CatalogueRead{.reason = Policy::catalogueUnreadableText(result.errorMessage)};
    const auto read = static_cast<int64_t>(result.paths.size());
    if (read != count)
        co_return CatalogueRead{.reason = Policy::catalogueShortfallText(count, read),
                                .detail = Policy::catalogueReadNote(read, seconds)};
    co_return CatalogueRead{.ok = true, .paths = std::move(result.paths), .seconds = seconds};
}

Engine::Progress ThumbnailCachePruneService::measuringProgress(double start, double span, int64_t total)
{
    QPointer self(this);
    return [self, start, span, total](int64_t done) {
        QMetaObject::invokeMethod(
            self,
            [self, start, span, total, done] {
                if (self && self->m_isRunning)
                    self->setFraction(start + span * std::min(static_cast<double>(done) / std::max<int64_t>(total, 1), 1.0));
            },
            Qt::QueuedConnection);
    };
}

Engine::Progress ThumbnailCachePruneService::deletingProgress(int64_t total)
{
    QPointer self(this);
    return [self, total](int64_t done) {
        QMetaObject::invokeMethod(
            self,
            [self, total, done] {
                if (!self || !self->m_isRunning)
                    return;
                self->setStatusText(Policy::deletingText(done, total));
                self->setFraction(std::min(static_cast<double>(done) / std::max<int64_t>(total, 1), 1.0));
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<void> ThumbnailCachePruneService::prune(Confirm confirm, Alert alert)
{
    if (m_isRunning)
        co_return;
    // Deleted at quit while a step is under way: each resumption checks before touching a member.
    QPointer self(this);
    setRunning(true);
    setPhase(Phase::measuring);
    setLastSummary(std::nullopt);
    setStatusText("Reading your catalog\u2026");
    setFraction(0);
    m_stopFlag = std::make_shared<ThumbnailCachePruneStopFlag>();
    const auto stop = m_stopFlag;

    co_await m_operationLog.waitForNewJobAdmission();
    if (!self)
        co_return;
    const std::optional<int64_t> runId = co_await m_operationLog.beginRun("thumbnail_cache_prune");
    if (!self)
        co_return;

    if (catalogueWriterRunning()) {
        leave({.events = {busyEvent()}, .outcome = "failed", .logSummary = kNotChanged, .alert = busyAlert()}, runId, alert);
        co_return;
    }

    m_watch = ThumbnailCachePruneCatalogueWatch::make(stop);
    m_watch->start(m_changeSources);
    m_writerWatch.start();
    const auto watch = m_watch;
    const auto changed = [&](int64_t total, int64_t skipped, const std::string& note) {
        return Exit{.events = {changedEvent(*watch->reason())}, .outcome = "cancelled", .total = total,
                    .skipped = skipped, .logSummary = kNotChanged + note, .alert = busyAlert()};
    };
    const auto stoppedBeforeDeleting = [](int64_t total, int64_t skipped, const std::string& note) {
        return Exit{.outcome = "cancelled", .total = total, .skipped = skipped,
                    .logSummary = "Stopped before anything was deleted." + note};
    };

    CatalogueRead read = co_await readCatalogue();
    if (!self)
        co_return;
    if (catalogueWriterRunning())
        watch->noteChange(kWriterRunning);
    if (watch->reason()) {
        leave(changed(0, 0, ""), runId, alert);
        co_return;
    }
    if (!read.ok) {
        leave({.events = {logEvent(Severity::error, std::nullopt, "thumbnail_cache_catalogue_unreadable", read.reason)},
               .outcome = "failed", .logSummary = kNotChanged + read.detail,
               .alert = Policy::TitledText{"Ovelmere couldn't read the catalog",
                                           "The thumbnail cache was not changed, because Ovelmere could not get the list "
                                           "of photos and videos it needs to compare against." + kTryAgain}},
              runId, alert);
        co_return;
    }
    const std::string note = Policy::catalogueReadNote(static_cast<int64_t>(read.paths.size()), read.seconds);
    const auto catalogued = static_cast<int64_t>(read.paths.size());

    auto liveWork = [paths = std::move(read.paths), stop, progress = measuringProgress(0, 0.45, catalogued)] {
        return Engine::liveNames(paths, *stop, progress);
    };
    const std::optional<std::unordered_set<std::string>> live = co_await onQueue(std::move(liveWork));
    if (!self)
        co_return;
    if (!live) {
        leave(watch->reason() ? changed(0, 0, note) : stoppedBeforeDeleting(0, 0, note), runId, alert);
        co_return;
    }

    setStatusText("Listing the thumbnail cache\u2026");
    setFraction(0.45);
    const std::filesystem::path folder = ThumbnailCacheBuilder::cacheURL("").parent_path();
    auto listWork = [folder] { return Engine::listing(folder); };
    const Engine::Listing listing = co_await onQueue(std::move(listWork));
    if (!self)
        co_return;
    if (listing.failed) {
        leave({.events = {logEvent(Severity::error, folder.string(), "thumbnail_cache_listing_failed", *listing.failed)},
               .outcome = "failed", .logSummary = kNotChanged + note,
               .alert = Policy::TitledText{"Ovelmere couldn't read the thumbnail cache",
                                           "The thumbnail cache was not changed, because Ovelmere could not list the "
                                           "folder that holds it." + kTryAgain}},
              runId, alert);
        co_return;
    }
    const auto listed = static_cast<int64_t>(listing.entries.size());
    if (watch->reason()) {
        leave(changed(listed, 0, note), runId, alert);
        co_return;
    }
    if (stop->isStopRequested()) {
        leave(stoppedBeforeDeleting(listed, 0, note), runId, alert);
        co_return;
    }

    setStatusText(Policy::checkingText(listed));
    auto classifyWork = [entries = listing.entries, live = *live, stop, progress = measuringProgress(0.45, 0.5, listed)] {
        return Engine::classify(entries, live, *stop, progress);
    };
    const auto [classification, classifyStopped] = co_await onQueue(std::move(classifyWork));
    if (!self)
        co_return;
    if (classifyStopped) {
        leave(watch->reason() ? changed(listed, classification.classified, note)
                              : stoppedBeforeDeleting(listed, classification.classified, note),
              runId, alert);
        co_return;
    }

    Engine::Sizing sizing;
    std::vector<Engine::NamedReason> leftAlone = classification.unrecognised;
    if (classification.candidates.empty()) {
        setFraction(1);
    } else {
        const auto candidates = static_cast<int64_t>(classification.candidates.size());
        setStatusText(Policy::measuringText(candidates));
        setFraction(0.95);
        auto sizeWork = [names = classification.candidates, folder, stop, progress = measuringProgress(0.95, 0.05, candidates)] {
            return Engine::size(names, folder, *stop, progress);
        };
        auto [measured, sizingStopped] = co_await onQueue(std::move(sizeWork));
        if (!self)
            co_return;
        if (sizingStopped) {
            leave(watch->reason() ? changed(listed, classification.classified, note)
                                  : stoppedBeforeDeleting(listed, classification.classified, note),
                  runId, alert);
            co_return;
        }
        setFraction(1);
        sizing = std::move(measured);
        leftAlone.insert(leftAlone.end(), sizing.demoted.begin(), sizing.demoted.end());
    }
    const int64_t kept = classification.live + static_cast<int64_t>(leftAlone.size());
    m_operationLog.appendEvents(unrecognisedEvents(leftAlone), runId);

    if (sizing.orphans.empty()) {
        const auto nothing = Policy::nothingToPrune(listed, catalogued, static_cast<int64_t>(leftAlone.size()));
        leave({.outcome = "completed", .total = listed, .skipped = kept,
               .logSummary = Policy::nothingFoundText(listed, catalogued) + note,
               .lastSummary = Policy::nothingToRemoveText(listed), .alert = nothing},
              runId, alert);
        co_return;
    }
    const auto orphanCount = static_cast<int64_t>(sizing.orphans.size());
    if (catalogueWriterRunning())
        watch->noteChange(kWriterRunning);
    if (watch->reason()) {
        leave(changed(listed, kept, note), runId, alert);
        co_return;
    }
    const auto question = Policy::confirmation(orphanCount, sizing.totalBytes, static_cast<int64_t>(leftAlone.size()));
    const bool confirmed = confirm(question.title, question.message);
    if (!self)  // the alert runs an event loop of its own
        co_return;
    if (!confirmed) {
        leave({.outcome = "cancelled", .total = listed, .skipped = kept,
               .logSummary = Policy::declinedText(orphanCount, sizing.totalBytes) + note},
              runId, alert);
        co_return;
    }
    if (catalogueWriterRunning()) {
        leave({.events = {busyEvent()}, .outcome = "cancelled", .total = listed, .skipped = kept,
               .logSummary = kNotChanged + note, .alert = busyAlert()},
              runId, alert);
        co_return;
    }
    if (watch->reason()) {
        leave(changed(listed, kept, note), runId, alert);
        co_return;
    }

    setPhase(Phase::deleting);
    setFraction(0);
    setStatusText(Policy::deletingText(0, orphanCount));
    auto deleteWork = [orphans = sizing.orphans, folder, stop, progress = deletingProgress(orphanCount)] {
        return Engine::deleteOrphans(orphans, folder, *stop, progress);
    };
    const Engine::DeleteOutcome outcome = co_await onQueue(std::move(deleteWork));
    if (!self)
        co_return;

    Exit deleted;
    deleted.events = failureEvents(outcome.failures);
    if (outcome.changedSinceMeasure >= 1)
        deleted.events.push_back(logEvent(Severity::warning, std::nullopt, "thumbnail_cache_changed_since_measure",
                                       Policy::changedSinceMeasureText(outcome.changedSinceMeasure)));
    const bool changedDuringDelete = outcome.stopped && watch->reason();
    if (changedDuringDelete)
        deleted.events.push_back(logEvent(Severity::warning, std::nullopt, "thumbnail_cache_catalogue_changed",
                                       Policy::catalogueChangedText(*watch->reason())));
    const auto failures = static_cast<int64_t>(outcome.failures.size());
    const std::string sentence =
        outcome.stopped ? "Stopped after removing " + Policy::formattedCount(outcome.deleted) + " of " +
                              Policy::formattedCount(orphanCount) + " unused " +
                              (orphanCount == 1 ? "thumbnail" : "thumbnails") + " \u00B7 " +
                              fileByteCountText(outcome.deletedBytes) + " reclaimed." + Policy::undeletedSuffix(failures)
                        : Policy::removedText(outcome.deleted, outcome.deletedBytes, failures);
    deleted.outcome = outcome.stopped ? "cancelled" : failures > 0 ? "failed" : "completed";
    deleted.total = listed;
    deleted.succeeded = outcome.deleted;
    deleted.skipped = outcome.notReached + kept + outcome.changedSinceMeasure;
    deleted.failed = failures;
    deleted.logSummary = sentence + note;
    deleted.lastSummary = sentence;
    if (changedDuringDelete)
        deleted.alert = busyAlert();
    leave(deleted, runId, alert);
}

std::vector<Event> ThumbnailCachePruneService::unrecognisedEvents(const std::vector<Engine::NamedReason>& items) const
{
    std::vector<Event> events;
    const std::filesystem::path folder = ThumbnailCacheBuilder::cacheURL("").parent_path();
    for (size_t i = 0; i < items.size() && i < kListedUnrecognised; ++i) {
        std::string message;
        switch (items[i].second) {
        case Policy::Reason::hiddenName:
            message = "A hidden item in the thumbnail folder. Ovelmere did not make it as a thumbnail, so it was left alone.";
            break;
        case Policy::Reason::unrecognisedName:
            message = "An item in the thumbnail folder whose name is not a Ovelmere thumbnail name. It was left alone.";
            break;
        case Policy::Reason::notAFile:
            message = "An item in the thumbnail folder that is named like a thumbnail but is not an ordinary file (a "
                      "folder or a link, or it could not be inspected). It was left alone.";
            break;
        }
        events.push_back(logEvent(Severity::warning, (folder / items[i].first).string(), "thumbnail_cache_unrecognised_item",
                               std::move(message)));
    }
    if (items.size() > kListedUnrecognised)
        events.push_back(logEvent(Severity::warning, std::nullopt, "thumbnail_cache_unrecognised_item",
                               Policy::moreUnrecognisedText(static_cast<int64_t>(items.size() - kListedUnrecognised))));
    return events;
}

std::vector<Event> ThumbnailCachePruneService::failureEvents(
    const std::vector<std::pair<std::string, std::string>>& failures) const
{
    std::vector<Event> events;
    const std::filesystem::path folder = ThumbnailCacheBuilder::cacheURL("").parent_path();
    for (size_t i = 0; i < failures.size() && i < kListedFailures; ++i)
        events.push_back(logEvent(Severity::error, (folder / failures[i].first).string(), "thumbnail_cache_delete_failed",
                               "This unused thumbnail could not be deleted: " + failures[i].second));
    if (failures.size() > kListedFailures)
        events.push_back(logEvent(Severity::error, std::nullopt, "thumbnail_cache_delete_failed",
                               Policy::moreUndeletedText(static_cast<int64_t>(failures.size() - kListedFailures))));
    return events;
}

void ThumbnailCachePruneService::leave(const Exit& exit, const std::optional<int64_t>& runId, const Alert& alert)
{
    if (!exit.events.empty())
        m_operationLog.appendEvents(exit.events, runId);
    m_operationLog.finishRun(runId, exit.outcome, exit.total, exit.succeeded, exit.skipped, exit.failed, exit.logSummary);
    if (exit.lastSummary)
        setLastSummary(exit.lastSummary);
    if (exit.alert && alert)
        alert(exit.alert->title, exit.alert->message);
    cleanUp();
}

void ThumbnailCachePruneService::cleanUp()
{
    m_writerWatch.stop();
    if (m_watch) {
        m_watch->stop();
        m_watch.reset();
    }
    setRunning(false);
    setPhase(std::nullopt);
    setStatusText("");
    setFraction(0);
}

bool ThumbnailCachePruneService::confirmWithAlert(const std::string& title, const std::string& message)
{
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(title));
    box.setInformativeText(QString::fromStdString(message));
    box.setAccessibleName(QString::fromStdString(title));
    QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
    QPushButton* remove = box.addButton("Delete Thumbnails", QMessageBox::DestructiveRole);
    cancel->setAccessibleName("Cancel");
    remove->setAccessibleName("Delete Thumbnails");
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == remove;
}

void ThumbnailCachePruneService::showAlert(const std::string& title, const std::string& message)
{
    QMessageBox box(QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(title));
    box.setInformativeText(QString::fromStdString(message));
    box.setAccessibleName(QString::fromStdString(title));
    box.addButton("OK", QMessageBox::AcceptRole)->setAccessibleName("OK");
    box.exec();
}

void ThumbnailCachePruneService::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    emit stateChanged();
}

void ThumbnailCachePruneService::setPhase(std::optional<Phase> phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit stateChanged();
}

void ThumbnailCachePruneService::setStatusText(std::string text)
{
    if (m_statusText == text)
        return;
    m_statusText = std::move(text);
    emit stateChanged();
}

void ThumbnailCachePruneService::setFraction(double fraction)
{
    if (m_fraction == fraction)
        return;
    m_fraction = fraction;
    emit stateChanged();
}

void ThumbnailCachePruneService::setLastSummary(std::optional<std::string> summary)
{
    if (m_lastSummary == summary)
        return;
    m_lastSummary = std::move(summary);
    emit stateChanged();
}

}  // namespace ovelmere
