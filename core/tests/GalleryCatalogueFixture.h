/*
 * Gives a test its own migrated catalogue, which lives as long as the fixture object. Inserts
 * start from columns worked out from the path, let the caller's columns override them, and then go
 * to the database as one statement. All reads and writes share the single connection opened by the
 * constructor. Trouble while opening or changing the catalogue throws and so ends the test,
 * whereas a failed read of names is recorded as a test failure and the test goes on.
 */
#pragma once

// A real catalogue file in a temporary folder, and a terse way to put photos in it with
// plain SQL. Shared by the gallery and browse read tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/CatalogueOpen.h"
#include "platform/testing/TempDir.h"
#include "queries/SqlFragment.h"
#include "sql/Connection.h"

namespace ovelmere::core::testing {

using Column = std::pair<std::string, SqlParam>;

// Not derived from a gtest class: a test holds one as a local and can make a fresh catalogue in
// each turn of a loop.
class GalleryCatalogue {
public:
    // Throws because gtest's ASSERT macros cannot be used in a constructor.
    GalleryCatalogue()
    {
        auto opened = openAndMigrateCatalogue((m_dir / "catalogue.db").string());
        if (!opened)
            throw std::runtime_error("the test catalogue did not open");
        m_connection.emplace(std::move(*opened));
    }

    // The optional is filled whenever an object exists, since the constructor either emplaces the
    // connection or throws.
    Connection& connection() { return *m_connection; }

    // Inserts a photo at `path` (name, extension, stem, kind and folder derived from it,
    // sizes and times filled in) with the extra columns given; answers its id.
    int64_t add(const std::string& path, std::vector<Column> columns = {})
    {
        // "/a/IMG_1.CR3" gives folder "/a", name "IMG_1.CR3", stem "IMG_1" and extension "cr3".
        // The stem keeps its case. "/x.jpg" and "plain.jpg" both get an empty folder.
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const size_t dot = name.rfind('.');
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        const std::string extension = dot == std::string::npos ? "" : lower(name.substr(dot + 1));
        // `is_video` stays false even for a .mov path, so a test that wants a video passes that
        // column itself.
        std::vector<Column> all = {
            {"file_path", path},
            {"file_size", int64_t{1000}},
            {"file_name", name},
            {"file_extension", extension},
            {"file_stem", stem},
            {"image_kind", kindOf(extension)},
            {"directory_path", slash == std::string::npos ? "" : path.substr(0, slash)},
            {"created_timestamp", int64_t{1700000000}},
            {"modified_timestamp", int64_t{1700000000}},
            {"is_video", false},
        };
        // A column that is already listed has its value replaced in place, since an INSERT may not
        // name a column twice; if the caller repeats one, the last value wins. Nothing is derived
        // again: overriding `file_extension` leaves `image_kind` as the path gave it.
        for (Column& column : columns) {
            bool replaced = false;
            for (Column& existing : all) {
                if (existing.first == column.first) {
                    existing.second = column.second;
                    replaced = true;
                }
            }
            if (!replaced)
                all.push_back(std::move(column));
        }
        std::string names;
        std::string marks;
        std::vector<SqlParam> values;
        // Names, marks and values grow in step, so the nth "?" receives the nth column's value.
        // Column names go into the SQL text as they are; only values are bound.
        for (const Column& column : all) {
            names += (names.empty() ? "" : ", ") + column.first;
            marks += marks.empty() ? "?" : ", ?";
            values.push_back(column.second);
        }
        auto id = connection().queryValue<int64_t>("INSERT INTO images (" + names + ") VALUES (" + marks + ") RETURNING id",
                                                   values);
        if (!id.ok())
            throw std::runtime_error("insert " + path + ": " + id.error());
        return *id;
    }

    void run(const std::string& sql, const std::vector<SqlParam>& params = {})
    {
        auto changed = connection().run(sql, params);
        if (!changed.ok())
            throw std::runtime_error(sql + ": " + changed.error());
    }

    // The file names that `condition` selects, sorted.
    std::vector<std::string> namesWhere(const SqlFragment& condition)
    {
        // An empty condition drops the WHERE and so selects all photos.
        const std::string sql = "SELECT file_name FROM images" +
                                (condition.empty() ? std::string() : " WHERE " + condition.text) + " ORDER BY file_name";
        auto rows = connection().query(sql, std::vector<SqlParam>(condition.params.begin(), condition.params.end()));
        if (!rows.ok()) {
            // The recorded failure keeps a broken query from passing as "no photo matches" in a
            // test that expects an empty list.
            ADD_FAILURE() << sql << ": " << rows.error();
            return {};
        }
        std::vector<std::string> names;
        while (rows->next())
            names.push_back(*rows->row().get<std::string>(0));
        return names;
    }

private:
    static std::string lower(std::string text)
    {
        // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes, hence the cast to unsigned char first.
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // Expects a lowercase extension. A DNG gets a kind of its own, not "raw".
    static std::string kindOf(const std::string& extension)
    {
        if (extension == "jpg" || extension == "jpeg")
            return "jpeg";
        if (extension == "cr2" || extension == "cr3" || extension == "nef" || extension == "arw")
            return "raw";
        if (extension == "heic" || extension == "heif")
            return "heif";
        if (extension == "dng" || extension == "png" || extension == "tiff")
            return extension;
        return "other";
    }

    // Declared before the connection so that it is destroyed after it: the database is closed
    // before its folder goes.
    ovelmere::testing::TempDir m_dir{};
    std::optional<Connection> m_connection{};
};

}  // namespace ovelmere::core::testing
