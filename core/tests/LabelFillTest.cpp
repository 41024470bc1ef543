// Filling missing labels from later readings, on a real catalogue file.
#include "ingest/LabelFill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IngestCatalogueFixture.h"
#include "ingest/EditorSavedImage.h"
#include "ingest/MetadataIngest.h"

namespace ovelmere::core {
namespace {

class LabelFill : public testing::IngestCatalogue {
protected:
    // A still ingested from file facts only: no capture metadata yet.
    int64_t bare(const std::string& path, bool video = false)
    {
        ImageMetadata record = photo(path);
        // Both the date and its marker must go: a stored date is kept by the fill, so a row that
        // started with one could not show a date being filled.
        record.captureDatetime.reset();
        record.captureDateWasRead.reset();
        record.isVideo = video;
        EXPECT_EQ(ingestMetadataWithResultImpl(db(), {record}).insertedCount, 1u);
        return count("SELECT id FROM images WHERE file_path = ?", {path});
    }

    // The file facts are those photo() gives, so a reading agrees with an untouched row from
    // bare(). Make and ISO are the same in every reading, which lets state() show whether a
    // reading reached the row at all.
    static ImageMetadata reading(const std::string& path, std::optional<int64_t> expectedId,
                                 std::optional<bool> dateWasRead, std::optional<std::string> date)
    {
        ImageMetadata r = photo(path);
        r.expectedImageId = expectedId;
        r.captureDateWasRead = dateWasRead;
        r.captureDatetime = std::move(date);
        r.cameraMake = "Maker";
        r.iso = 800;
        return r;
    }

    std::string state(int64_t id)
    {
        // The order is make, ISO, date, date marker. Each nullable column needs its own COALESCE,
        // since one NULL would turn the whole concatenation into NULL. An empty make still shows
        // as nothing before the first bar, distinct from 'null'.
        return text("SELECT COALESCE(camera_make, 'null') || '|' || COALESCE(CAST(iso AS VARCHAR), 'null') || '|' || "
                    "COALESCE(capture_datetime, 'null') || '|' || COALESCE(CAST(capture_date_was_read AS VARCHAR), "
                    "'null') FROM images WHERE id = ?",
                    {id});
    }
};

TEST_F(LabelFill, FillsOnlyWhatIsEmptyAndTrustsAStoredDate)
{
    const int64_t empty = bare("/l/empty.jpg");
    const int64_t blankDate = bare("/l/blank.jpg");
    const int64_t dated = bare("/l/dated.jpg");
    const int64_t unbound = bare("/l/unbound.jpg");
    const int64_t video = bare("/l/clip.mov", true);
    exec("UPDATE images SET capture_datetime = '  ', camera_make = '' WHERE id = ?", {blankDate});
    exec("UPDATE images SET capture_datetime = '2001:01:01 00:00:00' WHERE id = ?", {dated});

    const LabelFillResult result = fillMissingImageLabelsImpl(
        db(), {reading("/l/empty.jpg", empty, true, "2020:01:01 10:00:00"),
               reading("/l/blank.jpg", blankDate, true, std::nullopt),
               reading("/l/dated.jpg", dated, true, "2020:01:01 10:00:00"),
               reading("/l/unbound.jpg", std::nullopt, std::nullopt, "2020:02:02 10:00:00"),
               reading("/l/clip.mov", std::nullopt, std::nullopt, "2020:01:01 10:00:00"),
               reading("/l/ignored.jpg", std::nullopt, true, "2020:01:01 10:00:00")});

    ASSERT_TRUE(result.ok) << result.errorMessage.value_or("");
    // The four are empty, blank, dated and unbound. The video row is passed over, and ignored.jpg
    // has no row in the catalogue.
    EXPECT_EQ(result.matchedCount, 4u);
    EXPECT_EQ(state(empty), "Maker|800|2020:01:01 10:00:00|true");
    EXPECT_EQ(state(blankDate), "|800|null|true");  // an empty stored make is kept; a blank date is replaced
    // The stored 2001 date wins over the reading's 2020 one, yet the marker still becomes true and
    // the empty make and ISO are filled.
    EXPECT_EQ(state(dated), "Maker|800|2001:01:01 00:00:00|true");
    // A reading without an expected id or a marker can still fill a missing date, but leaves the
    // marker null.
    EXPECT_EQ(state(unbound), "Maker|800|2020:02:02 10:00:00|null");
    EXPECT_EQ(state(video), "null|null|null|null");
}

TEST_F(LabelFill, ABoundReadingReachesOnlyItsUnchangedRow)
{
    const int64_t changed = bare("/l/changed.jpg");
    const int64_t replaced = bare("/l/replaced.jpg");
    const int64_t notRead = bare("/l/notread.jpg");
    // The size no longer agrees with the reading's, so the row is refused even though its id and
    // path still match.
    exec("UPDATE images SET file_size = 120 WHERE id = ?", {changed});
    // The editor wrote a new file at replaced.jpg: readings of the old file must not apply.
    ImageMetadata rewritten = photo("/l/replaced.jpg", 1000);
    rewritten.modifiedTimestamp += 60;
    rewritten.captureDatetime.reset();
    rewritten.captureDateWasRead = false;
    ASSERT_EQ(upsertEditorSavedImageDatabase(db(), rewritten, false).result.status,
              EditorSavedImageCatalogueStatus::refreshed);
    exec("UPDATE images SET modified_timestamp = 1600000100 WHERE id = ?", {replaced});

    const LabelFillResult result = fillMissingImageLabelsImpl(
        db(), {reading("/l/changed.jpg", changed, true, "2020"), reading("/l/replaced.jpg", replaced, true, "2020"),
               reading("/l/notread.jpg", notRead, false, "2020"), reading("/l/notread.jpg", notRead, false, "2021")});

    ASSERT_TRUE(result.ok);
    // Only notread.jpg matches, and its two readings count as one row.
    EXPECT_EQ(result.matchedCount, 1u);
    EXPECT_EQ(state(changed), "null|null|null|null");
    // The false marker comes from the editor's save above. Nothing of the reading was stored, not
    // even make or ISO.
    EXPECT_EQ(state(replaced), "null|null|null|false");
    // A marker of false keeps the reading's date text out, so neither 2020 nor 2021 is stored,
    // while make, ISO and the marker itself are.
    EXPECT_EQ(state(notRead), "Maker|800|null|false");
}

TEST_F(LabelFill, APathReadTwiceTakesTheReadingThatReadTheDate)
{
    const int64_t id = bare("/l/twice.jpg");
    // Both readings are bound to the same row, but the first does not say that its date was read.
    // The second does, so 2020 is stored with a true marker and the row is counted once.
    const LabelFillResult result = fillMissingImageLabelsImpl(
        db(), {reading("/l/twice.jpg", id, std::nullopt, "1999"), reading("/l/twice.jpg", id, true, "2020")});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.matchedCount, 1u);
    EXPECT_EQ(state(id), "Maker|800|2020|true");
    EXPECT_TRUE(fillMissingImageLabelsImpl(db(), {}).ok);
}

}  // namespace
}  // namespace ovelmere::core
