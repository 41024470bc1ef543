#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "catalogue/ImageRecord.h"
#include "sql/Connection.h"

// Small reads for the query builder's menus, RAW+JPEG pairs and one photo's facts.
namespace ovelmere::core {

using api::CounterpartImage;
using api::VideoDetails;

// The directory, stem and extension of a JPEG or RAW file path; none for any other path.
struct CounterpartLookup {
    std::string directory{};
    std::string stem{};
    bool wantsRaw = false;  // the path is a JPEG; else it is a RAW that wants its JPEG
};
std::optional<CounterpartLookup> counterpartLookupParts(std::string_view filePath);

// The catalogued file of the other kind with the same stem in the same folder (a RAW for
// a JPEG, a JPEG for a RAW), the first by extension; none when there is none.
std::optional<ImageRecord> findCounterpartImageImpl(Connection& connection, std::string_view filePath);
// The same for many paths in one statement: one answer for each path that has a counterpart,
// in the order of the paths, each path once.
std::vector<CounterpartImage> findCounterpartImagesImpl(Connection& connection,
                                                      const std::vector<std::string>& filePaths);

// Whether `field` is one of the text columns the query builder may list.
bool isDistinctTextField(std::string_view field);

// The distinct non-empty values of one text column for the query builder, ordered without
// regard to case. Only the listed fields are read; any other answers nothing.
std::vector<std::string> distinctImageValues(Connection& connection, std::string_view field);

// The statement of the distinct numbers of one measured field; none for an unknown field.
std::optional<std::string> distinctNumericValuesSql(std::string_view field);
// The distinct numbers of a measured field in ascending order; values stored in single
// precision are offered as their single-precision text reads.
std::vector<double> distinctNumericValues(Connection& connection, std::string_view field);

// The ids plus every RAW with the stem and folder of one of them, in no promised order;
// the ids unchanged when none of them is catalogued or the read fails.
std::vector<int64_t> expandCollapseGroupIds(Connection& connection, const std::vector<int64_t>& ids);

// The video facts of a catalogued video; none for a still, an unknown id or a failure.
std::optional<VideoDetails> getVideoDetails(Connection& connection, int64_t imageId);

// The id of the source asset a photo was imported from; none when absent or on failure.
std::optional<std::string> getExternalSourceId(Connection& connection, int64_t imageId);

}  // namespace ovelmere::core
