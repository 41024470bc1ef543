/*
 * Finds one face to stand for each person with a single window query, then turns the rows into
 * records through the shared row collector. Preparing and querying each log their own line and
 * answer an empty list on failure, while a row that cannot be read costs only that row. Nothing is
 * kept between calls.
 */
#include "faces/PersonRepresentativeFaces.h"

#include "sql/RowCollect.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

std::vector<PersonRepresentativeFaceRecord> representativeFacesOfPersons(Connection& connection)
{
    // The inner query ranks a person's faces and the outer one keeps rank 1, since a window value
    // cannot be tested in the WHERE of its own SELECT. Faces 12 (quality 0.8), 7 (0.8) and 3 (no
    // quality) rank as 7, 12, 3, so face 7 is answered. The path and box filters run before the
    // ranking, so an unusable face cannot take rank 1 and hide the person; a person without a
    // usable face gets no row.
    Expected<Statement> statement = connection.prepare(
        "SELECT person_id, person_name, face_id, analyzed_image_id, file_path, box_x, box_y, box_width, box_height "
        "FROM (SELECT p.id AS person_id, p.display_name AS person_name, f.id AS face_id, f.analyzed_image_id, "
        "i.file_path, f.bounding_box_x AS box_x, f.bounding_box_y AS box_y, f.bounding_box_width AS box_width, "
        "f.bounding_box_height AS box_height, ROW_NUMBER() OVER (PARTITION BY p.id ORDER BY f.face_capture_quality "
        "DESC NULLS LAST, f.id) AS rank_in_person FROM person p JOIN person_face_assignment a ON a.person_id = p.id "
        "JOIN face_observation f ON f.id = a.face_observation_id JOIN images i ON i.id = f.analyzed_image_id WHERE "
        "i.file_path IS NOT NULL AND f.bounding_box_width IS NOT NULL AND f.bounding_box_width > 0 AND "
        "f.bounding_box_height IS NOT NULL AND f.bounding_box_height > 0) ranked WHERE rank_in_person = 1 ORDER BY "
        "lower(person_name), person_name");
    if (!statement.ok()) {
        writeDiagnostic("person_representative_faces: prepare " + statement.error());
        return {};
    }
    Expected<Rows> rows = statement->query();
    if (!rows.ok()) {
        writeDiagnostic("person_representative_faces: query " + rows.error());
        return {};
    }
    return collectReadableRows<PersonRepresentativeFaceRecord>(
               *rows, "person_representative_faces",
               [](const Row& row) -> Expected<PersonRepresentativeFaceRecord> {
                   RowReader read(row);
                   // The indexes follow the outer SELECT list, so a column added or moved there
                   // must be moved here too.
                   PersonRepresentativeFaceRecord face{.personId = read.get<int64_t>(0),
                                                       .personName = read.get<std::string>(1),
                                                       .faceObservationId = read.get<int64_t>(2),
                                                       .analyzedImageId = read.get<int64_t>(3),
                                                       .analyzedFilePath = read.get<std::string>(4),
                                                       .boundingBoxX = read.get<double>(5),
                                                       .boundingBoxY = read.get<double>(6),
                                                       .boundingBoxWidth = read.get<double>(7),
                                                       .boundingBoxHeight = read.get<double>(8)};
                   if (!read.ok())
                       return fail(read.error());
                   return face;
               })
        .values;
}

}  // namespace ovelmere::core
