// Writers of the catalogue rows most tests start from: a photo and a face observation, each
// with defaults for what a test does not look at. Tests name only the values their checks read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/CatalogueSchema.h"
#include "catalogue/FileName.h"
#include "sql/Connection.h"

namespace ovelmere::core::testing {

// One images row. Name, extension, stem and folder come from the path, the kind from the
// extension unless `kind` is given.
struct PhotoRow {
    std::string path;
    bool isVideo = false;
    std::optional<std::string> kind{};
    std::optional<int64_t> id{};  // the sequence's next when absent
    int64_t fileSize = 1000;
    int64_t createdTimestamp = 0;
    int64_t modifiedTimestamp = 0;
    // Further columns, by name: {"camera_model", "X100"}, {"rating", 5}, ...
    std::vector<std::pair<std::string, SqlParam>> columns{};
};

// One face_observation row on `imageId`, found by analysing `analyzedImageId` (the photo
// itself when absent).
struct FaceRow {
    int64_t imageId = 0;
    int faceIndex = 0;
    std::optional<int64_t> analyzedImageId{};
    std::optional<int64_t> id{};  // the sequence's next when absent
    std::string algorithmVersion = "v1";
    std::string analysisRunId = "run";
    double x = 0, y = 0, width = 1, height = 1;
    std::optional<double> detectionConfidence{};
    std::optional<double> captureQuality{};
};

namespace detail {

// An INSERT ... RETURNING id built column by column; each value is bound, or written as an
// expression of the values bound before it.
class RowInsert {
public:
    explicit RowInsert(std::string table) : m_table(std::move(table)) {}

    void bind(const std::string& column, SqlParam value)
    {
        m_params.push_back(std::move(value));
        write(column, "?" + std::to_string(m_params.size()));
    }
    void write(const std::string& column, const std::string& expression)
    {
        m_columns += (m_columns.empty() ? "" : ", ") + column;
        m_values += (m_values.empty() ? "" : ", ") + expression;
    }

    // Answers the new row's id, or -1 with a test failure naming `what`.
    int64_t run(Connection& connection, const std::string& what) const
    {
        Expected<int64_t> id = connection.queryValue<int64_t>(
            "INSERT INTO " + m_table + " (" + m_columns + ") VALUES (" + m_values + ") RETURNING id", m_params);
        EXPECT_TRUE(id.ok()) << what << ": " << (id.ok() ? "" : id.error());
        return id.ok() ? *id : -1;
    }

private:
    std::string m_table;
    std::string m_columns;
    std::string m_values;
    std::vector<SqlParam> m_params;
};

}  // namespace detail

// Inserts the photo; answers its id, or -1 with a test failure.
inline int64_t insertPhoto(Connection& connection, const PhotoRow& photo)
{
    const std::string name = photo.path.substr(photo.path.rfind('/') + 1);
    const ParsedFilename parsed = parseFilename(name);
    detail::RowInsert insert("images");
    insert.bind("file_path", photo.path);
    insert.write("directory_path", directoryPathExpression("?1"));
    insert.bind("file_size", photo.fileSize);
    insert.bind("file_name", name);
    insert.bind("file_extension", parsed.extensionLower);
    insert.bind("file_stem", parsed.stem);
    insert.bind("image_kind", photo.kind.value_or(std::string(imageKindName(parsed.kind))));
    insert.bind("created_timestamp", photo.createdTimestamp);
    insert.bind("modified_timestamp", photo.modifiedTimestamp);
    insert.bind("is_video", photo.isVideo);
    if (photo.id)
        insert.bind("id", *photo.id);
    for (const auto& [column, value] : photo.columns)
        insert.bind(column, value);
    return insert.run(connection, photo.path);
}

// Inserts the face observation; answers its id, or -1 with a test failure.
inline int64_t insertFace(Connection& connection, const FaceRow& face)
{
    detail::RowInsert insert("face_observation");
    insert.bind("image_id", face.imageId);
    insert.bind("analyzed_image_id", face.analyzedImageId.value_or(face.imageId));
    insert.bind("face_index", face.faceIndex);
    insert.bind("algorithm_version", face.algorithmVersion);
    insert.bind("analysis_run_id", face.analysisRunId);
    insert.bind("bounding_box_x", face.x);
    insert.bind("bounding_box_y", face.y);
    insert.bind("bounding_box_width", face.width);
    insert.bind("bounding_box_height", face.height);
    insert.bind("detection_confidence", face.detectionConfidence);
    insert.bind("face_capture_quality", face.captureQuality);
    if (face.id)
        insert.bind("id", *face.id);
    return insert.run(connection, "face of photo " + std::to_string(face.imageId));
}

}  // namespace ovelmere::core::testing
