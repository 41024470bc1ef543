#pragma once

#include <functional>

#include <qcoro/qcorotask.h>

namespace ovelmere {

// What an import needs of the catalogue writers' coordination: whether another writer
// (an editor save, a backup, a restore) is active now, and an admission to wait for when one is.
// Main thread only.
class DeferredWriterAdmission {
public:
    virtual ~DeferredWriterAdmission() = default;
    virtual bool hasCatalogueMutationInProgress() const = 0;
    // True once the other writers are idle; false when that has not happened within 300 s, or,
    // holding nothing and reporting nothing, once `cancelled` answers true: asked before every look.
    virtual QCoro::Task<bool> acquireDeferredWriterAdmission(std::function<bool()> cancelled = {}) = 0;
    virtual void releaseDeferredWriterAdmission() = 0;
};

}  // namespace ovelmere
