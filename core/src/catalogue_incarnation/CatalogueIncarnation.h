#pragma once

#include <optional>
#include <string>

#include "boundary/CoreApiRecords.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// The catalogue's incarnation token (64 hexadecimal characters stored in the catalogue)
// and the identity of the opened file together name one catalogue. Work kept outside the
// database (saved scans, unfinished imports) is bound to that pair and refused once it no
// longer matches.

// `incarnation`: empty on failure; `fileIdentity`: the retained identity; see the failure cases.
using api::CatalogueIncarnationResult;

// The opened catalogue file as recorded at its last successful open, process-wide.
struct RetainedCatalogueFile {
    std::string path{};
    std::string identity{};
};

// Replaces the retained record (done by every successful open).
void retainCatalogueFile(RetainedCatalogueFile file);
std::optional<RetainedCatalogueFile> retainedCatalogueFile();

// 32 random bytes as 64 lowercase hexadecimal digits.
Expected<std::string> newIncarnationToken();
// The token the catalogue holds, validated for length and hexadecimal digits.
Expected<std::string> readIncarnationToken(Connection& connection);
// Fails when the connection is inside a transaction.
Status checkTransactionBoundary(Connection& connection);
// SHA-256 of "Ovelmere additive restore v1", NUL, incarnation, NUL, identity, NUL, operation id.
std::string additiveRestoreToken(const std::string& expectedIncarnation, const std::string& fileIdentity,
                                 const std::string& operationId);

// Creates the incarnation table and its token when the catalogue has none. Failures
// are written to standard error and do not stop the open.
void ensureCatalogueIncarnation(Connection& connection);

// Succeeds when the binding names the open catalogue's current token and retained file.
// The caller holds the catalogue lock.
Status verifyScanBinding(Connection& connection, const std::string& incarnation, const std::string& fileIdentity);
// The same for a binding text "<incarnation>:<file identity>" (split at the first colon).
Status requireWorkBinding(Connection& connection, const std::string& binding);

// Operations; each runs as a job on the catalogue worker.
WorkerCall<CatalogueIncarnationResult> catalogueIncarnation(CatalogueWorkers& workers);
WorkerCall<CatalogueIncarnationResult> rotateCatalogueIncarnation(CatalogueWorkers& workers,
                                                                  std::string expectedIncarnation);
WorkerCall<CatalogueIncarnationResult> restoreCatalogueIncarnation(CatalogueWorkers& workers,
                                                                   std::string expectedIncarnation,
                                                                   std::string restoredFileIdentity,
                                                                   std::optional<std::string> sourceFileIdentity,
                                                                   std::string operationId);
WorkerCall<CatalogueIncarnationResult> rotateAdditiveRestoreIncarnation(CatalogueWorkers& workers,
                                                                        std::string expectedIncarnation,
                                                                        std::string fileIdentity,
                                                                        std::string operationId);

}  // namespace ovelmere::core
