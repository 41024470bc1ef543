#pragma once

#include <memory>
#include <string>

#include "catalogue_worker/CatalogueOpening.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "vector_records/VectorStoreHooks.h"

namespace ovelmere::core {

// Where the core's layers are joined: the catalogue worker that opening runs on, the steps
// that opening a catalogue runs for units above the opening (the semantic-search work tables,
// the incarnation and the retained file), and the vector-store steps that removals, merges and
// editor saves run once the catalogue lock is released. Lower layers take these as arguments
// and never reach up for them. Built once and read-only afterwards (the workers start their
// thread on first use, under their own lock), so any thread may use it.
class CoreRuntime {
public:
    // The application's wiring: catalogue workers of its own (as below), applicationOpenSteps() and the
    // vector store's steps.
    CoreRuntime();
    // With catalogue workers of its own, stopped when the runtime ends, which checkpoint the
    // catalogue (a log of 16 MiB or more) once they have been idle for a second.
    CoreRuntime(CatalogueOpenSteps openSteps, CatalogueVectorHooks vectorHooks);
    // On `workers`, which must outlive the runtime.
    CoreRuntime(CatalogueOpenSteps openSteps, CatalogueVectorHooks vectorHooks, CatalogueWorkers& workers);

    CatalogueWorkers& workers() const { return *m_workers; }
    const CatalogueOpenSteps& openSteps() const { return m_openSteps; }
    const CatalogueVectorHooks& vectorHooks() const { return m_vectorHooks; }

    // initializeCatalogue on this runtime's workers with its open steps.
    WorkerCall<bool> openCatalogue(std::string cataloguePath) const;

private:
    std::unique_ptr<CatalogueWorkers> m_ownWorkers;
    CatalogueWorkers* m_workers;  // m_ownWorkers, or workers handed in
    CatalogueOpenSteps m_openSteps;
    CatalogueVectorHooks m_vectorHooks;
};

// The opening steps of the application: create the semantic-search work tables, establish the
// incarnation and check the file's identity, then retain the opened file.
CatalogueOpenSteps applicationOpenSteps();

// The runtime of the C boundary, whose entry points carry no context argument: built with the
// application's wiring on first use and kept until the process ends.
const CoreRuntime& coreRuntime();

}  // namespace ovelmere::core
