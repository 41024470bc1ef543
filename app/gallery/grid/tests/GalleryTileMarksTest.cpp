#include <gtest/gtest.h>

#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryTileMarks.h"

namespace ovelmere {
namespace {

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

TEST(GalleryTileMarks, JoinTheTileDescription)
{
    GalleryGridModel model;
    model.setRecords({marked(2, "pick", "green"), marked(std::nullopt, std::nullopt, std::nullopt)});
    EXPECT_EQ(model.index(0).data(Qt::AccessibleDescriptionRole).toString().toStdString(), "Picked, green label, 2 stars");
    EXPECT_TRUE(model.index(1).data(Qt::AccessibleDescriptionRole).toString().isEmpty());
}

}  // namespace
}  // namespace ovelmere
