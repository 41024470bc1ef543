/*
 * Checks the words that describe a gallery tile's marks, first from the function that builds them
 * and then through the grid model's accessible description. Both tests run tables of records made
 * by one helper that differ in rating, flag and colour label. The second test also gives the model
 * stack counts, which it keeps apart from the records and joins to them by id.
 */
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryTileMarks.h"

namespace ovelmere {
namespace {

// Every record gets the same path and name, so the marks are all that differ. The id is left for
// the caller to set, which matters as soon as records go into a model with stack counts.
coreapi::ImageRecord marked(std::optional<uint8_t> rating, std::optional<std::string> flag,
                            std::optional<std::string> label)
{
    coreapi::ImageRecord record;
    record.filePath = "/photos/IMG_0001.jpg";
    record.fileName = "IMG_0001.jpg";
    record.rating = rating;
    record.flag = std::move(flag);
    record.colorLabel = std::move(label);
    return record;
}

TEST(GalleryTileMarks, SayWhatTheTilePaints)
{
    struct Case {
        coreapi::ImageRecord record;
        const char* said;
    };
    // The order is flag, label, stars, whichever of them are present. A rating of 0, the flag
    // "unflagged" and an unknown label name add no words, and one star is said in the singular.
    const Case cases[] = {
        {marked(std::nullopt, std::nullopt, std::nullopt), ""},
        {marked(0, "unflagged", std::nullopt), ""},
        {marked(1, std::nullopt, std::nullopt), "1 star"},
        {marked(3, "pick", "red"), "Picked, red label, 3 stars"},
        {marked(5, "reject", "purple"), "Rejected, purple label, 5 stars"},
        {marked(std::nullopt, std::nullopt, "no-such-colour"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(galleryTileMarksDescription(c.record).toStdString(), c.said);
}

// The stack pill is said with its count, after the marks; a count under two is no stack.
TEST(GalleryTileMarks, JoinTheTileDescription)
{
    struct Case {
        coreapi::ImageRecord record;
        std::optional<uint32_t> stackCount;
        const char* said;
    };
    const Case cases[] = {
        {marked(2, "pick", "green"), std::nullopt, "Picked, green label, 2 stars"},
        {marked(std::nullopt, std::nullopt, std::nullopt), std::nullopt, ""},
        {marked(std::nullopt, std::nullopt, std::nullopt), 1, ""},
        {marked(std::nullopt, std::nullopt, std::nullopt), 2, "Stack of 2"},
        {marked(4, "reject", std::nullopt), 1000, "Rejected, 4 stars, Stack of 1000"},
    };
    std::vector<coreapi::ImageRecord> records;
    std::unordered_map<int64_t, uint32_t> counts;
    for (const Case& c : cases) {
        records.push_back(c.record);
        // The id is taken after the push, so ids run from 1 and row r holds id r + 1. They must be
        // unique, because the counts are looked up by id and two records sharing one would share a
        // stack count.
        records.back().id = static_cast<int64_t>(records.size());
        // A case without a count gets no entry in the map, which keeps "no count known" distinct
        // from the case with a count of 1.
        if (c.stackCount)
            counts[records.back().id] = *c.stackCount;
    }
    GalleryGridModel model;
    model.setRecords(records);
    model.setStackCounts(counts);
    for (int row = 0; row < model.rowCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(model.index(row).data(Qt::AccessibleDescriptionRole).toString().toStdString(), cases[row].said);
    }
}

}  // namespace
}  // namespace ovelmere
