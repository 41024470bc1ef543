// The process's catalogue opened as the application opens it, with helpers that run store
// functions under the catalogue lock and read keyword and assignment rows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpenCatalogueFixture.h"
#include "catalogue/CatalogueLock.h"

namespace ovelmere::core::testing {

class AnalysisCatalogue : public OpenCatalogue {
protected:
    // Runs work(connection) under the catalogue lock.
    template <class Work>
    auto withDb(Work&& work)
    {
        CatalogueGuard guard = lockCatalogue();
        return work(guard.connection());
    }

    std::vector<int64_t> ids(const std::string& sql, const std::vector<SqlParam>& params = {})
    {
        CatalogueGuard guard = lockCatalogue();
        std::vector<int64_t> out;
        Expected<Rows> rows = guard.connection().query(sql, params);
        EXPECT_TRUE(rows.ok()) << sql;
        while (rows.ok() && rows->next())
            out.push_back(*rows->row().get<int64_t>(0));
        return out;
    }
    // "path:status:origin" of a photo's keyword rows, "/" for the separator, by path.
    std::string keywordRows(int64_t image)
    {
        return value<std::string>("SELECT COALESCE(string_agg(replace(path, chr(31), '/') || ':' || status || ':' || "
                                  "origin, ', ' ORDER BY path, id), '') FROM keyword WHERE image_id = ?",
                                  {image});
    }
    std::string assignmentSource(int64_t face)
    {
        return value<std::string>("SELECT assignment_source FROM person_face_assignment WHERE face_observation_id = ?",
                                  {face});
    }
};

}  // namespace ovelmere::core::testing
