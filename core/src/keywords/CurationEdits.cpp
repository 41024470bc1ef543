/*
 * Writes a single column of the images table, either for a list of ids or for one file path. The
 * public functions turn the request into a storable value and hand it, with a column name, to one
 * of two shared helpers, which take the catalogue lock, run one UPDATE and report failures. The id
 * route answers a row count, the path route whether a row was touched.
 */
#include "keywords/CurationEdits.h"

#include <algorithm>
#include <array>

#include "catalogue/InlineCatalogueLock.h"
#include "sql/SqlLists.h"
#include "sql/StagedIdList.h"

namespace ovelmere::core {
namespace {

bool validFlag(const std::optional<std::string>& flag)
{
    return !flag || *flag == "pick" || *flag == "reject";
}

bool validColorLabel(const std::optional<std::string>& label)
{
    static const std::array<std::string_view, 5> kLabels{"red", "yellow", "green", "blue", "purple"};
    return !label || std::find(kLabels.begin(), kLabels.end(), *label) != kLabels.end();
}

// A rating of 0 becomes an absent value, so clearing and setting share the same UPDATE; 3 stays 3.
std::optional<int64_t> storedRating(uint32_t rating)
{
    return rating == 0 ? std::nullopt : std::optional<int64_t>(rating);
}

// `column` is pasted into the SQL text, so it has to be a fixed name chosen in this code; `value`
// is bound as a parameter. An id listed twice counts its row once, because IN tests each row a
// single time: ids {4, 4, 9} with both photos present answer 2.
uint64_t updateByIds(const std::vector<int64_t>& ids, const char* column, const SqlParam& value, const char* what)
{
    if (ids.empty())
        return 0;
    return withOpenCatalogue<uint64_t>(0, [&](Connection& connection) -> uint64_t {
        const StagedIdList list(connection, "curation_edit_ids", ids);
        // The staged list supplies the text inside IN, so it has to stay alive until the statement
        // has run. A staging error is folded into the same Expected, which lets one branch report
        // both kinds of failure.
        Expected<uint64_t> changed =
            list.ok() ? connection.run(std::string("UPDATE images SET ") + column + " = ? WHERE id IN (" + list.sql() + ")",
                                       {value})
                      : Expected<uint64_t>(fail(list.error()));
        if (!changed.ok()) {
            writeDiagnostic(std::string("Failed to bulk-update ") + what + ": " + changed.error());
            return 0;
        }
        return *changed;
    });
}

// `check` runs under the lock, before the statement, and answers false to refuse.
template <class Check>
bool updateByPath(const std::string& filePath, const char* column, const SqlParam& value, const char* what,
                  Check&& check)
{
    return withOpenCatalogue<bool>(false, [&](Connection& connection) {
        if (!check())
            return false;
        Expected<uint64_t> changed =
            connection.run(std::string("UPDATE images SET ") + column + " = ? WHERE file_path = ?", {value, filePath});
        if (!changed.ok()) {
            writeDiagnostic(std::string("Failed to update ") + what + " for " + filePath + ": " + changed.error());
            return false;
        }
        // The statement can succeed and still match no row; telling that case apart keeps true
        // meaning that a photo was updated.
        if (*changed == 0) {
            writeDiagnostic("No image found with file_path: " + filePath);
            return false;
        }
        return true;
    });
}

}  // namespace

uint64_t updateRatingForIds(const std::vector<int64_t>& ids, uint32_t rating)
{
    return updateByIds(ids, "rating", storedRating(rating), "rating");
}

uint64_t updateFlagForIds(const std::vector<int64_t>& ids, const std::optional<std::string>& flag)
{
    // An absent flag passes this check, so a refused one holds text and the message may
    // dereference it.
    if (!validFlag(flag)) {
        writeDiagnostic("Rejected invalid flag value '" + *flag + "' for bulk update");
        return 0;
    }
    return updateByIds(ids, "flag", flag, "flag");
}

uint64_t updateColorLabelForIds(const std::vector<int64_t>& ids, const std::optional<std::string>& colorLabel)
{
    if (!validColorLabel(colorLabel)) {
        writeDiagnostic("Rejected invalid color label '" + *colorLabel + "' for bulk update");
        return 0;
    }
    return updateByIds(ids, "color_label", colorLabel, "color label");
}

bool updateImageRating(const std::string& filePath, uint32_t rating)
{
    return updateByPath(filePath, "rating", storedRating(rating), "rating", [] { return true; });
}

bool updateImageFlag(const std::string& filePath, const std::optional<std::string>& flag)
{
    return updateByPath(filePath, "flag", flag, "flag", [&] {
        if (validFlag(flag))
            return true;
        writeDiagnostic("Rejected invalid flag value '" + *flag + "' for " + filePath);
        return false;
    });
}

bool updateImageColorLabel(const std::string& filePath, const std::optional<std::string>& colorLabel)
{
    return updateByPath(filePath, "color_label", colorLabel, "color label", [&] {
        if (validColorLabel(colorLabel))
            return true;
        writeDiagnostic("Rejected invalid color label '" + *colorLabel + "' for " + filePath);
        return false;
    });
}

bool updateImageRotation(const std::string& filePath, int32_t rotation)
{
    return updateByPath(filePath, "rotation", rotation, "rotation", [] { return true; });
}

}  // namespace ovelmere::core
