/*
 * Checks how one returning photo is read from disk and how the thumbnail of a restored photo is
 * repaired. For the reads, a fixture puts a real file in a temporary folder and answers the
 * reader's questions about drive, share, mount and cloud state from its own fields; a case changes
 * one field, builds a ticket and looks at which parts of the read were filled. The repair case
 * uses a real catalogue file and worklist store, with lambdas in place of the thumbnail services.
 * Counters of worker reads and rebuilds show that a refusal came before any work was done.
 */
#include "app/thumbnails/returning/ReturningPhotoRead.h"


#include <gtest/gtest.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/returning/RestoredPhotoRepair.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::writeText;

namespace {

// A scan root holding one photo, with the system's answers kept in fields the cases change.
struct Fixture {
    // Must stay the first member: `photo` and `mount` are initialised from it, and members are
    // initialised in declaration order.
    ovelmere::testing::TempDir root;
    std::filesystem::path photo = root / "DCIM" / "a.jpg";
    ScanWorklistStore::Header header;
    std::string drive = "uuid-1";
    std::string mount = root.path().string();
    CloudFileClass fileClass = CloudFileClass::local;
    std::function<void()> duringRead{};  // runs inside the worker's read
    bool workerRefuses = false;
    // What the reader told the worker to expect at its latest read; empty until the worker is
    // called.
    std::optional<ExpectedFileAttributes> expected{};
    // Zero after a read means the photo was turned down before the worker was asked to open it.
    int workerReads = 0;

    Fixture()
    {
        std::filesystem::create_directories(photo.parent_path());
        writeText(photo, "first photo bytes");
        // The saved identity equals the default `drive`, so an untouched fixture describes a photo
        // still at its source and each case breaks one thing.
        header.sourceIdentities = {{rootPath(), "uuid-1"}};
    }
    std::string rootPath() const { return root.path().string(); }

    // The lambdas hold `this` and look at the fields when called, so a case may change a field up
    // to the read, and the fixture must outlive the services.
    ReturningPhotoReadServices services()
    {
        return {.readProperties = [this](const std::string&, const ExpectedFileAttributes& attributes)
                    -> std::optional<platform::PropertyDictionary> {
                    // The order matters: the call is counted and its expectations kept first, then
                    // `duringRead` changes the disk, and the refusal comes last. A refusing worker
                    // has therefore still seen the file replaced.
                    ++workerReads;
                    expected = attributes;
                    if (duringRead)
                        duringRead();
                    if (workerRefuses)
                        return std::nullopt;
                    return platform::PropertyDictionary{{platform::kImagePropertyPixelWidth, 640}};
                },
                .driveIdentity = [this](const std::string&) { return std::optional(drive); },
                .shareIdentity = [](const std::string&) { return std::optional<std::string>("share-1"); },
                .mountPoint = [this](const std::string&) { return std::optional(mount); },
                .fileClass = [this](const std::string&) { return fileClass; }};
    }
    coreapi::PendingScanReturn ticket(const std::string& key) const
    {
        return {.ticket = 1, .scanId = "job", .sourceKey = key, .filePath = photo.string()};
    }
    // A source key is a JSON array of root and identity, for example ["/tmp/x","uuid-1"], and this
    // one matches the header.
    coreapi::PendingScanReturn ticket() const { return ticket("[\"" + rootPath() + "\",\"uuid-1\"]"); }
    ThumbnailReturnRead read(const coreapi::PendingScanReturn& returning) { return readReturningPhoto(returning, header, services()); }
};

}  // namespace

// The plain success path: a look at the file, the worker's read, then a second look that must
// equal the first before the values can become a label.
TEST(ReturningPhotoRead, ASteadyLocalPhotoIsReadBetweenTwoEqualLooksAndTheWorkerIsToldWhatToExpect)
{
    Fixture fixture;
    const ThumbnailReturnRead read = fixture.read(fixture.ticket());
    ASSERT_TRUE(read.before && read.after && read.values);
    EXPECT_EQ(read.before->identity, "uuid-1");
    EXPECT_EQ(*read.before, *read.after);
    EXPECT_EQ(read.values->pixelWidth, 640u);
    ASSERT_TRUE(fixture.expected);
    EXPECT_EQ(fixture.expected->systemFileNumber, read.before->facts.inode);
    EXPECT_EQ(fixture.expected->systemNumber, read.before->facts.device);
    // "first photo bytes" is 17 bytes long, so the expected size comes from the real file.
    EXPECT_EQ(fixture.expected->size, 17);
    EXPECT_TRUE(observationFor(fixture.ticket(), read).label.has_value());
}

TEST(ReturningPhotoRead, AKeyRootOrIdentityThatDoesNotMatchTheSavedScanGivesTheEmptyRead)
{
    Fixture fixture;
    const std::string root = fixture.rootPath();
    // The four keys fail in different ways: a third element, text that is not JSON, a root the
    // header does not list, and a listed root with another identity.
    for (const std::string& key : {"[\"" + root + "\",\"uuid-1\",\"extra\"]", std::string("not json"),
                                   std::string("[\"/elsewhere\",\"uuid-1\"]"), "[\"" + root + "\",\"uuid-2\"]"})
        EXPECT_EQ(fixture.read(fixture.ticket(key)), ThumbnailReturnRead{}) << key;
    EXPECT_EQ(fixture.workerReads, 0);
}

TEST(ReturningPhotoRead, APhotoNoLongerOnItsRootsVolumeOrDriveHasNoSource)
{
    Fixture other;
    // The photo's mount point no longer equals its root. The read is then wholly empty, without
    // even a first look.
    other.mount = "/media/ann/OTHER";
    EXPECT_EQ(other.read(other.ticket()), ThumbnailReturnRead{}) << "on another mounted volume";

    Fixture swapped;
    // The ticket and header still say uuid-1 while the drive answers uuid-9. The first look is
    // kept with the identity that was found, and the read ends there.
    swapped.drive = "uuid-9";
    const ThumbnailReturnRead another = swapped.read(swapped.ticket());
    ASSERT_TRUE(another.before.has_value()) << "another drive at the root: seen, so the core can tell";
    EXPECT_EQ(another.before->identity, "uuid-9");
    EXPECT_FALSE(another.after || another.values);

    Fixture linked;
    // The photo's path still leads to the same bytes through the link, so an existence check alone
    // would accept it; the read is refused because a folder on the way is a symbolic link.
    std::filesystem::rename(linked.photo.parent_path(), linked.root / "moved");
    std::filesystem::create_directory_symlink(linked.root / "moved", linked.photo.parent_path());
    EXPECT_EQ(linked.read(linked.ticket()), ThumbnailReturnRead{}) << "a folder on the path became a link";
    EXPECT_EQ(linked.workerReads + other.workerReads + swapped.workerReads, 0);
}

TEST(ReturningPhotoRead, APlaceholderIsNeverReadAndAFileReplacedDuringTheReadGetsNoLabel)
{
    Fixture placeholder;
    // The first look is still reported for a placeholder, but neither the worker nor the second
    // look follows.
    placeholder.fileClass = CloudFileClass::placeholder;
    const ThumbnailReturnRead cloud = placeholder.read(placeholder.ticket());
    EXPECT_TRUE(cloud.before.has_value());
    EXPECT_FALSE(cloud.after || cloud.values);
    EXPECT_EQ(placeholder.workerReads, 0);

    Fixture replaced;
    replaced.workerRefuses = true;  // the worker finds another file than the one expected
    replaced.duringRead = [&replaced] {
        // Both texts are 17 bytes, so size cannot tell the files apart. Writing the new file
        // beside the old one and renaming it over the photo gives the path another inode.
        writeText(replaced.root / "new.jpg", "a different photo");
        std::filesystem::rename(replaced.root / "new.jpg", replaced.photo);
    };
    const ThumbnailReturnRead read = replaced.read(replaced.ticket());
    // The second look is taken even though the worker refused, which is how the change of file
    // shows up in the read.
    ASSERT_TRUE(read.before && read.after);
    EXPECT_NE(read.before->facts, read.after->facts);
    EXPECT_FALSE(read.values.has_value());
    EXPECT_FALSE(observationFor(replaced.ticket(), read).label.has_value());
}

TEST(ReturningPhotoRead, ARootOnANetworkShareIsKnownByItsShareIdentity)
{
    Fixture fixture;
    // The same root is still listed under `sourceIdentities` with uuid-1, and the drive still
    // answers that. The share entry takes precedence, so the key and the first look use share-1.
    fixture.header.networkShareNames = std::map<std::string, std::string>{{fixture.rootPath(), "share-1"}};
    const ThumbnailReturnRead read = fixture.read(fixture.ticket("[\"" + fixture.rootPath() + "\",\"share-1\"]"));
    ASSERT_TRUE(read.before && read.values);
    EXPECT_EQ(read.before->identity, "share-1");
}

TEST(RestoredPhotoRepair, ADecodingCacheFileIsKeptAndAStopOrAFailedRepairCountsAsUnmade)
{
    ovelmere::testing::ensureCoreApplication();
    ovelmere::testing::TempDir folder;
    // The catalogue has to be open before its incarnation can be asked for, and the store is
    // created for that incarnation and file identity.
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folder / "catalogue.db").string())));
    const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
    ScanWorklistCore core = ScanWorklistCore::live();
    // Reports exactly the reserve as free space, which is enough for the store to be created, so
    // the case does not depend on how full the machine's disk is.
    core.availableBytes = [] { return std::optional<uint64_t>(ScanWorklistStore::kCatalogueReserveBytes); };
    auto store = ScanWorklistStore::create(core, pair.incarnation, pair.fileIdentity, {{.rootPath = "/r"}}, "JOB", {},
                                           {}, {});
    ASSERT_TRUE(store.value) << store.failure->description();

    bool decodes = true;
    // Lets a case make the cache file appear between two looks, as if another build had written
    // it.
    int looksUntilDecodes = 0;  // when positive, the cache file decodes from that look on
    int rebuilds = 0;
    const ScanThumbnailServices services{
        .cacheURL = [&folder](const std::string&) { return folder / "thumb.png"; },
        .decodes = [&](const std::filesystem::path&) {
            // With a start value of 2, the first look lowers it to 1 and answers false; the second
            // lowers it to 0, turns `decodes` on and answers true.
            if (looksUntilDecodes > 0 && --looksUntilDecodes == 0)
                decodes = true;
            return decodes;
        },
        .rebuild = [&rebuilds](const coreapi::ImageRecord&) { return ++rebuilds, true; }};
    coreapi::ImageRecord record;
    record.id = 1;
    record.filePath = (folder / "a.jpg").string();
    writeText(record.filePath, "not on the scan's drive");
    // `stop` is the constant answer to the repair's question whether to give up. The approved root
    // is /r, while the record's photo lies in the temporary folder.
    const auto repair = [&](bool stop) {
        return repairRestoredThumbnail(record, "/r", *store.value, services, [stop] { return stop; });
    };
    EXPECT_EQ(repair(false), ThumbnailBuildOutcome::cachedAlready);
    decodes = false;
    EXPECT_EQ(repair(true), ThumbnailBuildOutcome::decodeFailed);
    EXPECT_EQ(repair(false), ThumbnailBuildOutcome::decodeFailed) << "the original is not on the scan's approved source";
    EXPECT_EQ(rebuilds, 0) << "nothing was built from a file outside the scan's root";
    // `decodes` is still false here, so the repair begins with an unreadable cache file and finds
    // it readable at its second look, without a rebuild.
    looksUntilDecodes = 2;
    EXPECT_EQ(repair(false), ThumbnailBuildOutcome::built) << "another build wrote it between the two looks";
    EXPECT_EQ(rebuilds, 0);
}
