#pragma once

#include <utility>

#include "catalogue/CatalogueLock.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

// The inline-lock form of an operation body: takes the catalogue lock for the whole of
// work(Connection&); with no catalogue open writes "Catalogue not initialized" and answers
// `closed`. No fault guard: a fault leaves the body (and marks the lock faulted).
template <class T, class Work>
T withOpenCatalogue(T closed, Work&& work)
{
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen()) {
        writeDiagnostic("Catalogue not initialized");
        return closed;
    }
    return std::forward<Work>(work)(guard.connection());
}

}  // namespace ovelmere::core
