/*
 * Checks how photo records become destination names: records are ordered, grouped by name, size
 * and capture text, then given relative paths with duplicate and version prefixes. The first tests
 * feed hand-built records straight into the static steps, which need no files. Later ones call
 * planNow on temporary folders, where names and photos already on disk change the outcome. The
 * final test runs the awaited plan against a catalogue, so that version numbers come from disk and
 * catalogue together.
 */
#include "app/export/CopyPlanner.h"

#include <algorithm>
#include <fstream>

#include <sys/xattr.h>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include "app/cloud/CloudFileClass.h"
#include "app/export/tests/ExportCatalogueFixture.h"
#include "app/ovelmerecore/testing/CataloguedJpegs.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

// Fills just the fields these tests depend on; the path need not exist unless the plan has to open
// the file. A capture of std::nullopt means no capture text, which the planner handles apart from
// a malformed one only in that there is nothing to parse: both end up undated.
coreapi::ImageRecord photo(const std::string& path, uint64_t size, std::optional<std::string> capture, int64_t created = 0)
{
    coreapi::ImageRecord record;
    record.filePath = path;
    record.fileName = fs::path(path).filename().string();
    record.fileSize = size;
    record.captureDatetime = std::move(capture);
    record.createdTimestamp = created;
    return record;
}

// Flattens in group order and, inside a group, in slot order, so one comparison checks the names
// and their sequence together.
std::vector<std::string> slotPaths(const std::vector<CopyGroup>& groups)
{
    std::vector<std::string> all;
    for (const CopyGroup& group : groups)
        all.insert(all.end(), group.destinationRelativePaths.begin(), group.destinationRelativePaths.end());
    return all;
}

// Parent folders come first because an ofstream does not create them and would fail silently. The
// temporary stream closes at the end of the statement, so the file is complete on return.
void touch(const fs::path& file, const std::string& text = "x")
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

}  // namespace

TEST(CopyPlanner, OrdersNewestCaptureFirstThenCreationThenPath)
{
    // The input is shuffled so that each rule decides something. The two dated photos lead
    // although their creation stamp is 0; among the undated, 9 goes before 5; the two none.jpg
    // files tie on 5, so /a comes before /b.
    std::vector<coreapi::ImageRecord> records{
        photo("/b/none.jpg", 1, std::nullopt, 5), photo("/a/none.jpg", 1, std::nullopt, 5),
        photo("/a/old.jpg", 1, "2020:01:01 00:00:00"), photo("/a/new.jpg", 1, "2024:01:01 00:00:00"),
        photo("/a/newer-created.jpg", 1, std::nullopt, 9)};
    CopyPlanner::orderRecords(records);
    std::vector<std::string> order;
    for (const auto& record : records)
        order.push_back(record.filePath);
    EXPECT_EQ(order, (std::vector<std::string>{"/a/new.jpg", "/a/old.jpg", "/a/newer-created.jpg", "/a/none.jpg",
                                               "/b/none.jpg"}));
}

TEST(CopyPlanner, RelativePathsUnderDateFolders)
{
    struct Case {
        std::optional<std::string> capture;
        const char* path;
    };
    // A date folder needs colons at the usual places and a real month: dashes or month 13 fall
    // back to Undated. The leading plus is accepted, and the folder is written from the parsed
    // year, so it reads 2023 without the sign.
    const Case cases[] = {
        {"2023:07:14 10:22:33", "2023/07_july/14/IMG_1.JPG"},
        {"2023-07-14 10:22:33", "Undated/IMG_1.JPG"},
        {"2023:13:14 10:22:33", "Undated/IMG_1.JPG"},
        {"2023:7:4", "Undated/IMG_1.JPG"},  // shorter than ten characters
        {"+2023:07:04", "2023/07_july/04/IMG_1.JPG"},
        {std::nullopt, "Undated/IMG_1.JPG"},
        {"", "Undated/IMG_1.JPG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capture.value_or("(none)"));
        EXPECT_EQ(CopyPlanner::relativePath(photo("/x/IMG_1.JPG", 1, c.capture), true), c.path);
    }
    // With date folders off, even a valid capture text leaves the bare file name.
    EXPECT_EQ(CopyPlanner::relativePath(photo("/x/IMG_1.JPG", 1, "2023:07:14 10:22:33"), false), "IMG_1.JPG");
}

TEST(CopyPlanner, GroupsIdenticalPhotosAndNumbersDuplicatesAndVersions)
{
    const std::string capture = "2023:07:14 10:22:33";
    std::vector<coreapi::ImageRecord> same{photo("/a/IMG_1.JPG", 10, capture), photo("/b/IMG_1.JPG", 10, capture)};
    // Name, size and capture text are equal and the folders differ, so both records fall into one
    // group.
    auto groups = CopyPlanner::tupleGroups(same, false);
    ASSERT_EQ(groups.size(), 1u);
    auto without = CopyPlanner::copyGroups(groups, {}, CopyPlanner::CopyMode::withoutDuplicates);
    EXPECT_EQ(slotPaths(without), std::vector<std::string>{"IMG_1.JPG"});
    // Collapsing the duplicate drops its slot but keeps its path as a second candidate, which lets
    // a copy fall back on it when the first source cannot be read.
    EXPECT_EQ(without[0].candidates, (std::vector<std::string>{"/a/IMG_1.JPG", "/b/IMG_1.JPG"}));
    // Keeping duplicates gives one slot per photo: the first keeps the plain name and the second
    // is numbered 001.
    EXPECT_EQ(slotPaths(CopyPlanner::copyGroups(groups, {}, CopyPlanner::CopyMode::withDuplicates)),
              (std::vector<std::string>{"IMG_1.JPG", "001_dupe_IMG_1.JPG"}));

    // Same name and capture, different sizes: two groups on one path, the second versioned.
    std::vector<coreapi::ImageRecord> differ{photo("/a/IMG_1.JPG", 10, capture), photo("/b/IMG_1.JPG", 11, capture)};
    // The prefix goes on the file name and leaves the date folder as it is, so both versions stay
    // side by side.
    EXPECT_EQ(slotPaths(CopyPlanner::copyGroups(CopyPlanner::tupleGroups(differ, true), {},
                                            CopyPlanner::CopyMode::withoutDuplicates)),
              (std::vector<std::string>{"2023/07_july/14/IMG_1.JPG", "2023/07_july/14/01_version_IMG_1.JPG"}));

    // Versions taken on disk fold case; both prefixes combine and cap.
    EXPECT_EQ(slotPaths(CopyPlanner::copyGroups(CopyPlanner::tupleGroups(same, false), {{"img_1.jpg", 2}},
                                            CopyPlanner::CopyMode::withDuplicates)),
              (std::vector<std::string>{"02_version_IMG_1.JPG", "02_version_001_dupe_IMG_1.JPG"}));
    // The table's number is used as the next version, but the prefix has two digits and stops at
    // 99, so 250 comes out as 99.
    EXPECT_EQ(slotPaths(CopyPlanner::copyGroups(CopyPlanner::tupleGroups(same, false), {{"IMG_1.JPG", 250}},
                                            CopyPlanner::CopyMode::withoutDuplicates)),
              std::vector<std::string>{"99_version_IMG_1.JPG"});

    // Photos without a capture text never group.
    std::vector<coreapi::ImageRecord> undated{photo("/a/x.jpg", 1, std::nullopt), photo("/b/x.jpg", 1, std::nullopt)};
    // Equal name and size are not enough to call two photos the same, so each undated one keeps a
    // group of its own.
    EXPECT_EQ(CopyPlanner::tupleGroups(undated, false).size(), 2u);
}

TEST(CopyPlanner, NamesAtTheDestinationAreNumberedPast)
{
    ovelmere::testing::TempDir destination;
    touch(destination / "img_1.jpg");
    touch(destination / "2023/07_july/14/03_version_IMG_2.JPG");
    touch(destination / "2023/07_july/14/IMG_2.JPG");
    const std::string capture = "2023:07:14 10:22:33";
    // The folder holds img_1.jpg in lower case, which still counts as IMG_1.JPG being taken, so
    // the new copy starts at version 01.
    const CopyPlanner::Plan flat = CopyPlanner::planNow({photo("/a/IMG_1.JPG", 10, std::nullopt)}, destination.path(),
                                                        false, CopyPlanner::CopyMode::withoutDuplicates);
    EXPECT_EQ(slotPaths(flat.groups), std::vector<std::string>{"01_version_IMG_1.JPG"});
    const CopyPlanner::Plan dated = CopyPlanner::planNow({photo("/a/IMG_2.JPG", 10, capture)}, destination.path(), true,
                                                         CopyPlanner::CopyMode::withoutDuplicates);
    // The number is one past the highest in use, 3 + 1 = 4; the unused 01 and 02 are not filled
    // in.
    EXPECT_EQ(slotPaths(dated.groups), std::vector<std::string>{"2023/07_july/14/04_version_IMG_2.JPG"});
    // Case folds beyond ASCII too.
    touch(destination / "\u00e9t\u00e9.jpg");
    // The file on disk differs from the planned name in the case of its accented first letter
    // alone. Folding just A to Z would see two different names and plan no version prefix.
    const CopyPlanner::Plan accented = CopyPlanner::planNow({photo("/a/\u00c9t\u00e9.jpg", 10, std::nullopt)},
                                                            destination.path(), false,
                                                            CopyPlanner::CopyMode::withoutDuplicates);
    EXPECT_EQ(slotPaths(accented.groups), std::vector<std::string>{"01_version_\u00c9t\u00e9.jpg"});
}

TEST(CopyPlanner, LeavesOutPhotosAlreadyAtTheDestination)
{
    ovelmere::testing::TempDir folder;
    const std::string capture = "2023:07:14 10:22:33";
    const fs::path source = folder / "src" / "IMG_5.JPG";
    fs::create_directories(source.parent_path());
    // A real JPEG is needed here: a match is decided from the capture date inside the file at the
    // destination, which plain text could not carry.
    ASSERT_TRUE(platform::writeImage(platform::RasterImage::make(8, 8, platform::PixelType::uint8), source, {}).ok());
    {
        auto image = Exiv2::ImageFactory::open(source.string());
        image->readMetadata();
        image->exifData()["Exif.Photo.DateTimeOriginal"] = capture;
        image->writeMetadata();
    }
    // Read after the EXIF data is written, because writing it changes the file's length and the
    // record's size has to agree with the file on disk.
    const uint64_t size = fs::file_size(source);
    const fs::path destination = folder / "dst";
    fs::create_directories(destination / "2023/07_july/14");
    // Already there under a numbered name of the same base name.
    fs::copy_file(source, destination / "2023/07_july/14/01_version_IMG_5.JPG");

    // Each scenario below changes the record alone; destination, date folders and mode stay fixed,
    // so a different outcome comes from the record or from the state of the destination copy.
    const auto plan = [&](coreapi::ImageRecord record) {
        return CopyPlanner::planNow({record}, destination, true, CopyPlanner::CopyMode::withoutDuplicates);
    };
    const CopyPlanner::Plan present = plan(photo(source.string(), size, capture));
    // A photo already present leaves no group at all; it is reported through the count and its
    // source path instead.
    EXPECT_TRUE(present.groups.empty());
    EXPECT_EQ(present.identicalAtDestinationSkipped, 1);
    EXPECT_EQ(present.identicalAtDestinationFiles, std::vector<std::string>{source.string()});

    // A burst shot of the same size and second but other bytes is not the same photo.
    const fs::path burst = folder / "src" / "burst" / "IMG_5.JPG";
    // A folder of its own lets the altered shot keep the name IMG_5.JPG, so the name cannot be
    // what tells the two apart.
    fs::create_directories(burst.parent_path());
    std::string bytes = ovelmere::testing::readText(source);
    // Flipping bits in one byte keeps the length and the EXIF date, so name, size and capture
    // still agree and the difference shows only when the bytes are compared.
    bytes[bytes.size() - 3] ^= 0x5a;  // inside the entropy-coded data, before the end marker
    std::ofstream(burst, std::ios::binary) << bytes;
    EXPECT_EQ(plan(photo(burst.string(), size, capture)).identicalAtDestinationSkipped, 0);

    // Another capture text, or none at all, is never a match.
    EXPECT_EQ(plan(photo(source.string(), size, "2023:07:14 10:22:34")).identicalAtDestinationSkipped, 0);
    // Without a capture text the photo is also sent to Undated, where nothing exists yet, so its
    // name carries no version prefix.
    const CopyPlanner::Plan undated = plan(photo(source.string(), size, std::nullopt));
    EXPECT_EQ(undated.identicalAtDestinationSkipped, 0);
    EXPECT_EQ(slotPaths(undated.groups), std::vector<std::string>{"Undated/IMG_5.JPG"});

    // A copy at the destination stored only online is not opened for its date: not known to match.
    if (::setxattr((destination / "2023/07_july/14/01_version_IMG_5.JPG").c_str(), kProviderPlaceholderAttribute, "1",
                   1, 0) == 0) {
        // Reached where the file system accepts the attribute; where setxattr fails, this case is
        // passed over and the test goes on.
        EXPECT_EQ(plan(photo(source.string(), size, capture)).identicalAtDestinationSkipped, 0);
    }
    ::removexattr((destination / "2023/07_july/14/01_version_IMG_5.JPG").c_str(), kProviderPlaceholderAttribute);

    // With duplicates nothing is left out.
    const CopyPlanner::Plan kept = CopyPlanner::planNow({photo(source.string(), size, capture)}, destination, true,
                                                        CopyPlanner::CopyMode::withDuplicates);
    // The plain name is free, yet the copy becomes 02: the 01_version_ file on disk pushes the
    // number on, since versions count from the highest one found.
    EXPECT_EQ(slotPaths(kept.groups), std::vector<std::string>{"2023/07_july/14/02_version_IMG_5.JPG"});
}

TEST(CopyPlanner, VersionNamesAndDerivatives)
{
    // The plain name counts as version 0, and a prefix yields its number. The base name is
    // compared with its case here, so img_1.jpg does not belong to IMG_1.JPG and gives no number.
    EXPECT_EQ(CopyPlanner::versionNumber("IMG_1.JPG", "IMG_1.JPG"), 0);
    EXPECT_EQ(CopyPlanner::versionNumber("07_version_IMG_1.JPG", "IMG_1.JPG"), 7);
    EXPECT_EQ(CopyPlanner::versionNumber("07_version_img_1.jpg", "IMG_1.JPG"), std::nullopt);
    // The second value is the next version to use, not the one found: 03 gives 4, and a name
    // without a version prefix gives 1. A duplicate prefix is removed along with the version.
    EXPECT_EQ(CopyPlanner::splitVersionedCopyName("03_version_002_dupe_a.jpg"), (std::pair<std::string, int64_t>{"a.jpg", 4}));
    EXPECT_EQ(CopyPlanner::splitVersionedCopyName("002_dupe_a.jpg"), (std::pair<std::string, int64_t>{"a.jpg", 1}));
    // The leading dot does not start an extension, so the whole of .hidden is kept as the stem. In
    // the next case NEF is replaced by the new extension.
    EXPECT_EQ(CopyPlanner::derivativeName(".hidden", "small", "jpg"), ".hidden_small.jpg");
    EXPECT_EQ(CopyPlanner::derivativeName("IMG_1.NEF", "small", "jpg"), "IMG_1_small.jpg");
    EXPECT_EQ(CopyPlanner::derivativeName("noext", "2000", "tif"), "noext_2000.tif");
}

class CopyPlannerCatalogue : public ovelmere::testing::ExportCatalogueFixture {};

TEST_F(CopyPlannerCatalogue, NumbersPastTheVersionsTheCatalogueRecordsAtTheDestination)
{
    const fs::path destination = folder("dest");
    // Catalogued at the destination but no longer on disk: the catalogue alone knows of them.
    ovelmere::testing::catalogueJpegs({(destination / "IMG_1.JPG").string(), (destination / "03_version_IMG_1.JPG").string(),
                             (destination / "7_version_IMG_2.JPG").string(),
                             (destination / "sub/05_version_IMG_2.JPG").string(),
                             (destination / "01_version_IMG_3XJPG").string()});
    const fs::path source = folder("roll");
    std::vector<coreapi::ImageRecord> records{photo((source / "IMG_1.JPG").string(), 10, std::nullopt),
                                              photo((source / "IMG_2.JPG").string(), 10, std::nullopt),
                                              photo((source / "IMG_3.JPG").string(), 10, std::nullopt)};

    // IMG_1.JPG is recorded plain and as 03, so its next number is 4. IMG_2.JPG gets no entry, as
    // 7_version_ lacks the second digit and the 05 copy lies in a subfolder. IMG_3XJPG would match
    // IMG_3.JPG only if the dot stood for any character.
    const CopyPlanner::VersionTable catalogued = QCoro::waitFor(
        CopyPlanner::catalogueVersions(CopyPlanner::tupleGroups(records, false), destination));
    EXPECT_EQ(catalogued, (CopyPlanner::VersionTable{{"IMG_1.JPG", 4}}));

    const CopyPlanner::Plan planned =
        QCoro::waitFor(CopyPlanner::plan(records, destination, false, CopyPlanner::CopyMode::withoutDuplicates));
    std::vector<std::string> names = slotPaths(planned.groups);
    // Sorted because this check is about the names, not about the order of the groups.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"04_version_IMG_1.JPG", "IMG_2.JPG", "IMG_3.JPG"}));

    // A name on disk past the catalogue's versions still wins: the larger number holds.
    touch(destination / "06_version_IMG_1.JPG");
    // The disk asks for 6 + 1 = 7 and the catalogue for 4, and the larger is used. Duplicates are
    // kept in this call, but a single photo has one slot, so no duplicate prefix appears.
    const CopyPlanner::Plan later =
        QCoro::waitFor(CopyPlanner::plan({records.front()}, destination, false, CopyPlanner::CopyMode::withDuplicates));
    EXPECT_EQ(slotPaths(later.groups), std::vector<std::string>{"07_version_IMG_1.JPG"});
}
