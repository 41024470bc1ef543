#include "catalogue_worker/CatalogueOpening.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "catalogue/CatalogueLock.h"
#include "catalogue/CatalogueOpen.h"
#include "catalogue/FileIdentity.h"
#include "catalogue/OperationGuard.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {
namespace {

// DuckDB's own checkpoint threshold. Below it the file is left as it is, as a commit would have left
// it before commits waited for 64 MiB: a backup copying the file while the catalogue is open then
// never sees it rewritten where it would not have been.
constexpr std::uintmax_t kIdleCheckpointLogBytes = 16u << 20;

// Creates the folder and its missing ancestors with 0777 before the process mask.
Status createParentFolders(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail(error.message());
    return {};
}

// The job: runs on the worker thread and answers whether the catalogue is open.
bool openOnWorker(const std::string& path, const CatalogueOpenSteps& steps)
{
    std::optional<std::string> preOpenIdentity;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        Expected<std::string> identity = catalogueFileIdentity(path);
        if (!identity.ok()) {
            writeDiagnostic("initialize_catalogue: " + identity.error());
            return false;
        }
        preOpenIdentity = *identity;
    }
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        if (Status created = createParentFolders(parent); !created.ok()) {
            writeDiagnostic("Failed to create catalogue directory: " + created.error());
            return false;
        }
    }
    std::optional<Connection> connection = openAndMigrateCatalogue(path);
    if (!connection)
        return false;
    if (steps.createSearchTables) {
        if (Status made = steps.createSearchTables(*connection); !made.ok())
            writeDiagnostic("initialize_catalogue: " + made.error() + "; searching is unavailable until the next launch");
    }
    if (steps.prepareIncarnation) {
        if (Status prepared = steps.prepareIncarnation(*connection, path, preOpenIdentity); !prepared.ok()) {
            writeDiagnostic("initialize_catalogue: " + prepared.error());
            return false;  // the new connection closes here
        }
    }
    CatalogueGuard guard = lockCatalogue();
    guard.replace(Catalogue{.connection = std::move(*connection), .path = path});
    if (steps.installed)
        steps.installed(path, preOpenIdentity);
    CataloguePathGuard pathGuard = lockCataloguePath();
    pathGuard.path() = path;
    return true;
}

}  // namespace

WorkerCall<bool> initializeCatalogue(CatalogueWorkers& workers, std::string cataloguePath, CatalogueOpenSteps steps)
{
    auto future = workers.submit<bool>(
        [path = std::move(cataloguePath), steps = std::move(steps)] { return openOnWorker(path, steps); });
    return reportedCall("initialize_catalogue", std::move(future), [](const std::string& text) {
        writeDiagnostic("initialize_catalogue: " + text);
        return false;
    });
}

bool checkpointCatalogue()
{
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen()) {
        writeDiagnostic("checkpoint_catalogue: catalogue not initialized");
        return false;
    }
    Status checkpoint = guard.connection().execute("CHECKPOINT;");
    if (!checkpoint.ok())
        writeDiagnostic("checkpoint_catalogue: " + checkpoint.error());
    return checkpoint.ok();
}

void checkpointIdleCatalogue()
{
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return;
    std::error_code error;
    const std::uintmax_t logBytes = std::filesystem::file_size(guard.catalogue().path + ".wal", error);
    if (error || logBytes < kIdleCheckpointLogBytes)
        return;
    // Not through execute(): that counts as a change and would drop the counts and id lists kept
    // on the connection.
    if (Status checkpoint = executeOn(guard.connection().handle(), "CHECKPOINT;"); !checkpoint.ok())
        writeDiagnostic("idle checkpoint: " + checkpoint.error());
}

bool closeCatalogue()
{
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return true;
    Status checkpoint = guard.connection().execute("CHECKPOINT;");
    if (!checkpoint.ok())
        writeDiagnostic("close_catalogue: " + checkpoint.error());
    guard.close();
    return checkpoint.ok();
}

CatalogueFileIdentityResult catalogueFileIdentityResult(const std::string& path)
{
    return runFaultGuarded(
        "catalogue_file_identity.query_failed",
        [&]() -> CatalogueFileIdentityResult {
            Expected<std::string> identity = catalogueFileIdentity(path);
            if (!identity.ok())
                return {.error = identity.error()};
            return {.fileIdentity = *identity};
        },
        [](const std::string& text) -> CatalogueFileIdentityResult { return {.error = text}; });
}

std::optional<std::string> openedCataloguePath()
{
    CataloguePathGuard guard = lockCataloguePath();
    return guard.path();
}

}  // namespace ovelmere::core
