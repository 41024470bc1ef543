/*
 * Builds SQL text that decides whether a removed photo and a catalogued one are the same, from
 * capture dates first and file sizes where dates cannot tell.
 */
#include "ingest/PhotoIdentity.h"

namespace ovelmere::core::removal {

namespace {

// A NULL or zero size counts as unknown and agrees with anything: 0 and 500 agree, 400 and 500 do
// not.
std::string sizesAgree(std::string_view tombstone, std::string_view photo)
{
    const std::string t(tombstone);
    const std::string p(photo);
    return "(COALESCE(" + t + ".file_size, 0) = 0 OR COALESCE(" + p + ".file_size, 0) = 0 OR " + t +
           ".file_size = " + p + ".file_size)";
}

}  // namespace

// COALESCE turns a NULL date into FALSE, so the NOT in samePhotographPredicate gives TRUE for it
// and not NULL.
std::string blankDateExpression(std::string_view alias)
{
    return "COALESCE(regexp_matches(" + std::string(alias) +
           ".capture_datetime, '[^[:space:]\\p{Z}\\x{85}]'), FALSE)";
}

std::string samePhotographPredicate(std::string_view photoAlias)
{
    const std::string x(photoAlias);
    const std::string agree = sizesAgree("t", x);
    const std::string tDated = blankDateExpression("t");
    const std::string xDated = blankDateExpression(x);
    return "(CASE WHEN " + x + ".capture_date_was_read IS NULL THEN (t.capture_datetime IS NOT DISTINCT FROM " + x +
           ".capture_datetime AND (t.capture_datetime IS NOT NULL OR " + agree + ")) WHEN " + x +
           ".capture_date_was_read THEN ((" + tDated + " AND t.capture_datetime = " + x + ".capture_datetime) OR (NOT " +
           tDated + " AND NOT " + xDated + " AND t.capture_date_was_read IS TRUE AND " + agree + ")) ELSE FALSE END)";
}

}  // namespace ovelmere::core::removal
