/*
 * Builds the object that joins catalogue workers, opening steps and vector hooks, and supplies the
 * application's own set of them. Opening a catalogue passes the stored steps to the workers. Two
 * of those steps share a file identity: preparing writes it and installing reads it.
 */
#include "runtime/CoreRuntime.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "catalogue/FileIdentity.h"
#include "catalogue_incarnation/CatalogueIncarnation.h"
#include "queries/SemanticSearchTables.h"
#include "vector_store/VectorStoreCatalogueHooks.h"

namespace ovelmere::core {

namespace {

// How long the catalogue worker waits without a job before it checkpoints.
constexpr std::chrono::milliseconds kIdleCheckpointAfter{1000};

}  // namespace

CoreRuntime::CoreRuntime() : CoreRuntime(applicationOpenSteps(), vectorStoreCatalogueHooks()) {}

// `m_workers` is read from `m_ownWorkers`, so the owning pointer must stay declared before it in
// the class.
CoreRuntime::CoreRuntime(CatalogueOpenSteps openSteps, CatalogueVectorHooks vectorHooks)
    : m_ownWorkers(std::make_unique<CatalogueWorkers>(
          WorkerIdleWork{.after = kIdleCheckpointAfter, .run = checkpointIdleCatalogue}))
    , m_workers(m_ownWorkers.get())
    , m_openSteps(std::move(openSteps))
    , m_vectorHooks(std::move(vectorHooks))
{
}

// `m_ownWorkers` stays null here, so destroying the runtime leaves the caller's workers alone.
CoreRuntime::CoreRuntime(CatalogueOpenSteps openSteps, CatalogueVectorHooks vectorHooks, CatalogueWorkers& workers)
    : m_workers(&workers), m_openSteps(std::move(openSteps)), m_vectorHooks(std::move(vectorHooks))
{
}

WorkerCall<bool> CoreRuntime::openCatalogue(std::string cataloguePath) const
{
    return initializeCatalogue(*m_workers, std::move(cataloguePath), m_openSteps);
}

CatalogueOpenSteps applicationOpenSteps()
{
    // The identity checked while preparing is the one retained once the catalogue is in
    // place; opening runs on the catalogue worker only, one open at a time.
    auto openedIdentity = std::make_shared<std::string>();
    // The steps outlive this function, so the identity sits in shared storage that the two
    // lambdas, and copies of them, keep alive.
    CatalogueOpenSteps steps;
    steps.createSearchTables = [](Connection& connection) { return createSemanticSearchTempTables(connection); };
    steps.prepareIncarnation = [openedIdentity](Connection& connection, const std::string& path,
                                                const std::optional<std::string>& preOpenIdentity) -> Status {
        ensureCatalogueIncarnation(connection);
        Expected<std::string> identity = catalogueFileIdentity(path);
        if (!identity.ok())
            return fail(identity.error());
        // Without an identity from before the open there is nothing to compare. The shared value
        // is set only after this check, so a refused file never replaces it.
        if (preOpenIdentity && *preOpenIdentity != *identity)
            return fail("Catalogue file changed while opening");
        *openedIdentity = *identity;
        return {};
    };
    // Relies on a successful prepareIncarnation for the same open having filled the identity.
    steps.installed = [openedIdentity](const std::string& path, const std::optional<std::string>&) {
        retainCatalogueFile({path, *openedIdentity});
    };
    return steps;
}

const CoreRuntime& coreRuntime()
{
    static const CoreRuntime* const runtime = new CoreRuntime();  // lives until the process ends
    return *runtime;
}

}  // namespace ovelmere::core
