#include "app/thumbnails/photo/ThumbnailLabelLedger.h"

#include <cstdio>
#include <utility>

#include "app/scan/common/CloudFileClass.h"
#include "app/thumbnails/cache/ThumbnailCatalogue.h"
#include "app/thumbnails/cache/ThumbnailOriginalStat.h"
#include "app/thumbnails/photo/FileImportThumbnailProof.h"
#include "app/thumbnails/photo/OnePhotoThumbnail.h"
#include "platform/files/ContentFile.h"
#include "platform/imageio/ImagePropertySource.h"
#include "platform/imageio/PropertyInput.h"
#include "platform/log/Logger.h"

namespace ovelmere {

namespace {

const platform::Logger& thumbnailLog()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Thumbnails");
    return logger;
}

}  // namespace

ThumbnailLabelLedger::ThumbnailLabelLedger(std::shared_ptr<FileImportThumbnailProof> proof,
                                           std::function<Clock::time_point()> now)
    : m_proof(std::move(proof))
    , m_now(std::move(now))
    , m_lastDrained(this->now())
{
}

ThumbnailLabelLedger::Clock::time_point ThumbnailLabelLedger::now() const
{
    return m_now ? m_now() : Clock::now();
}

void ThumbnailLabelLedger::add(PendingPhotoLabel label)
{
    std::lock_guard lock(m_lock);
    m_pending.push_back(std::move(label));
}

std::vector<PendingPhotoLabel> ThumbnailLabelLedger::takeBatchIfDue()
{
    const Clock::time_point at = now();
    std::lock_guard lock(m_lock);
    if (m_pending.empty())
        return {};
    if (m_pending.size() < kBatchLabels && at - m_lastDrained < kBatchAge)
        return {};
    m_lastDrained = at;
    return std::exchange(m_pending, {});
}

std::vector<PendingPhotoLabel> ThumbnailLabelLedger::takeAll()
{
    const Clock::time_point at = now();
    std::lock_guard lock(m_lock);
    m_lastDrained = at;
    return std::exchange(m_pending, {});
}

size_t ThumbnailLabelLedger::pendingCount() const
{
    std::lock_guard lock(m_lock);
    return m_pending.size();
}

int64_t ThumbnailLabelLedger::written() const
{
    std::lock_guard lock(m_lock);
    return m_written;
}

bool ThumbnailLabelLedger::captureIfOwed(const coreapi::ImageRecord& record)
{
    if (!FileImportThumbnailProof::owesCaptureDetails(record))
        return false;
    const std::optional<ThumbnailOriginalStat> facts = photoFileStat(record.filePath);
    if (!facts || facts->size != record.fileSize || facts->created != record.createdTimestamp ||
        facts->modified != record.modifiedTimestamp)
        return false;
    const CloudFileClass fileClass = classifyCloudFile(record.filePath);
    if (fileClass == CloudFileClass::placeholder || fileClass == CloudFileClass::unknownAllocation)
        return false;
    platform::ContentFile content = platform::ContentFile::open(record.filePath);
    if (!content.ok())
        return false;
    platform::DescriptorPropertyInput input(content.descriptor(), content.status().st_size);
    auto source = platform::ImagePropertySource::create(input, lowercaseExtension(record.filePath));
    if (!source)
        return false;
    const std::optional<platform::PropertyDictionary> properties = source->copyProperties();
    if (!properties || input.readFailed())
        return false;
    add({.filePath = record.filePath,
         .values = PhotoLabelValues::fromProperties(*properties),
         .observation = LabelObservation{.imageID = record.id,
                                         .fileSize = record.fileSize,
                                         .createdTimestamp = record.createdTimestamp,
                                         .modifiedTimestamp = record.modifiedTimestamp,
                                         .captureDateWasRead = true}});
    return true;
}

QCoro::Task<void> ThumbnailLabelLedger::drain(std::shared_ptr<ThumbnailLabelLedger> ledger, ThumbnailCatalogue& catalogue,
                                              bool force)
{
    if (force) {
        // Batches taken earlier, as the lanes ended, may still be on their way.
        std::vector<QCoro::Task<void>> earlier = std::exchange(ledger->m_writing, {});
        for (QCoro::Task<void>& writing : earlier)
            co_await writing;
        auto rest = writeBatch(ledger, catalogue, ledger->takeAll());
        co_await std::move(rest);
        co_return;
    }
    std::vector<PendingPhotoLabel> batch = ledger->takeBatchIfDue();
    if (batch.empty())
        co_return;
    auto writing = writeBatch(ledger, catalogue, std::move(batch));
    if (writing.isReady()) {
        co_await std::move(writing);
        co_return;
    }
    ledger->m_writing.push_back(std::move(writing));
    // Only the handle is awaited: the list may move its tasks meanwhile.
    co_await ledger->m_writing.back();
    // A finished write lets go of the ledger it holds.
    std::erase_if(ledger->m_writing, [](const QCoro::Task<void>& written) { return written.isReady(); });
}

QCoro::Task<void> ThumbnailLabelLedger::writeBatch(std::shared_ptr<ThumbnailLabelLedger> ledger,
                                                   ThumbnailCatalogue& catalogue, std::vector<PendingPhotoLabel> batch)
{
    if (batch.empty())
        co_return;
    const std::shared_ptr<FileImportThumbnailProof> proof = ledger->m_proof;
    if (!proof) {
        co_await write(ledger, catalogue, std::move(batch), false);
        co_return;
    }
    std::vector<PendingPhotoLabel> proven;
    std::vector<PendingPhotoLabel> others;
    for (PendingPhotoLabel& label : batch) {
        const bool ofImport = label.observation && label.observation->imageID && proof->hasRoot(*label.observation->imageID);
        (ofImport ? proven : others).push_back(std::move(label));
    }
    co_await write(ledger, catalogue, std::move(proven), true);
    co_await write(ledger, catalogue, std::move(others), false);
}

QCoro::Task<void> ThumbnailLabelLedger::write(std::shared_ptr<ThumbnailLabelLedger> ledger, ThumbnailCatalogue& catalogue,
                                              std::vector<PendingPhotoLabel> batch, bool withProof)
{
    if (batch.empty())
        co_return;
    const auto started = Clock::now();
    const size_t count = batch.size();
    const coreapi::LabelFillResult result = co_await catalogue.fillMissingImageLabels(imageMetadataForPendingLabels(batch));
    if (!result.ok) {
        if (withProof)
            ledger->m_proof->markShortLabelWrite();
        thumbnailLog().error("Thumbnails: the details of " + std::to_string(count) +
                             " photo(s) (date, camera, lens) could not be saved to the library (" +
                             result.errorMessage.value_or("no reason given") +
                             "). They are read again the next time thumbnails are checked.");
        co_return;
    }
    int64_t written = 0;
    {
        std::lock_guard lock(ledger->m_lock);
        ledger->m_written += result.matchedCount;
        written = ledger->m_written;
    }
    if (withProof) {
        if (result.matchedCount != count) {
            ledger->m_proof->markShortLabelWrite();
            thumbnailLog().error("File Import saved " + std::to_string(result.matchedCount) + " of " +
                                 std::to_string(count) + " selected labels. The job remains open.");
            co_return;
        }
        ledger->m_proof->noteLabelsSaved(batch);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f",
                  std::chrono::duration<double>(Clock::now() - started).count());
    // One line per batch of up to 5,000 photos or 30 s, at the default level.
    thumbnailLog().notice("Thumbnails: the details (date, camera, lens) of " + std::to_string(count) +
                          " photo(s) were saved to the library in " + seconds + " s; " + std::to_string(written) +
                          " so far in this run.");
}

}  // namespace ovelmere
