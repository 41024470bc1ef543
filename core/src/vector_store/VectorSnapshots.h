#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Expected.h"
#include "vector_store/VectorStore.h"

namespace ovelmere::core {

// In-memory copies of the vectors of one contract, read from the store in one pass, that the
// exhaustive searches scan at memory speed. The last copy of each table is kept for the
// process and handed out again only while it is exactly the committed store: the same open
// database, the same contract, and the same even generation of the store's write lock (no
// writer has held the lock since the copy was read). A copy read while a writer held the
// lock serves the search that read it and is not kept.

// A vector whose new elements are left uninitialised: the copies are filled right after they
// are sized, by several threads at once.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* place) noexcept
    {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};
template <class T>
using FillVector = std::vector<T, UninitialisedAllocator<T>>;

// The face vectors of one contract, rows in the order the store gave them.
struct FaceVectorSnapshot {
    uint64_t width = 0;
    FillVector<int64_t> faceObservationIds{};
    FillVector<int64_t> imageIds{};
    FillVector<int64_t> analyzedImageIds{};
    FillVector<uint32_t> faceIndexes{};
    FillVector<float> values{};          // row after row, `width` each
    std::vector<double> sumsOfSquares{};  // each row's, in double precision, index order

    size_t size() const { return faceObservationIds.size(); }
    const float* row(size_t index) const { return values.data() + index * width; }
    size_t bytes() const;
};

// The image vectors of one contract: halves (their raw bits) or singles, as stored.
struct ImageVectorSnapshot {
    uint64_t width = 0;
    uint64_t rowsRead = 0;  // every row read, those without a vector too
    bool halves = true;
    FillVector<int64_t> imageIds{};  // of the rows with a vector
    FillVector<uint16_t> halfValues{};
    std::vector<float> singleValues{};

    size_t size() const { return imageIds.size(); }
    size_t bytes() const;
};

// The face vectors matching `filter` (the contract's) on the connection's table. Failure
// texts "stored_face_embeddings: count <cause>" and "stored_face_embeddings: query <cause>".
Expected<std::shared_ptr<const FaceVectorSnapshot>> faceVectorSnapshot(VectorConnection& connection,
                                                                       const std::string& filter);

// The image vectors matching `filter`, read in one transaction. `onTotal` hears the row count
// before a read from the store; a set `cancel` flag ends the read with an absent copy. Failure
// texts as the description search reports them ("the search index could not be read: ...").
struct ImageSnapshotRead {
    std::shared_ptr<const ImageVectorSnapshot> snapshot{};  // null when cancelled
};
Expected<ImageSnapshotRead> imageVectorSnapshot(VectorConnection& connection, const std::string& filter,
                                                const std::atomic<bool>& cancel,
                                                const std::function<void(uint64_t total)>& onTotal);

// The bytes the kept copies hold now.
size_t vectorSnapshotCacheBytes();
// Lets the kept copies go (their memory returns once no search uses them).
void clearVectorSnapshotCache();

}  // namespace ovelmere::core
