// A real catalogue file in a temporary folder with the helpers the ingest tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/CatalogueOpen.h"
#include "ingest/ImageMetadata.h"
#include "platform/testing/TempDir.h"
#include "sql/Connection.h"

namespace ovelmere::core::testing {

// Each test gets its own folder and migrated catalogue, so rows and ids from one test cannot reach
// another.
class IngestCatalogue : public ::testing::Test {
protected:
    IngestCatalogue() : m_connection(open((m_folder / "catalogue.db").string())) {}

    // Static because the constructor calls it to initialise the connection. It throws since a
    // gtest ASSERT cannot be used in a function that returns a value.
    static Connection open(const std::string& path)
    {
        std::optional<Connection> connection = openAndMigrateCatalogue(path);
        if (!connection)
            throw std::runtime_error("the catalogue could not be opened at " + path);
        return std::move(*connection);
    }

    Connection& db() { return m_connection; }
    const std::filesystem::path& folder() const { return m_folder.path(); }

    // A failed ASSERT returns from this helper only. The test is marked as failed but goes on with
    // its next statement.
    void exec(const std::string& sql, const std::vector<SqlParam>& params = {})
    {
        Expected<uint64_t> done = m_connection.run(sql, params);
        ASSERT_TRUE(done.ok()) << sql << ": " << done.error();
    }

    int64_t count(const std::string& sql, const std::vector<SqlParam>& params = {})
    {
        Expected<int64_t> value = m_connection.queryValue<int64_t>(sql, params);
        EXPECT_TRUE(value.ok()) << sql << ": " << (value.ok() ? "" : value.error());
        // A failed query gives -1, which no COUNT can return, so it is not mistaken for an empty
        // table.
        return value.ok() ? *value : -1;
    }

    // Column 0 of every row, NULL as "<null>".
    std::vector<std::string> texts(const std::string& sql, const std::vector<SqlParam>& params = {})
    {
        std::vector<std::string> out;
        Expected<Rows> rows = m_connection.query(sql, params);
        EXPECT_TRUE(rows.ok()) << sql << ": " << (rows.ok() ? "" : rows.error());
        if (!rows.ok())
            return out;
        while (rows->next()) {
            Expected<std::optional<std::string>> value = rows->row().get<std::optional<std::string>>(0);
            // NULL and a column that cannot be read as text get different markers, so neither
            // passes for an empty string.
            out.push_back(value.ok() ? value->value_or("<null>") : "<unreadable>");
        }
        return out;
    }

    // Gives the first row only, so a query that can match several needs an ORDER BY. "<no row>"
    // also stands for a failed query, which `texts` has already reported.
    std::string text(const std::string& sql, const std::vector<SqlParam>& params = {})
    {
        const std::vector<std::string> all = texts(sql, params);
        return all.empty() ? "<no row>" : all.front();
    }

    // A still photo as a scan reads it: name and extension from the path.
    static ImageMetadata photo(const std::string& path, uint64_t size = 1000)
    {
        // For "/p/IMG_1.jpg" the name is "IMG_1.jpg" and the extension "jpg". Without a slash
        // `rfind` gives npos, and adding 1 wraps to 0, so the whole path is the name.
        const std::string name = path.substr(path.rfind('/') + 1);
        const auto dot = name.rfind('.');
        ImageMetadata record;
        record.filePath = path;
        record.fileSize = size;
        record.fileName = name;
        if (dot != std::string::npos)
            record.fileExtension = name.substr(dot + 1);
        record.createdTimestamp = 1'600'000'000;
        record.modifiedTimestamp = 1'600'000'100;
        record.captureDatetime = "2020:09:13 12:26:40";
        record.captureDateWasRead = true;
        return record;
    }

    // Numbers run from `first` up to but not including `first + count`: a count of 2 from 5 gives
    // IMG_5 and IMG_6. Separate ranges give batches whose paths do not overlap.
    static std::vector<ImageMetadata> photos(const std::string& folder, int count, int first = 0)
    {
        std::vector<ImageMetadata> records;
        for (int i = first; i < first + count; ++i)
            records.push_back(photo(folder + "/IMG_" + std::to_string(i) + ".jpg"));
        return records;
    }

    // A removal tombstone as removal leaves it, with one keyword path per entry of `keywords`.
    void tombstone(const std::string& path, std::optional<int64_t> size, std::optional<std::string> captureDate,
                   std::optional<bool> dateWasRead, std::optional<int> rating, std::optional<std::string> flag,
                   std::optional<std::string> colorLabel, int rotation, const std::vector<std::string>& keywords = {})
    {
        // `dateWasRead` is bound last because the removal time before it is a literal and takes no
        // placeholder.
        exec("INSERT INTO removed_image_tombstone (file_path, file_size, capture_datetime, rating, flag, color_label, "
             "rotation, removed_at, capture_date_was_read) VALUES (?, ?, ?, ?, ?, ?, ?, TIMESTAMP '2024-01-02 "
             "03:04:05', ?)",
             {path, size, captureDate, rating, flag, colorLabel, rotation, dateWasRead});
        // Label and path are the same text, so an entry suits a top-level keyword. The creation
        // time differs from the removal time, which lets a test tell which one was carried over.
        for (const std::string& keyword : keywords)
            exec("INSERT INTO removed_image_tombstone_keyword (file_path, label, path, status, origin, created_at, "
                 "hidden_at, collection, color) VALUES (?, ?, ?, 1, 1, TIMESTAMP '2023-05-06 07:08:09', NULL, FALSE, "
                 "FALSE)",
                 {path, keyword, keyword});
    }

private:
    // The folder must stay declared before the connection: the connection's initialiser uses its
    // path, and reverse destruction closes the database before the folder object goes.
    ovelmere::testing::TempDir m_folder;
    Connection m_connection;
};

}  // namespace ovelmere::core::testing
