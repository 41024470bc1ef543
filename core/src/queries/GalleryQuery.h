#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ImageRecord.h"
#include "queries/QueryPredicate.h"
#include "queries/SqlFragment.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// How the gallery presents its rows; the count, the pages and the id lists of one query
// take the same options and so agree with each other.
struct GalleryOptions {
    bool applyDuplicateFilter = false;      // one photo per duplicate group
    bool applyRawJpegCollapse = false;      // a RAW+JPEG pair shows as its JPEG or HEIF
    bool applySimilarPhotoCollapse = false; // one photo per similar-photo stack ...
    std::string similarAlgorithmVersion{};  // ... of this algorithm version (blank: no collapse)
    MediaType mediaType = MediaType::both;
};

namespace query {

inline constexpr std::string_view kDuplicateGroupExpression =
    "CASE WHEN capture_datetime IS NULL THEN NULL WHEN COUNT(*) OVER ( PARTITION BY capture_datetime, "
    "camera_model, pixel_width, pixel_height, image_kind, LOWER(file_stem) ) = 1 THEN NULL ELSE FIRST_VALUE(id) "
    "OVER ( PARTITION BY capture_datetime, camera_model, pixel_width, pixel_height, image_kind, LOWER(file_stem) "
    "ORDER BY file_path ASC ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING ) END AS duplicate_group_id";

inline constexpr std::string_view kNewestCaptureFirst = "capture_datetime DESC NULLS LAST, created_timestamp DESC";

// "WHERE " and the filter, the RAW-behind-partner condition and the media condition that
// apply, joined by AND; empty when none applies.
SqlFragment baseWhere(const SqlFragment& filter, bool collapseRawJpeg, MediaType media);

// The join to the stack memberships of the version, or nothing when stacks do not
// collapse (off, or a blank version).
SqlFragment similarJoin(bool collapseSimilar, std::string_view algorithmVersion);

// The gallery statement of a filter: a page ("LIMIT ? OFFSET ?" bound last by the caller)
// or, with `idsOnly`, every id, both in `order` followed by id ascending.
SqlFragment gallerySelect(const SqlFragment& order, const SqlFragment& filter, const GalleryOptions& options,
                          bool idsOnly);

// The statement of one gallery page with its limit and offset bound, reading the ids of the top
// rows of the filter first. With no row hidden (no duplicate filter, no RAW collapse, no stack
// collapse) it answers exactly gallerySelect's page. Otherwise it cuts the page from the first
// `candidates` rows of the filter (at least offset + limit) after hiding among them: the same page
// whenever it is full or fewer than `candidates` rows meet the filter; a short page may be short
// only for want of candidates.
SqlFragment galleryPageSelect(const SqlFragment& order, const SqlFragment& filter, const GalleryOptions& options,
                              int64_t limit, int64_t offset, int64_t candidates);

// galleryPageSelect in two steps: the ids and capture times of its candidate rows, then the page
// cut from the rows of those candidates (at least one).
struct Candidate {
    int64_t id = 0;
    std::optional<std::string> captureTime;
};
SqlFragment galleryCandidatesSelect(const SqlFragment& order, const SqlFragment& filter, const GalleryOptions& options,
                                    int64_t limit, int64_t offset, int64_t candidates);
SqlFragment galleryPageOfCandidates(const std::vector<Candidate>& candidates, const SqlFragment& order,
                                    const SqlFragment& filter, const GalleryOptions& options, int64_t limit,
                                    int64_t offset);

// Every id of gallerySelect's list in its order, read without numbering every row where the
// hiding rules allow it.
SqlFragment galleryIdsSelect(const SqlFragment& order, const SqlFragment& filter, const GalleryOptions& options);

// The gallery rows of `ids` (at least one), in that order, each with the duplicate group
// gallerySelect gives it among the rows of the filter. For ids taken from gallerySelect's list.
SqlFragment galleryRowsSelect(const std::vector<int64_t>& ids, const SqlFragment& filter, const GalleryOptions& options);

// The gallery order of a query: by match score when it holds a semantic search, by rating
// or focus when its first condition is one, else newest capture first.
SqlFragment orderByForFilter(std::span<const QueryPredicate> predicates);

// Browse filter: files inside the folder `pathPrefix` (whole folder names) and/or captured
// on a date starting with `datePrefix`; both matched literally. Files inside a photo-library
// package below the folder are left out unless the folder is inside one.
SqlFragment buildPathDatePredicate(std::string_view pathPrefix, std::string_view datePrefix);

// Files inside the folder `pathPrefix`, packages included; empty for an empty prefix.
SqlFragment folderCondition(std::string_view pathPrefix);

}  // namespace query

// The number of rows the pages of `filter` can show. 0 after a failure, which is recorded
// as the last gallery read failure.
uint64_t executeImageCountQuery(Connection& connection, const SqlFragment& filter, const GalleryOptions& options);

// How deep into a query a page is read from its top rows; deeper pages are cut from the query's
// ordered id list, kept on the connection until the database changes.
inline constexpr int64_t kTopRowsReach = 5'000;

// One page in `order` then id ascending. Empty after a failure (recorded); a row that
// cannot be read is left out with a diagnostic line.
std::vector<ImageRecord> executeImageRecordQuery(Connection& connection, const SqlFragment& order,
                                                 const SqlFragment& filter, const GalleryOptions& options,
                                                 int64_t limit, int64_t offset, int64_t topRowsReach = kTopRowsReach);

// The ids of the gallery rows in no promised order; empty after a failure (not recorded).
std::vector<int64_t> executeIdProjectionQuery(Connection& connection, const SqlFragment& filter,
                                              const GalleryOptions& options);

// The ids in page order, the first `limit` of them when one is given. Failure: "prepare "
// or "query " and the database's text; unreadable rows are dropped and counted under
// "execute_ordered_id_query".
Expected<std::vector<int64_t>> executeOrderedIdQuery(Connection& connection, const SqlFragment& order,
                                                     const SqlFragment& filter, const GalleryOptions& options,
                                                     std::optional<uint64_t> limit);

// The bound values of a fragment in the form statements take.
std::vector<SqlParam> sqlParams(const SqlFragment& fragment);

}  // namespace ovelmere::core
