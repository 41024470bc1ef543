/*
 * Passes each catalogue write on to one core operation and keeps no state between calls. Arguments
 * come by value and are moved on, because a coroutine's own copies live in its frame and survive a
 * suspension, while references to a caller's data might not. Nothing is caught here, so an
 * exception from the awaited operation reaches whoever awaits the task.
 */
#include "app/lightroom/LightroomCatalogueWriter.h"

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

QCoro::Task<coreapi::MergeChunkResult> LightroomCatalogueWriter::mergeRecords(
    std::vector<coreapi::ImageMetadata> records)
{
    co_return co_await coreapi::mergeLightroomRecords(std::move(records));
}

QCoro::Task<void> LightroomCatalogueWriter::assignKeyword(std::vector<int64_t> ids, std::vector<std::string> path)
{
    co_await coreapi::assignKeywordForIds(std::move(ids), std::move(path));
}

QCoro::Task<void> LightroomCatalogueWriter::applyColorLabel(std::vector<int64_t> ids, std::string label)
{
    co_await coreapi::applyColorLabelsForIds(std::move(ids), std::move(label));
}

QCoro::Task<uint64_t> LightroomCatalogueWriter::addCollectionLabels(std::vector<int64_t> ids,
                                                                    std::vector<std::string> labels)
{
    co_return co_await coreapi::addCollectionLabelsForIds(std::move(ids), std::move(labels));
}

// Reduces the core's answer to its verified flag, so a caller learns whether the check held but
// not why.
QCoro::Task<bool> LightroomCatalogueWriter::verify(std::vector<int64_t> ids, std::vector<std::string> labels,
                                                   coreapi::LibraryAssignmentKind kind)
{
    const coreapi::LibraryAssignmentVerificationResult result =
        co_await coreapi::verifyLibraryAssignments(std::move(ids), std::move(labels), kind);
    co_return result.verified;
}

}  // namespace ovelmere
