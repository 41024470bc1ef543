// Every predicate kind run against a small hand-made catalogue: the condition must select
// exactly the expected photos, with hostile values matched literally.
#include "queries/PredicateCompiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GalleryCatalogueFixture.h"
#include "queries/SemanticResultKey.h"

namespace ovelmere::core {
namespace {

using Names = std::vector<std::string>;
using query::CompileContext;

// The first two names share a folder and a stem, which makes them the RAW and JPEG halves of one
// pair.
const char* kRaw = "IMG_0001.CR3";
const char* kJpeg = "IMG_0001.JPG";
const char* kBackup = "IMG_0002.JPG";
// Read as a LIKE pattern, "100%_final" would also match the next two names: _ can stand for the X,
// and % can stand for "abc" or nothing. A search for that text must find this file alone.
const char* kPercent = "100%_final.png";
const char* kUnderscoreDecoy = "100%Xfinal.png";
const char* kPercentDecoy = "100abc_final.png";
const char* kLibrary = "B.heic";
const char* kClip = "clip.mov";
const char* kLive = "live.mov";
const char* kEvil = "evil';DROP TABLE images;--.jpg";

// Each test gets its own fixture object, and SetUp fills its catalogue with the same eleven
// photos. Columns that are not listed are left to db.add, and many expectations depend on a photo
// lacking a value, so adding an attribute here can change results far down the case table.
class PredicateSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Aperture and shutter speed are stored as widened floats here and as plain doubles in the
        // JPEG below. A search for 2.8 or 0.004 has to find both photos, which a direct comparison
        // of doubles would not.
        const int64_t raw = db.add("/lib/Photos/IMG_0001.CR3",
                                   {{"camera_make", "Canon"}, {"camera_model", "EOS R5"},
                                    {"lens_model", "RF 24-70mm F2.8"}, {"rating", 5}, {"flag", "pick"},
                                    {"color_label", "red"}, {"capture_datetime", "2024:05:17 10:11:12"},
                                    {"iso", 100}, {"focal_length", 50.0},
                                    {"aperture", static_cast<double>(2.8f)},
                                    {"shutter_speed", static_cast<double>(0.004f)}, {"face_count", 2},
                                    {"face_quality_best", 0.9}, {"face_quality_min", 0.5},
                                    {"face_eyes_open_count", 2}, {"creator", "Ann"}, {"focus_score", 0.9},
                                    {"focus_human_score", 0.9}});
        // This photo has a best face score of 0.6 but no lowest score. "mode=one; best=50, min=40"
        // therefore selects it, while the RAW with 0.9 and 0.5 meets both thresholds and drops
        // out.
        const int64_t jpeg = db.add("/lib/Photos/IMG_0001.JPG",
                                    {{"rating", 3}, {"flag", "reject"}, {"capture_datetime", "2024:05:17 10:11:12"},
                                     {"iso", 200}, {"aperture", 2.8}, {"shutter_speed", 0.004}, {"face_count", 1},
                                     {"face_quality_best", 0.6}, {"focus_score", 0.2}, {"focus_human_score", 0.5}});
        // The folder name starts with "/lib/Photos" but is a different folder, so a path condition
        // has to compare whole folder names. The capture time is the last second of its day:
        // date_before 2023:12:31 includes that day and finds the photo through it, as date_between
        // does. The 0.1 focus score just reaches level 1.
        db.add("/lib/Photos Backup/IMG_0002.JPG",
               {{"capture_datetime", "2023:12:31 23:59:59"}, {"lens_model", "O'Brien's 50mm"}, {"face_count", 3},
                {"shutter_speed", 0.5}, {"aperture", 4.0}, {"focus_human_score", 0.1}});
        // Rated and labelled, but with one star only, so it stays out of "three stars or more"
        // while not counting as unrated.
        const int64_t percent = db.add("/lib/Photos/Trip/100%_final.png",
                                       {{"capture_datetime", "2024:06:01 08:00:00"}, {"rating", 1},
                                        {"color_label", "blue"}, {"iso", 800}});
        // Has no attributes of its own; its only mark is the colour keyword added further down.
        const int64_t decoy = db.add("/lib/Photos/Trip/100%Xfinal.png");
        db.add("/lib/Photos/Trip/100abc_final.png");
        // Lies inside a photo library package. A condition on the parent "/lib" leaves it out,
        // while one that names the package itself finds it.
        db.add("/lib/Lib.photoslibrary/originals/A/B.heic", {{"capture_datetime", "2022:01:01 00:00:00"}});
        // 29.97002 is not equal to 29.97 but displays as it, and 12.4 s displays as 12, so the two
        // eq conditions can match only through their display ranges.
        db.add("/lib/Videos/clip.mov", {{"is_video", true}, {"duration_seconds", 12.4}, {"frame_rate", 29.97002},
                                       {"video_codec", "hevc"}, {"color_transfer", "smpte2084"},
                                       {"has_audio", true}});
        // A frame rate of exactly 30 must not be found by 29.97, nor the clip above by 30. This
        // video also carries a live photo id, so livephoto_no is left with the other video and
        // does not return still photos.
        db.add("/lib/Videos/live.mov", {{"is_video", true}, {"duration_seconds", 2.0}, {"frame_rate", 30.0},
                                       {"video_codec", "h264"}, {"has_audio", false}, {"live_photo_id", "L1"},
                                       {"dv_profile", 8}});
        // The creator "%_" would, as a LIKE pattern, match any text of at least one character,
        // including the RAW's "Ann". creator_is must return this photo alone.
        const int64_t evil = db.add("/lib/Photos/evil';DROP TABLE images;--.jpg",
                                    {{"camera_make", "Can'on; DROP"}, {"creator", "%_"}});
        // The same label is attached with origin 1 here and origin 2 below. keyword_has with op
        // "user" finds the first, with "auto" the second, and without an op both.
        keyword(raw, "Birds", 1, 1);
        keyword(jpeg, "Birds", 1, 2);
        // Status 0 takes the keyword out of play: keyword_has does not find it, and the photo
        // still counts as having no keyword.
        keyword(db.add("/lib/Photos/hidden.jpg"), "Hidden", 0, 1);
        // Marked as a collection, so collection_is finds it; it still counts as a keyword for
        // keyword_none.
        keyword(percent, "Portfolio", 1, 1, true);
        // Marked as a colour, which works the other way: the photo counts as having a colour in
        // any_color, yet keyword_none still lists it.
        keyword(decoy, "Red", 1, 1, false, true);
        // Pasted into the SQL unescaped, this label would turn the condition into one that is true
        // for every row.
        keyword(evil, "x' OR '1'='1", 1, 1);
    }

    // The two flags default to false, so an ordinary keyword needs only label, status and origin.
    void keyword(int64_t image, const std::string& label, int status, int origin, bool collection = false,
                 bool color = false)
    {
        // The label is bound twice, as label and as path, and every row is stored as not belonging
        // to a video.
        db.run("INSERT INTO keyword (image_id, label, path, status, origin, collection, color, is_video) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, FALSE)",
               {image, label, label, status, origin, collection, color});
    }

    // Compiles a single condition without folding or RAW partner widening, so a failure points at
    // the condition itself.
    Names select(const QueryPredicate& predicate)
    {
        return db.namesWhere(query::criterionPredicate(predicate, kToday));
    }

    // With today at 10 June 2024, the last 10 days start on 31 May and include only the photo of 1
    // June. The last year starts on 10 June 2023 and so also includes the one from 31 December.
    const CompileContext kToday{.today = std::chrono::year_month_day(std::chrono::year(2024), std::chrono::month(6),
                                                                     std::chrono::day(10))};
    testing::GalleryCatalogue db;
};

// Lets expected names be listed in any order, while the query results are compared in the order
// they arrive. Duplicates are kept, so a photo returned twice fails the comparison.
Names sorted(Names names)
{
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PredicateSelection, EveryKindSelectsExactlyItsPhotos)
{
    // The catalogue is read once without a condition. It serves as the base for allBut and, after
    // the loop, as proof that no value was run as a statement.
    const Names all = db.namesWhere({});
    ASSERT_EQ(all.size(), 11u);
    // Suits conditions that match nearly everything. It keeps the order of all and includes
    // hidden.jpg, which has no constant of its own.
    const auto allBut = [&all](Names excluded) {
        Names kept;
        for (const std::string& name : all)
            if (std::find(excluded.begin(), excluded.end(), name) == excluded.end())
                kept.push_back(name);
        return kept;
    };
    struct Case {
        QueryPredicate predicate;
        Names expected;
    };
    // Many kinds appear with a value that matches and one that must not. "/lib/Phot" is a string
    // prefix of several paths but not a folder, so it selects nothing. Missing values matter as
    // well: "fewer than 3 faces" returns the photos with one and two faces, not those without a
    // face count. With "mode=all" every threshold has to hold. An incomplete condition, such as
    // nine stars, selects nothing.
    const Case cases[] = {
        {{.kind = "flag", .value = "pick"}, {kRaw}},
        {{.kind = "flag_or_unflagged", .value = "reject"}, allBut({kRaw})},
        {{.kind = "unflagged"}, allBut({kRaw, kJpeg})},
        {{.kind = "color", .value = "red"}, {kRaw}},
        {{.kind = "any_color"}, {kRaw, kPercent, kUnderscoreDecoy}},
        {{.kind = "no_color"}, allBut({kRaw, kPercent, kUnderscoreDecoy})},
        {{.kind = "rating", .op = "gte", .stars = 3}, {kRaw, kJpeg}},
        {{.kind = "rating", .op = "eq", .stars = 1}, {kPercent}},
        {{.kind = "rating_unrated"}, allBut({kRaw, kJpeg, kPercent})},
        {{.kind = "date_equals", .day = "2024:05:17"}, {kRaw, kJpeg}},
        {{.kind = "date_before", .day = "2023:12:31"}, {kBackup, kLibrary}},
        {{.kind = "date_after", .day = "2024:05:17"}, {kRaw, kJpeg, kPercent}},
        {{.kind = "date_lt", .day = "2024:05:17"}, {kBackup, kLibrary}},
        {{.kind = "date_gt", .day = "2024:05:17"}, {kPercent}},
        {{.kind = "date_between", .day = "2024:06:01", .dayEnd = "2023:12:31"}, {kRaw, kJpeg, kBackup, kPercent}},
        {{.kind = "date_in_last", .op = "years", .value = "1"}, {kRaw, kJpeg, kBackup, kPercent}},
        {{.kind = "date_in_last", .op = "days", .value = "10"}, {kPercent}},
        {{.kind = "date_in_last", .op = "years", .value = "9999"}, {kRaw, kJpeg, kBackup, kPercent, kLibrary}},
        {{.kind = "capture_prefix", .value = "2024:05"}, {kRaw, kJpeg}},
        {{.kind = "kind_is", .value = "raw"}, {kRaw}},
        {{.kind = "extension_is", .value = "png"}, {kPercent, kUnderscoreDecoy, kPercentDecoy}},
        {{.kind = "camera_make_is", .value = "Canon"}, {kRaw}},
        {{.kind = "camera_make_is", .value = "Can'on; DROP"}, {kEvil}},
        {{.kind = "camera_model_is", .value = "EOS R5"}, {kRaw}},
        {{.kind = "lens_is", .value = "O'Brien's 50mm"}, {kBackup}},
        {{.kind = "lens_contains", .value = "BRIEN'S"}, {kBackup}},
        {{.kind = "creator_is", .value = "%_"}, {kEvil}},
        {{.kind = "codec_is", .value = "hevc"}, {kClip}},
        {{.kind = "filename_exact", .value = "img_0001.jpg"}, {kJpeg}},
        {{.kind = "filename_exact", .value = "img%"}, {}},
        {{.kind = "filename_starts", .value = "IMG_000"}, {kRaw, kJpeg, kBackup}},
        {{.kind = "filename_ends", .value = ".PNG"}, {kPercent, kUnderscoreDecoy, kPercentDecoy}},
        {{.kind = "filename_contains", .value = "100%_final"}, {kPercent}},
        {{.kind = "filename_contains", .value = "';DROP"}, {kEvil}},
        {{.kind = "path_prefix", .value = "/lib/Photos"}, {kRaw, kJpeg, kPercent, kUnderscoreDecoy, kPercentDecoy,
                                                           kEvil, "hidden.jpg"}},
        {{.kind = "path_prefix", .value = "/lib/Photos/Trip/"}, {kPercent, kUnderscoreDecoy, kPercentDecoy}},
        {{.kind = "path_prefix", .value = "/lib/Phot"}, {}},
        {{.kind = "path_prefix", .value = "/lib"}, allBut({kLibrary})},
        {{.kind = "path_prefix", .value = "/lib/Lib.photoslibrary"}, {kLibrary}},
        {{.kind = "path_prefix_not", .value = "/lib/Photos"}, {kBackup, kLibrary, kClip, kLive}},
        {{.kind = "collection_is", .value = "Portfolio"}, {kPercent}},
        {{.kind = "keyword_has", .value = "Birds"}, {kRaw, kJpeg}},
        {{.kind = "keyword_has", .op = "user", .value = "Birds"}, {kRaw}},
        {{.kind = "keyword_has", .op = "auto", .value = "Birds"}, {kJpeg}},
        {{.kind = "keyword_has", .value = "Hidden"}, {}},
        {{.kind = "keyword_has", .value = "x' OR '1'='1"}, {kEvil}},
        {{.kind = "keyword_not", .value = "Birds"}, allBut({kRaw, kJpeg})},
        {{.kind = "keyword_none"}, allBut({kRaw, kJpeg, kPercent, kEvil})},
        {{.kind = "keyword_none", .op = "auto"}, allBut({kJpeg})},
        {{.kind = "people_count", .op = "eq", .num = 1.0}, {kJpeg}},
        {{.kind = "people_count", .op = "gt", .num = 1.0}, {kRaw, kBackup}},
        {{.kind = "people_count", .op = "lt", .num = 3.0}, {kRaw, kJpeg}},
        {{.kind = "face_quality", .value = "best=80"}, {kRaw}},
        {{.kind = "face_quality", .value = "mode=all; best=50, min=40"}, {kRaw}},
        {{.kind = "face_quality", .value = "mode=one; best=50, min=40"}, {kJpeg}},
        {{.kind = "focus_quality", .op = "gte", .value = "face", .num = 9.0}, {kRaw}},
        {{.kind = "focus_quality", .value = "face=1"}, {kRaw, kJpeg, kBackup}},
        {{.kind = "focus_num", .op = "gte", .num = 0.5}, {kRaw}},
        {{.kind = "iso_num", .op = "between", .num = 1000.0, .numEnd = 150.0}, {kJpeg, kPercent}},
        {{.kind = "focal_num", .op = "eq", .num = 50.0}, {kRaw}},
        {{.kind = "eyes_open_count_num", .op = "eq", .num = 2.0}, {kRaw}},
        {{.kind = "shutter_num", .op = "eq", .num = 0.004}, {kRaw, kJpeg}},
        {{.kind = "shutter_num", .op = "eq", .num = 0.5}, {kBackup}},
        {{.kind = "aperture_num", .op = "eq", .num = 2.8}, {kRaw, kJpeg}},
        {{.kind = "aperture_num", .op = "gt", .num = 2.8}, {kBackup}},
        {{.kind = "framerate_num", .op = "eq", .num = 29.97}, {kClip}},
        {{.kind = "framerate_num", .op = "eq", .num = 30.0}, {kLive}},
        {{.kind = "duration_num", .op = "eq", .num = 12.0}, {kClip}},
        {{.kind = "duration_num", .op = "eq", .num = 2.0}, {kLive}},
        {{.kind = "dynrange_hdr10"}, {kClip}},
        {{.kind = "dynrange_dv"}, {kLive}},
        {{.kind = "dynrange_sdr"}, {}},
        {{.kind = "audio_present"}, {kClip}},
        {{.kind = "audio_absent"}, {kLive}},
        {{.kind = "livephoto_yes"}, {kLive}},
        {{.kind = "livephoto_no"}, {kClip}},
        {{.kind = "rating", .op = "gte", .stars = 9}, {}},
    };
    for (const Case& c : cases) {
        // op and value are optional; value_or keeps the label printable when a kind has neither.
        SCOPED_TRACE(c.predicate.kind + " " + c.predicate.op.value_or("") + " " + c.predicate.value.value_or(""));
        // Whole lists are compared, so one photo too many fails just as one too few does.
        EXPECT_EQ(select(c.predicate), sorted(c.expected));
    }
    // Nothing above changed the catalogue.
    EXPECT_EQ(db.namesWhere({}), all);
}

TEST_F(PredicateSelection, ConnectorsFoldLeftToRightAndXorTakesNullAsFalse)
{
    // Selects the RAW with 5 stars and the JPEG with 3. The photo with one star and those with no
    // rating stay out.
    const QueryPredicate rated{.kind = "rating", .op = "gte", .stars = 3};
    const QueryPredicate png{.kind = "extension_is", .value = "png"};
    // Selects the same three files as the png condition, none of which has three stars. That makes
    // the grouping visible: "rated or (png and trip)" would let the RAW and the JPEG back in.
    const QueryPredicate trip{.kind = "path_prefix", .value = "/lib/Photos/Trip"};
    // For the xor below, the RAW is rated and has two faces, so both sides are true and it drops
    // out. The JPEG is rated with one face and stays.
    const QueryPredicate faces{.kind = "people_count", .op = "gt", .num = 1.0};
    // The third argument is false, so no condition is widened to a RAW partner and the results
    // show the folding alone.
    const auto fold = [&](std::vector<QueryPredicate> predicates, std::vector<Connector> connectors) {
        return db.namesWhere(query::buildFilterPredicateForView(predicates, connectors, false, kToday));
    };
    // (rated or png) and trip: the rated photos are not in Trip.
    EXPECT_EQ(fold({rated, png, trip}, {Connector::or_, Connector::and_}),
              sorted({kPercent, kUnderscoreDecoy, kPercentDecoy}));
    // No connector is given, so and is used, and no photo is both a png and rated three stars or
    // more.
    EXPECT_EQ(fold({rated, png}, {}), Names{});
    EXPECT_EQ(fold({rated, png}, {Connector::or_}), sorted({kRaw, kJpeg, kPercent, kUnderscoreDecoy, kPercentDecoy}));
    // Rated xor more than one face: the backup photo has no rating (NULL) but three faces.
    EXPECT_EQ(fold({rated, faces}, {Connector::xor_}), sorted({kJpeg, kBackup}));
}

// When a RAW and its JPEG are shown as one item, a search for either file's name has to find the
// JPEG as well. The same condition is run with the flag off and on, so the difference comes from
// the widening alone.
TEST_F(PredicateSelection, CollapsedPairsAreFoundByEitherFilesName)
{
    // The extension is typed in lower case while the stored name has ".CR3", so the match must
    // ignore case.
    const std::vector<QueryPredicate> rawName = {{.kind = "filename_exact", .value = "IMG_0001.cr3"}};
    EXPECT_EQ(db.namesWhere(query::buildFilterPredicateForView(rawName, {}, false, kToday)), Names{kRaw});
    EXPECT_EQ(db.namesWhere(query::buildFilterPredicateForView(rawName, {}, true, kToday)), sorted({kRaw, kJpeg}));
    const std::vector<QueryPredicate> rawKind = {{.kind = "kind_is", .value = "raw"}};
    // The JPEG is not a raw file itself; it is selected because its partner is. IMG_0002.JPG has
    // no partner and stays out.
    EXPECT_EQ(db.namesWhere(query::buildFilterPredicateForView(rawKind, {}, true, kToday)), sorted({kRaw, kJpeg}));
}

// The condition does not run a search. It looks up the key of the search and selects the images
// stored under that key's result id, so the test plays the part of the search by filling the
// tables by hand.
TEST_F(PredicateSelection, SemanticSearchesSelectTheirStoredMatchesOnly)
{
    // The sequence has to exist before the table whose default refers to it. DuckDB shows
    // temporary objects only to the connection that created them, so the later queries must run on
    // this same one.
    db.run("CREATE TEMP SEQUENCE semantic_seq START 1");
    db.run("CREATE TEMP TABLE semantic_key (key_id INTEGER PRIMARY KEY DEFAULT nextval('semantic_seq'), key TEXT "
           "UNIQUE, result_id BIGINT, rows BIGINT, last_used TIMESTAMP)");
    db.run("CREATE TEMP TABLE semantic_match (result_id BIGINT, image_id BIGINT, score DOUBLE)");
    const QueryPredicate search{.kind = "looks_like", .op = "wide", .value = "a bird"};
    // A search with no stored key selects nothing and is not an error.
    EXPECT_EQ(select(search), Names{});

    // The key is built from kind, text and breadth, and must match what the condition builds from
    // the same three parts.
    const std::string key = *semanticResultKey("looks_like", "a bird", "wide");
    // Result id 7 is arbitrary, but it has to be the same in both inserts, since it alone links
    // the key to its matches. key_id comes from the sequence.
    db.run("INSERT INTO semantic_key (key, result_id, rows) VALUES (?, 7, 1)", {key});
    db.run("INSERT INTO semantic_match SELECT 7, id, 0.5 FROM images WHERE file_name = ?", {std::string(kClip)});
    EXPECT_EQ(select(search), Names{kClip});
    // The same text with another breadth has another key, so the matches stored for "wide" must
    // not appear here.
    EXPECT_EQ(select({.kind = "looks_like", .op = "narrow", .value = "a bird"}), Names{});
}

}  // namespace
}  // namespace ovelmere::core
