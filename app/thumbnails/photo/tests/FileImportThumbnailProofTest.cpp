#include "app/thumbnails/photo/FileImportThumbnailProof.h"

#include <gtest/gtest.h>

#include "platform/log/Logger.h"

using namespace ovelmere;
using Outcome = ThumbnailBuildOutcome;

namespace {

FileImportPick pick(const std::string& path, FileImportPick::Kind kind, std::optional<std::string> root = std::nullopt)
{
    return {.itemID = QUuid::createUuid(), .path = path, .kind = kind, .volumeRoot = std::move(root)};
}

coreapi::ImageRecord record(int64_t id, const std::string& path, std::optional<uint32_t> width = 100)
{
    coreapi::ImageRecord made;
    made.id = id;
    made.filePath = path;
    made.pixelWidth = width;
    return made;
}

}  // namespace

TEST(FileImportThumbnailProof, EachPhotoIsCoveredByItsNearestPickOrItsOwnVolume)
{
    const FileImportPick card = pick("/mnt/Card/DCIM", FileImportPick::Kind::directory);
    const FileImportPick single = pick("/mnt/Card/DCIM/1.JPG", FileImportPick::Kind::file);
    const FileImportPick outer = pick("/home/ann/Pictures/", FileImportPick::Kind::directory, "/home");
    const FileImportPick inner = pick("/home/ann/Pictures/2024", FileImportPick::Kind::directory, "/home");
    const FileImportPick dropped = pick("/srv/old", FileImportPick::Kind::directory);
    const FileImportPick reselected = pick("/srv/new", FileImportPick::Kind::directory);
    std::vector<std::string> lines;
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { lines.push_back(message.text); });

    const auto proof = FileImportThumbnailProof::make(
        {{1, "/mnt/Card/DCIM/1.JPG"}, {2, "/mnt/Card/DCIM/100/2.JPG"}, {3, "/home/ann/Pictures/2024/3.jpg"},
         {4, "/home/ann/Pictures/4.jpg"}, {5, "/srv/old/5.jpg"}, {6, "/srv/new/6.jpg"}, {7, "/elsewhere/7.jpg"},
         {8, "/mnt/Other/8.jpg"}},
        {card, single, outer, inner, reselected}, {dropped}, {{reselected.itemID, dropped.itemID}});
    ASSERT_TRUE(proof);

    EXPECT_TRUE(proof->fileItemOf().contains(1)) << "a file pick wins over its folder";
    EXPECT_FALSE(proof->folderOf().contains(1));
    EXPECT_EQ(proof->roots().at(1), "/mnt/Card");
    EXPECT_EQ(proof->folders()[proof->folderOf().at(2)].itemID, card.itemID);
    EXPECT_EQ(proof->folders()[proof->folderOf().at(3)].itemID, inner.itemID) << "the nearest folder pick";
    EXPECT_EQ(proof->folders()[proof->folderOf().at(4)].itemID, outer.itemID);
    EXPECT_EQ(proof->roots().at(3), "/home");
    EXPECT_FALSE(proof->hasRoot(5)) << "a photo of a forgotten pick is left out";
    EXPECT_EQ(proof->roots().at(7), "/") << "outside every pick: its own volume";
    EXPECT_EQ(proof->roots().at(8), "/mnt/Other");
    EXPECT_EQ(proof->photoCount(), 7u);
    EXPECT_TRUE(proof->itemsOnRoot().at("/mnt/Card").contains(card.itemID));
    EXPECT_EQ(proof->roots().at(6), "/srv/new") << "a pick off every volume: its own path";
    EXPECT_TRUE(proof->itemsOnRoot().at("/srv/new").contains(dropped.itemID)) << "a re-chosen pick stands for its item";
    EXPECT_FALSE(proof->itemsOnRoot().at("/srv/new").contains(reselected.itemID));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line == "File Import found 2 added photo(s) outside its saved choices. Their "
                                               "thumbnails are still required.";
                            }),
              1);

    const auto everything = FileImportThumbnailProof::make({{1, "/x/y.jpg"}}, {pick("/", FileImportPick::Kind::directory)}, {}, {});
    EXPECT_TRUE(everything->folderOf().contains(1)) << "a folder pick of / covers every photo";
}

TEST(FileImportThumbnailProof, TheSummaryCountsCoveredPhotosWhoseLabelsWereSaved)
{
    const FileImportPick folder = pick("/p", FileImportPick::Kind::directory);
    std::vector<FileImportThumbnailProof::Photo> photos;
    for (int64_t id = 1; id <= 10; ++id)
        photos.push_back({id, "/p/" + std::to_string(id) + ".jpg"});
    const auto proof = FileImportThumbnailProof::make(photos, {folder}, {}, {});
    for (int64_t id = 1; id <= 10; ++id)
        proof->noteBuilt(record(id, "/p/x.jpg", id == 10 ? std::nullopt : std::optional<uint32_t>(100)), Outcome::built);
    EXPECT_EQ(proof->summary().coveredThumbnails, 9u) << "one label is still owed";
    EXPECT_FALSE(proof->summary().proved);
    PendingPhotoLabel saved{.filePath = "/p/10.jpg", .observation = LabelObservation{.imageID = 10}};
    proof->noteLabelsSaved({saved});
    EXPECT_TRUE(proof->summary().proved);
    EXPECT_EQ(proof->summary().progress.coveredThumbnails, 10u);
    proof->markShortLabelWrite();
    EXPECT_FALSE(proof->summary().proved);

    // Outcomes that do not cover, and a set-aside photo that covers without answering for its folder.
    const auto other = FileImportThumbnailProof::make({{1, "/p/1.jpg"}, {2, "/p/2.jpg"}}, {folder}, {}, {});
    other->noteBuilt(record(1, "/p/1.jpg"), Outcome::openFailed);
    EXPECT_TRUE(other->covered().empty());
    other->noteBuilt(record(1, "/p/1.jpg"), Outcome::setAside);
    other->noteNotReached(2, "/p/2.jpg", ThumbnailFileFailure::couldNotBeRead);
    other->noteNotReached(1, "/p/1.jpg", ThumbnailFileFailure::noAccess);
    const auto silent = other->silentFolders();
    ASSERT_EQ(silent.size(), 1u) << "no photo of the folder was reached";
    EXPECT_EQ(silent[0].path, "/p/1.jpg") << "a photo refused for access names the folder";
    EXPECT_EQ(silent[0].reason, ThumbnailFileFailure::noAccess);
    other->noteFolderAnswered(2);
    EXPECT_TRUE(other->silentFolders().empty());
}

TEST(FileImportThumbnailProof, AFolderThatWaitsLeavesCoverageAndWaitsForItsRoot)
{
    const FileImportPick card = pick("/mnt/Card", FileImportPick::Kind::directory);
    const FileImportPick home = pick("/home/ann/P", FileImportPick::Kind::directory);
    const auto proof = FileImportThumbnailProof::make({{1, "/mnt/Card/1.jpg"}, {2, "/home/ann/P/2.jpg"}}, {card, home},
                                                      {}, {});
    proof->noteBuilt(record(1, "/mnt/Card/1.jpg"), Outcome::built);
    proof->noteBuilt(record(2, "/home/ann/P/2.jpg"), Outcome::built);
    proof->markWaiting({});
    EXPECT_TRUE(proof->summary().proved) << "an empty list changes nothing";
    proof->markWaiting({card});
    EXPECT_EQ(proof->covered(), std::set<int64_t>{2});
    EXPECT_EQ(proof->summary().waiting, std::set<std::string>{"/mnt/Card"});
    EXPECT_EQ(proof->waitingItemIDs(), std::set<QUuid>{card.itemID});
    proof->markTryAgain({home});
    EXPECT_TRUE(proof->covered().empty());

    // The carry-on groups picks by the same roots: the recorded mount, else the pick's own path.
    const FileImportPick fixed = pick("/srv/photos", FileImportPick::Kind::directory, "/srv");
    const auto mounts = FileImportThumbnailProof::make({{3, "/srv/photos/3.jpg"}}, {fixed, home}, {}, {});
    mounts->markWaiting({fixed, home});
    EXPECT_EQ(mounts->summary().waiting, (std::set<std::string>{"/srv", "/home/ann/P"}));

    // A missing file under a folder that is no mount is set aside, not waited for as a drive;
    // under a recorded mount that is gone, it waits for that drive.
    const FileImportPick gone = pick("/gone-drive-4f1c/photos", FileImportPick::Kind::directory, "/gone-drive-4f1c");
    const auto missing = FileImportThumbnailProof::make({{2, "/home/ann/P/2.jpg"}, {4, "/gone-drive-4f1c/photos/4.jpg"}},
                                                        {home, gone}, {}, {});
    EXPECT_EQ(setAsideUnmadeImport(*missing, record(2, "/home/ann/P/2.jpg"), ThumbnailFileFailure::fileMissing),
              Outcome::setAside);
    EXPECT_TRUE(missing->summary().waiting.empty());
    EXPECT_EQ(setAsideUnmadeImport(*missing, record(4, "/gone-drive-4f1c/photos/4.jpg"), ThumbnailFileFailure::fileMissing),
              Outcome::setAside);
    EXPECT_EQ(missing->summary().waiting, std::set<std::string>{"/gone-drive-4f1c"});

    // A photo with neither folder nor file item whose drive is missing: every item on its root waits.
    const auto loose = FileImportThumbnailProof::make({{9, "/mnt/Card/9.jpg"}}, {pick("/mnt/Card/x.jpg", FileImportPick::Kind::file)}, {}, {});
    loose->noteDriveNotConnected(9);
    EXPECT_EQ(loose->waitingItemIDs().size(), 1u);
}
