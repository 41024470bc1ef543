/*
 * Cuts long id lists into slices, sends the core one request per slice and joins the answers in
 * request order. Each request is awaited before the next is built, with a zero-delay sleep between
 * them. Stack members and group ids pass through a set that drops repeats across slices, while
 * image records are simply appended. The id lists are taken by value, so each coroutine owns its
 * list across the waits.
 */
#include "app/gallery/commands/GalleryIdChunks.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include <qcoro/qcorotimer.h>

#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

// The index must be below chunkCount, or the range would start past the end. With 12000 ids and a
// size of 5000, index 2 gives 10000 up to min(12000, 15000), so the last 2000 ids.
std::vector<int64_t> chunkAt(const std::vector<int64_t>& ids, size_t index, size_t size)
{
    const size_t first = index * size;
    const size_t last = std::min(ids.size(), first + size);
    return {ids.begin() + static_cast<std::ptrdiff_t>(first), ids.begin() + static_cast<std::ptrdiff_t>(last)};
}

// Division rounded up; the size must not be zero. 10001 ids at 5000 give 15000 / 5000 = 3 chunks,
// and no ids give 4999 / 5000 = 0, so the callers' loops do not run.
size_t chunkCount(size_t ids, size_t size)
{
    return (ids + size - 1) / size;
}

// Only picks the bucket: members with equal hashes are still compared with ==, so a collision
// loses none.
struct MemberHash {
    size_t operator()(const coreapi::SimilarPhotoStackMember& member) const
    {
        return std::hash<int64_t>()(member.imageId) * 31 + std::hash<int64_t>()(member.groupId);
    }
};

// Lets other main-thread work run before the next request.
QCoro::Task<void> yieldBetweenChunks()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

}  // namespace

std::vector<int64_t> idsOf(const std::vector<coreapi::ImageRecord>& records)
{
    std::vector<int64_t> ids;
    ids.reserve(records.size());
    for (const coreapi::ImageRecord& record : records)
        ids.push_back(record.id);
    return ids;
}

QCoro::Task<std::vector<coreapi::SimilarPhotoStackMember>> similarStackMembers(std::vector<int64_t> ids,
                                                                               bool rawJpegPairsAsOne,
                                                                               IdChunkObserver observe)
{
    std::vector<coreapi::SimilarPhotoStackMember> result;
    std::unordered_set<coreapi::SimilarPhotoStackMember, MemberHash> seen;
    const size_t chunks = chunkCount(ids.size(), kCoreIdChunk);
    for (size_t index = 0; index < chunks; ++index) {
        // No pause before the first request, so a list of one chunk is not delayed.
        if (index > 0)
            co_await yieldBetweenChunks();
        std::vector<int64_t> chunk = chunkAt(ids, index, kCoreIdChunk);
        // The size is read here because the chunk is moved into the request below.
        if (observe)
            observe("similar_photo_stack_members_for_ids", chunk.size());
        const auto members =
            co_await coreapi::similarPhotoStackMembersForIds(std::move(chunk), kSimilarGroupingIdentifier, rawJpegPairsAsOne);
        for (const coreapi::SimilarPhotoStackMember& member : members)
            if (seen.insert(member).second)
                result.push_back(member);
    }
    co_return result;
}

QCoro::Task<std::vector<int64_t>> expandedGroupIDs(std::vector<int64_t> ids, IdChunkObserver observe)
{
    // An empty list also takes this path and still makes one request, unlike the other two
    // functions.
    if (ids.size() <= kCoreIdChunk) {
        if (observe)
            observe("expand_collapse_group_ids", ids.size());
        co_return co_await coreapi::expandCollapseGroupIds(std::move(ids));
    }
    std::vector<int64_t> result;
    std::unordered_set<int64_t> seen;
    const size_t chunks = chunkCount(ids.size(), kCoreIdChunk);
    for (size_t index = 0; index < chunks; ++index) {
        if (index > 0)
            co_await yieldBetweenChunks();
        std::vector<int64_t> chunk = chunkAt(ids, index, kCoreIdChunk);
        if (observe)
            observe("expand_collapse_group_ids", chunk.size());
        for (int64_t id : co_await coreapi::expandCollapseGroupIds(std::move(chunk)))
            if (seen.insert(id).second)
                result.push_back(id);
    }
    co_return result;
}

QCoro::Task<std::vector<coreapi::ImageRecord>> imageRecords(std::vector<int64_t> ids, size_t chunkSize, bool singleCall,
                                                            IdChunkObserver observe)
{
    if (ids.empty())
        co_return std::vector<coreapi::ImageRecord>{};
    // Sending a size below 1 this way also keeps chunkCount from dividing by zero.
    if (singleCall || chunkSize < 1 || chunkSize >= ids.size()) {
        if (observe)
            observe("get_images_for_ids", ids.size());
        co_return co_await coreapi::getImagesForIds(std::move(ids));
    }
    std::vector<coreapi::ImageRecord> result;
    const size_t chunks = chunkCount(ids.size(), chunkSize);
    for (size_t index = 0; index < chunks; ++index) {
        if (index > 0)
            co_await yieldBetweenChunks();
        std::vector<int64_t> chunk = chunkAt(ids, index, chunkSize);
        if (observe)
            observe("get_images_for_ids", chunk.size());
        std::vector<coreapi::ImageRecord> records = co_await coreapi::getImagesForIds(std::move(chunk));
        result.insert(result.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
    }
    co_return result;
}

}  // namespace ovelmere
