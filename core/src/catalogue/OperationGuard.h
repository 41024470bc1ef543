#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/CatalogueLock.h"
#include "support/Diagnostics.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {

// The text a caught fault carries: a std::exception's what(), a thrown C string or
// std::string, otherwise "unknown panic".
std::string faultMessageText(std::exception_ptr fault);

// "Ovelmere hit an internal error and could not <verb>. (<detail>)"
std::string internalErrorReport(std::string_view verbPhrase, std::string_view detail);

// "<operation>.panic.query_failed"
std::string faultCounterKey(std::string_view operation);
// "<operation>.worker.query_failed"
std::string workerFailureKey(std::string_view operation);

// Writes "<key>: a panic was caught at the FFI boundary: <text>" and raises the key by 1.
void reportCaughtFault(std::string_view faultKey, std::string_view text);

// Runs work() inside a fault guard: a fault is reported under `faultKey` and answered
// with onFault(text). A catalogue lock that work() held is released marked faulted.
template <class Work, class OnFault>
auto runFaultGuarded(std::string_view faultKey, Work&& work, OnFault&& onFault) -> decltype(work())
{
    try {
        return work();
    } catch (...) {
        const std::string text = faultMessageText(std::current_exception());
        reportCaughtFault(faultKey, text);
        return onFault(text);
    }
}

// The guard of a catalogue operation: inside the fault guard, takes the catalogue lock,
// answers notOpen() when no catalogue is open, else work(Catalogue&); the lock is held
// for the whole of work() and released before the answer leaves.
template <class Work, class NotOpen, class OnFault>
auto guardCatalogueOperation(std::string_view faultKey, NotOpen&& notOpen, Work&& work, OnFault&& onFault)
    -> decltype(notOpen())
{
    return runFaultGuarded(
        faultKey,
        [&]() -> decltype(notOpen()) {
            CatalogueGuard guard = lockCatalogue();
            if (!guard.isOpen())
                return notOpen();
            return work(guard.catalogue());
        },
        std::forward<OnFault>(onFault));
}

// The guard of a named operation: with no catalogue open it writes "<name>: catalogue not
// initialized" and answers `empty`; a fault is counted under "<name>.panic.query_failed" and
// answered `empty` as well.
template <class T, class Work>
T guardNamedOperation(std::string_view name, T empty, Work work)
{
    return guardCatalogueOperation(
        faultCounterKey(name),
        [&] {
            writeDiagnostic(std::string(name) + ": catalogue not initialized");
            return empty;
        },
        [&](Catalogue& catalogue) { return work(catalogue.connection); }, [&](const std::string&) { return empty; });
}

}  // namespace ovelmere::core
