/*
 * Wraps the similar-photo reads and writes, which need a connection, in the locking and failure
 * handling their callers rely on. Each candidate listing has a plain and a checked form that pass
 * the same read to one of two helpers, and the helper decides between tolerant and strict reading.
 * The two feature-print operations have a single form and go straight to the open-catalogue
 * wrapper.
 */
#include "similar_photos/SimilarPhotoCandidateOperations.h"

#include <optional>
#include <string_view>

#include "catalogue/InlineCatalogueLock.h"
#include "catalogue/OperationGuard.h"

namespace ovelmere::core {
namespace {

using Candidates = std::vector<SimilarPhotoCandidate>;
using CandidateRead = Expected<Candidates>;

// The plain form: the tolerant read under the catalogue lock.
template <class Read>
Candidates plainListing(Read read)
{
    // The strict flag is set here, not by the callers, so a plain listing cannot ask for strict
    // rows by mistake.
    return withOpenCatalogue(Candidates{},
                             [&](Connection& connection) { return tolerantCandidates(read(connection, false)); });
}

// The checked form: the strict read inside the operation's fault guard.
template <class Read>
SimilarPhotoCandidatesResult checkedListing(std::string_view operation, Read read)
{
    // The callbacks cover, in order, no open catalogue, the normal read and a fault. The first is
    // phrased as a failed read so that it takes the same path through checkedCandidates; the last
    // ignores the fault's text and answers a default result.
    return guardCatalogueOperation(
        faultCounterKey(operation), [] { return checkedCandidates(fail("Catalogue not initialized")); },
        [&](Catalogue& catalogue) { return checkedCandidates(read(catalogue.connection, true)); },
        [](const std::string&) { return SimilarPhotoCandidatesResult{}; });
}

}  // namespace

Candidates similarPhotoCandidates(const std::string& focusVersion)
{
    // nullopt means no restriction by id, which differs from an empty id list.
    return plainListing([&](Connection& connection, bool strict) {
        return readSimilarPhotoCandidates(connection, focusVersion, std::nullopt, strict);
    });
}

SimilarPhotoCandidatesResult similarPhotoCandidatesChecked(const std::string& focusVersion)
{
    // The name feeds the fault counter key, here
    // "similar_photo_candidates_checked.panic.query_failed", so renaming it starts a separate
    // counter.
    return checkedListing("similar_photo_candidates_checked", [&](Connection& connection, bool strict) {
        return readSimilarPhotoCandidates(connection, focusVersion, std::nullopt, strict);
    });
}

Candidates similarPhotoCandidatesForIds(const std::vector<int64_t>& ids, const std::string& focusVersion)
{
    // The ids always fill the optional, even when the list is empty, so an empty list selects
    // nothing and does not widen to every candidate.
    return plainListing([&](Connection& connection, bool strict) {
        return readSimilarPhotoCandidates(connection, focusVersion, ids, strict);
    });
}

SimilarPhotoCandidatesResult similarPhotoCandidatesForIdsChecked(const std::vector<int64_t>& ids,
                                                                 const std::string& focusVersion)
{
    return checkedListing("similar_photo_candidates_for_ids_checked", [&](Connection& connection, bool strict) {
        return readSimilarPhotoCandidates(connection, focusVersion, ids, strict);
    });
}

Candidates similarPhotoCandidatesMissingNeighborhood(const std::string& focusVersion,
                                                     const std::string& featurePrintVersion, uint32_t radius)
{
    // Uses a read of its own because the selection depends on stored feature prints as well as on
    // focus results, hence the two versions.
    return plainListing([&](Connection& connection, bool strict) {
        return readSimilarPhotoMissingNeighborhood(connection, focusVersion, featurePrintVersion, radius, strict);
    });
}

SimilarPhotoCandidatesResult similarPhotoCandidatesMissingNeighborhoodChecked(const std::string& focusVersion,
                                                                              const std::string& featurePrintVersion,
                                                                              uint32_t radius)
{
    return checkedListing("similar_photo_candidates_missing_neighborhood_checked",
                          [&](Connection& connection, bool strict) {
                              return readSimilarPhotoMissingNeighborhood(connection, focusVersion, featurePrintVersion,
                                                                         radius, strict);
                          });
}

std::vector<SimilarPhotoFeatureprint> similarPhotoFeatureprintsForIdsOperation(const std::vector<int64_t>& ids,
                                                                               const std::string& featurePrintVersion)
{
    // An empty answer can also mean that no catalogue is open; there is no checked form to tell
    // the cases apart.
    return withOpenCatalogue(std::vector<SimilarPhotoFeatureprint>{}, [&](Connection& connection) {
        return similarPhotoFeatureprintsForIds(connection, ids, featurePrintVersion);
    });
}

uint64_t upsertSimilarPhotoFeatureprintsOperation(const std::vector<SimilarPhotoFeatureprint>& entries,
                                                  const std::string& featurePrintVersion)
{
    // With no open catalogue the entries are not stored and the answer is 0.
    return withOpenCatalogue(uint64_t{0}, [&](Connection& connection) {
        return upsertSimilarPhotoFeatureprints(connection, entries, featurePrintVersion);
    });
}

}  // namespace ovelmere::core
