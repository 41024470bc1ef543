#include "similar_photos/SimilarPhotoGroupOperations.h"

#include "catalogue/InlineCatalogueLock.h"
#include "catalogue/OperationGuard.h"
#include "similar_photos/SimilarStackWriter.h"

namespace ovelmere::core {
namespace {

std::vector<SimilarPhotoStackMember> ownStacks(const std::vector<int64_t>& ids)
{
    std::vector<SimilarPhotoStackMember> stacks;
    stacks.reserve(ids.size());
    for (int64_t id : ids)
        stacks.push_back({.imageId = id, .groupId = id, .representativeId = id, .memberRank = 0});
    return stacks;
}

}  // namespace

uint64_t replaceSimilarPhotoGroupsOperation(const std::vector<SimilarPhotoGroupMember>& members,
                                            const std::string& algorithmVersion)
{
    return withOpenCatalogue(uint64_t{0}, [&](Connection& connection) {
        return replaceSimilarPhotoGroups(connection, members, algorithmVersion);
    });
}

uint64_t replaceSimilarPhotoGroupsForIdsOperation(const std::vector<int64_t>& ids,
                                                  const std::vector<SimilarPhotoGroupMember>& members,
                                                  const std::string& algorithmVersion)
{
    if (ids.empty())
        return 0;
    return withOpenCatalogue(uint64_t{0}, [&](Connection& connection) {
        return writeSelectionStacks(connection, ids, members, algorithmVersion);
    });
}

uint64_t upsertSimilarPhotoGroupsForIdsOperation(const std::vector<int64_t>& ids,
                                                 const std::vector<SimilarPhotoGroupMember>& members,
                                                 const std::string& algorithmVersion)
{
    return withOpenCatalogue(uint64_t{0}, [&](Connection& connection) {
        Expected<uint64_t> written = upsertSimilarPhotoGroupsForIds(connection, ids, members, algorithmVersion);
        return written.ok() ? *written : 0;
    });
}

std::vector<SimilarPhotoStackMember> similarPhotoStackMembersForIdsOperation(const std::vector<int64_t>& ids,
                                                                             const std::string& algorithmVersion,
                                                                             bool hideRawPartners)
{
    return withOpenCatalogue(ownStacks(ids), [&](Connection& connection) {
        return similarPhotoStackMembersForIds(connection, ids, algorithmVersion, hideRawPartners);
    });
}

SimilarPhotoWriteResult guardSimilarPhotoWrite(const std::function<SimilarPhotoWriteResult(Connection&)>& work)
{
    return guardCatalogueOperation(
        faultCounterKey(kUpsertSimilarGroupsChecked), [] { return SimilarPhotoWriteResult{}; },
        [&](Catalogue& catalogue) { return work(catalogue.connection); },
        [](const std::string&) { return SimilarPhotoWriteResult{}; });
}

SimilarStackFileTypeSplitStep guardSimilarStackSplit(
    const std::function<SimilarStackFileTypeSplitStep(Connection&)>& work)
{
    return guardCatalogueOperation(
        faultCounterKey(kSimilarStackSplitStep),
        [] { return SimilarStackFileTypeSplitStep{.message = "Catalogue not initialized"}; },
        [&](Catalogue& catalogue) { return work(catalogue.connection); },
        [](const std::string& fault) {
            return SimilarStackFileTypeSplitStep{
                .message = internalErrorReport("separate the similar-photo stacks that mix file types", fault)};
        });
}

SimilarPhotoWriteResult upsertSimilarPhotoGroupsForIdsCheckedOperation(
    const std::vector<int64_t>& ids, const std::vector<SimilarPhotoGroupMember>& members,
    const std::string& algorithmVersion)
{
    return guardSimilarPhotoWrite([&](Connection& connection) {
        return upsertSimilarPhotoGroupsForIdsChecked(connection, ids, members, algorithmVersion);
    });
}

SimilarStackFileTypeSplitStep similarStackFileTypeSplitStepOperation(uint32_t stepSize)
{
    return guardSimilarStackSplit(
        [stepSize](Connection& connection) { return similarStackFileTypeSplitStep(connection, stepSize); });
}

WorkerFuture<std::vector<SimilarPhotoStackSummary>> similarPhotoStackSummariesForIdsJob(CatalogueWorkers& workers,
                                                                                        std::vector<int64_t> ids,
                                                                                        std::string algorithmVersion,
                                                                                        bool hideRawPartners)
{
    using Summaries = std::vector<SimilarPhotoStackSummary>;
    return workers.submit<Summaries>(
        [ids = std::move(ids), algorithmVersion = std::move(algorithmVersion), hideRawPartners]() -> Summaries {
            if (ids.empty())
                return {};
            return withOpenCatalogue(Summaries{}, [&](Connection& connection) {
                return similarPhotoStackSummariesForIds(connection, ids, algorithmVersion, hideRawPartners);
            });
        });
}

}  // namespace ovelmere::core
