/*
 * Keeps the records of single-photo downloads, runs one such download and words its labels and
 * time estimates. `begin` lists a record without starting any work, `downloadSinglePhoto` does the
 * waiting, and `finish` takes the record off the list. A stop request travels from the record to
 * the running work through a shared, locked flag, while progress travels to the views through
 * signals that the tracker passes on.
 */
#include "app/cloud/SinglePhotoDownload.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/infrastructure/files/FileByteCount.h"

namespace ovelmere {

namespace {

constexpr double kWaitSeconds = 60;

// "5 MB" for a known size of at least one byte.
std::optional<QString> byteText(const std::optional<int64_t>& byteCount)
{
    // An absent, zero or negative size gives no text, so the labels leave the size out.
    if (!byteCount || *byteCount < 1)
        return std::nullopt;
    return QString::fromStdString(fileByteCountText(*byteCount));
}

}  // namespace

bool SinglePhotoDownloadCancelFlag::cancelled() const
{
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

void SinglePhotoDownloadCancelFlag::cancel()
{
    std::lock_guard lock(m_lock);
    m_cancelled = true;
}

SinglePhotoDownload::SinglePhotoDownload(std::string filePath, std::optional<int64_t> byteCount, bool isApple)
    : m_id(QUuid::createUuid())
    , m_filePath(std::move(filePath))
    , m_fileName(std::filesystem::path(m_filePath).filename().string())
    , m_byteCount(byteCount)
    , m_isApple(isApple)
    , m_startedAt(QDateTime::currentDateTimeUtc())
    , m_cancelFlag(std::make_shared<SinglePhotoDownloadCancelFlag>())
{
}

void SinglePhotoDownload::requestCancel()
{
    // The flag is raised before the signal, so a listener already finds the work told to stop.
    // Repeated calls emit nothing more.
    m_cancelFlag->cancel();
    if (m_isCancelRequested)
        return;
    m_isCancelRequested = true;
    emit changed();
}

void SinglePhotoDownload::recordProgress(double value)
{
    // NaN would pass both the clamp and the comparison below and be stored; infinity would be
    // clamped to a full bar.
    if (!std::isfinite(value))
        return;
    value = std::clamp(value, 0.0, 1.0);
    // Progress only rises: after 0.4, a report of 0.3 changes nothing and 1.7 is stored as 1.0. A
    // first report of 0 is ignored too, leaving `m_lastProgressAt` empty.
    if (value <= m_fraction)
        return;
    m_fraction = value;
    m_lastProgressAt = QDateTime::currentDateTimeUtc();
    emit changed();
}

SinglePhotoDownloadTracker& SinglePhotoDownloadTracker::shared()
{
    static SinglePhotoDownloadTracker* tracker = new SinglePhotoDownloadTracker;
    return *tracker;
}

void SinglePhotoDownloadTracker::setRegistry(std::shared_ptr<CloudMaterializeTriggerRegistry> registry)
{
    // Null is ignored, so `m_registry` keeps pointing to a book and `downloadSinglePhoto` can
    // dereference it.
    if (registry)
        m_registry = std::move(registry);
}

// Paths are not checked for duplicates: a second call for the same file lists a second record.
std::shared_ptr<SinglePhotoDownload> SinglePhotoDownloadTracker::begin(std::string filePath,
                                                                      std::optional<int64_t> byteCount, bool isApple)
{
    auto download = std::make_shared<SinglePhotoDownload>(std::move(filePath), byteCount, isApple);
    // A listed record's progress or stop request is a change of the list as its views see it.
    connect(download.get(), &SinglePhotoDownload::changed, this, &SinglePhotoDownloadTracker::downloadsChanged);
    m_downloads.push_back(download);
    emit downloadsChanged();
    return download;
}

void SinglePhotoDownloadTracker::finish(const std::shared_ptr<SinglePhotoDownload>& download)
{
    // Compares pointers, not paths. A record that is not listed, or was already finished, causes
    // no signal.
    const auto removed = std::erase(m_downloads, download);
    if (removed > 0)
        emit downloadsChanged();
}

// The list is in order of `begin`, so the oldest record of a path wins; null when none is listed.
std::shared_ptr<SinglePhotoDownload> SinglePhotoDownloadTracker::download(const std::string& filePath) const
{
    for (const auto& download : m_downloads)
        if (download->filePath() == filePath)
            return download;
    return nullptr;
}

QCoro::Task<CloudMaterializeOutcome> downloadSinglePhoto(std::shared_ptr<SinglePhotoDownload> download)
{
    // Answered before any registry is touched, so no request is started.
    if (download->isApple())
        co_return CloudMaterializeOutcome{.kind = CloudMaterializeOutcome::Kind::failed,
                                          .error = std::string(kApplePhotosDownloadsUnavailable)};
    // The cancel hook holds the flag itself rather than the record, so it stays valid however long
    // the hook is kept.
    std::shared_ptr<SinglePhotoDownloadCancelFlag> flag = download->cancelFlag();
    // Held for the whole wait: a book installed meanwhile does not free this one under it.
    const std::shared_ptr<CloudMaterializeTriggerRegistry> registry = SinglePhotoDownloadTracker::shared().registry();
    auto downloading = materializeCloudPlaceholder(*registry,
                                                   download->filePath(), kWaitSeconds,
                                                   [flag] { return flag->cancelled(); });
    co_return co_await std::move(downloading);
}

QString singlePhotoDownloadStripLabel(const SinglePhotoDownload& download, int moreCount)
{
    QString label = QStringLiteral("Downloading ") + QString::fromStdString(download.fileName());
    if (const auto bytes = byteText(download.byteCount()))
        label += QStringLiteral(" (") + *bytes + QStringLiteral(")");
    // Zero or a negative count adds nothing; without a size and with 2 more the label reads
    // "Downloading IMG_1.jpg + 2 more…".
    if (moreCount >= 1)
        label += QStringLiteral(" + %1 more").arg(moreCount);
    return label + QStringLiteral("\u2026");
}

QString singlePhotoDownloadPillLabel(const SinglePhotoDownload& download)
{
    return singlePhotoDownloadPillLabel(download.byteCount());
}

QString singlePhotoDownloadPillLabel(std::optional<int64_t> byteCount)
{
    QString label = QStringLiteral("Downloading");
    if (const auto bytes = byteText(byteCount))
        label += QStringLiteral(" ") + *bytes;
    return label + QStringLiteral("\u2026");
}

QString singlePhotoLoadingLabel(std::optional<int64_t> byteCount)
{
    if (const auto bytes = byteText(byteCount))
        return QStringLiteral("Loading ") + *bytes + QStringLiteral(" original\u2026");
    return QStringLiteral("Loading original\u2026");
}

double singlePhotoLoadingEstimateSeconds(std::optional<int64_t> byteCount)
{
    if (!byteCount || *byteCount < 1)
        return 2;
    // 400,000,000 bytes give 10 s; 10,000,000 would give 0.25 s and are raised to 1.
    return std::clamp(static_cast<double>(*byteCount) / 40'000'000.0, 1.0, 60.0);
}

double singlePhotoDownloadEstimateSeconds(std::optional<int64_t> byteCount)
{
    if (!byteCount || *byteCount < 1)
        return 10;
    // 24,000,000 bytes give 6 s, 2,000,000 are raised from 0.5 to 2 s, and 4,000,000,000 are cut
    // from 1000 to 600 s. The estimate may therefore exceed the 60 s wait.
    return std::clamp(static_cast<double>(*byteCount) / 4'000'000.0, 2.0, 600.0);
}

}  // namespace ovelmere
