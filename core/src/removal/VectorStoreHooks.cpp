/*
 * Keeps the process's current vector hooks in one mutex-guarded cell and names delete-retry
 * statuses. Setting replaces the whole set, and reading returns a copy, so a caller can use the
 * hooks without holding the lock.
 */
#include "removal/VectorStoreHooks.h"

#include <mutex>

namespace ovelmere::core {
namespace {

struct HookCell {
    std::mutex lock;
    CatalogueVectorHooks hooks;
};

HookCell& cell()
{
    static HookCell instance;
    return instance;
}

}  // namespace

void setCatalogueVectorHooks(CatalogueVectorHooks hooks)
{
    const std::lock_guard guard(cell().lock);
    cell().hooks = std::move(hooks);
}

CatalogueVectorHooks catalogueVectorHooks()
{
    const std::lock_guard guard(cell().lock);
    return cell().hooks;
}

const char* vectorDeleteStatusName(FaceVectorDeleteRetryStatus status)
{
    switch (status) {
    case FaceVectorDeleteRetryStatus::noPendingDeletes: return "noPendingDeletes";
    case FaceVectorDeleteRetryStatus::deleted: return "deleted";
    case FaceVectorDeleteRetryStatus::vectorTableAbsent: return "vectorTableAbsent";
    case FaceVectorDeleteRetryStatus::deferred: return "deferred";
    case FaceVectorDeleteRetryStatus::failed: break;
    }
    // The `failed` case and any value outside the enumerators end here.
    return "failed";
}

}  // namespace ovelmere::core
