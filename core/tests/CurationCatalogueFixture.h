// The process catalogue on a real file, with helpers that add photos and keyword rows the
// way the keyword, curation and removal tests need them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OpenCatalogueFixture.h"

namespace ovelmere::core::testing {

class CurationCatalogue : public OpenCatalogue {
protected:
    // A photo at `path`; stem, kind and folder derived from it. Answers its id.
    int64_t photo(const std::string& path, const std::string& kind = "jpeg", bool video = false)
    {
        return addPhoto({.path = path, .isVideo = video, .kind = kind, .createdTimestamp = 1600000000,
                         .modifiedTimestamp = 1600000100});
    }

    // One keyword row as the table holds it; "/" in `path` stands for the separator.
    void keywordRow(int64_t imageId, const std::string& path, int status = 1, int origin = 1, bool collection = false,
                    bool color = false)
    {
        const std::string stored = sep(path);
        exec("INSERT INTO keyword (image_id, label, path, status, origin, hidden_at, collection, color) VALUES (?, ?, "
             "?, ?, ?, CASE WHEN ? = 0 THEN CURRENT_TIMESTAMP END, ?, ?)",
             {imageId, stored.substr(stored.rfind('\x1f') + 1), stored, status, origin, status, collection, color});
    }

    // "A/B" written with the keyword separator.
    static std::string sep(std::string path)
    {
        for (char& c : path)
            if (c == '/')
                c = '\x1f';
        return path;
    }

    // "path:status:origin" of every row of the photo, by path then status, "/" for the separator.
    std::vector<std::string> rowsOf(int64_t imageId)
    {
        std::vector<std::string> out;
        CatalogueGuard guard = lockCatalogue();
        Expected<Rows> rows = guard.connection().query(
            "SELECT replace(path, chr(31), '/') || ':' || status || ':' || origin FROM keyword WHERE image_id = ? "
            "ORDER BY path, status",
            {imageId});
        EXPECT_TRUE(rows.ok());
        while (rows.ok() && rows->next())
            out.push_back(*rows->row().get<std::string>(0));
        return out;
    }

    int64_t count(const std::string& sql, const std::vector<SqlParam>& params = {})
    {
        return value<int64_t>(sql, params);
    }
};

}  // namespace ovelmere::core::testing
