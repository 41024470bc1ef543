/*
 * Checks how a gallery selection becomes the files that a copy, culling or film-negative command
 * works on. The first tests call plain functions on hand-made records, so they need no catalogue.
 * The later ones run on a fixture that shows a real view over a test catalogue, selects two of its
 * four photos and replaces the command routes with lambdas that record what they receive. Commands
 * finish through the event loop, so those tests start one, wait until a route has recorded
 * something and only then compare.
 */
#include "app/gallery/commands/GalleryCopyCommands.h"

#include <gtest/gtest.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

namespace {

// The name is whatever follows the last slash. For a path without one, rfind gives npos, adding 1
// wraps to 0, and the whole path becomes the name.
coreapi::ImageRecord file(int64_t id, const std::string& path)
{
    coreapi::ImageRecord record;
    record.id = id;
    record.filePath = path;
    record.fileName = path.substr(path.rfind('/') + 1);
    return record;
}

// Keeps the order of the records, so the comparisons below check order as well as content.
std::vector<std::string> pathsOf(const std::vector<coreapi::ImageRecord>& records)
{
    std::vector<std::string> paths;
    for (const auto& record : records)
        paths.push_back(record.filePath);
    return paths;
}

}  // namespace

TEST(GalleryCopyCommands, JpegOnlyKeepsTheJpegOrHeifFilesOfEachPhotoAndCountsThePhotosWithout)
{
    // Pairs shown as one: P1's JPEG is hidden behind its RAW and comes in as its partner.
    const std::vector<coreapi::ImageRecord> selected = {file(1, "/a/P1.NEF"), file(3, "/a/P2.CR3"),
                                                        file(4, "/a/P3.heic"), file(5, "/b/P1.NEF")};
    const std::vector<coreapi::ImageRecord> read = {file(1, "/a/P1.NEF"), file(2, "/a/P1.JPG"), file(3, "/a/P2.CR3"),
                                                    file(4, "/a/P3.heic"), file(5, "/b/P1.NEF")};
    const GalleryCommandTargets paired{.expanded = {1, 2, 3, 4, 5}, .pairExpanded = std::vector<int64_t>{1, 2, 3, 4, 5}, .pairs = true};
    // The last two arguments choose whole stacks and JPEG only. With both off, id 2 still comes
    // back although it is not in the selection, because the pair expansion lists it and the read
    // supplies its record.
    const GalleryCopyResolution both = resolvedCopyTargets(selected, paired, read, false, false);
    EXPECT_EQ(pathsOf(both.records), pathsOf(read));
    EXPECT_EQ(both.rawOnlySkipped, 0);
    const GalleryCopyResolution halves = resolvedCopyTargets(selected, paired, read, false, true);
    // The five files make four photos: /a/P1 as a pair, /a/P2, /a/P3 and /b/P1. Two yield a file
    // and two are counted as skipped. The folder is part of a photo's identity, so /a/P1.JPG does
    // not stand in for /b/P1.NEF.
    EXPECT_EQ(pathsOf(halves.records), (std::vector<std::string>{"/a/P1.JPG", "/a/P3.heic"}));
    EXPECT_EQ(halves.rawOnlySkipped, 2) << "P2 and the P1 of another folder have no JPEG";

    // Pairs shown apart: each file is a photo of its own, so a selected RAW is skipped even beside its JPEG.
    const std::vector<coreapi::ImageRecord> apart = {file(1, "/a/P1.NEF"), file(2, "/a/P1.JPG")};
    const GalleryCopyResolution single = resolvedCopyTargets(apart, {.expanded = {1, 2}}, std::nullopt, false, true);
    EXPECT_EQ(pathsOf(single.records), (std::vector<std::string>{"/a/P1.JPG"}));
    EXPECT_EQ(single.rawOnlySkipped, 1);

    // The core's classification decides: ".jpe" is no JPEG to it; nothing left means no records.
    const GalleryCopyResolution none =
        resolvedCopyTargets({file(7, "/a/X.jpe"), file(8, "/a/Y.NEF")}, {.expanded = {7, 8}}, std::nullopt, false, true);
    EXPECT_TRUE(none.records.empty());
    EXPECT_EQ(none.rawOnlySkipped, 2);
}

TEST(GalleryCopyCommands, WholeStacksTakeEveryMemberAndTopPhotosTheOneShown)
{
    // Id 10 is the shown photo of a stack of three, and id 20 belongs to no stack.
    const std::vector<coreapi::ImageRecord> selected = {file(10, "/a/S1.JPG"), file(20, "/a/Solo.JPG")};
    const std::vector<coreapi::ImageRecord> read = {file(10, "/a/S1.JPG"), file(11, "/a/S2.JPG"), file(12, "/a/S3.JPG"),
                                                    file(20, "/a/Solo.JPG")};
    const GalleryCommandTargets stacked{
        .expanded = {10, 11, 12, 20}, .stackIDs = {10}, .stackMembers = {{10, {10, 11, 12}}}};
    EXPECT_EQ(pathsOf(resolvedCopyTargets(selected, stacked, read, true, false).records), pathsOf(read));
    // The same targets and read give two files instead of four: ids 11 and 12 are dropped even
    // though they are in the expanded ids.
    EXPECT_EQ(pathsOf(resolvedCopyTargets(selected, stacked, read, false, false).records), pathsOf(selected));
    // An empty selection wins over a filled read, so nothing is copied.
    EXPECT_TRUE(resolvedCopyTargets({}, stacked, read, true, false).records.empty());
}

TEST(GalleryCopyCommands, ResizedCopiesTakeOneFilePerPhoto)
{
    const std::vector<coreapi::ImageRecord> records = {file(1, "/a/P1.NEF"), file(2, "/a/P1.JPG"), file(3, "/a/P2.NEF"),
                                                       file(4, "/a/P2.JPG"), file(5, "/a/P3.NEF")};
    // P3 has only a RAW and keeps it, whereas the JPEG-only copy above would skip such a photo.
    // The second argument names the selected files by path.
    EXPECT_EQ(pathsOf(reduceToOneFilePerPhoto(records, {"/a/P2.NEF"})),
              (std::vector<std::string>{"/a/P1.JPG", "/a/P2.NEF", "/a/P3.NEF"}))
        << "the JPEG of a pair, unless the user selected the RAW";
}

TEST(GalleryCopyCommands, PresetsAreSrgbJpegsNamedByTheirLongEdge)
{
    const GalleryResizedSettings small = resizedPresetSettings(GalleryResizedPreset::small);
    EXPECT_EQ(small.targetLongEdge, 1000);
    EXPECT_EQ(small.derivativeSuffix, "1000");
    EXPECT_TRUE(small.convertToSRGB);
    EXPECT_EQ(small.format, GalleryResizedSettings::Format::jpeg);
    EXPECT_EQ(resizedPresetSettings(GalleryResizedPreset::medium).derivativeSuffix, "2000");
}

class GalleryAnalysisChecksFixture : public ovelmere::testing::GalleryCatalogueFixture {
protected:
    void SetUp() override
    {
        // Must run first: the catalogue helpers and preferences used below are inherited from the
        // base fixture.
        GalleryCatalogueFixture::SetUp();
        m_ids = addPhotos(roll("roll", 4), false);
        m_view = std::make_unique<PhotosView>(*m_preferences);
        m_view->installCommands(m_lease, m_editorSaves);
        GalleryActionRoutes& routes = m_view->actions().routes();
        routes.thumbnailsAreBuilding = [this] { return m_building; };
        routes.startCulling = [this](GallerySelectionScope scope) { m_culled.push_back(scope); };
        routes.startNegativeDetection = [this](GallerySelectionScope scope) { m_negatives.push_back(scope); };
        // The recording happens in a plain lambda, at the moment of the call. The coroutine inside
        // captures nothing, so it cannot be left with captures of a closure that is already gone.
        routes.promptForMissingAccess = [this](std::vector<std::string> paths) -> QCoro::Task<void> {
            m_asked.push_back(std::move(paths));
            return []() -> QCoro::Task<void> { co_return; }();
        };
        m_view->show();
        // The page has to be loaded before the loop below can find the two records in it.
        QCoro::waitFor(m_view->loadPage(1));
        std::map<std::string, coreapi::ImageRecord> records;
        for (const auto& record : m_view->currentPageImages())
            if (record.id == m_ids[3] || record.id == m_ids[1])
                records[record.filePath] = record;
        m_view->replaceSelection(std::move(records));
    }

    // Declared before m_view, so the lease and the coordinator are destroyed after the view they
    // were handed to.
    CatalogueCurationLease m_lease;
    EditorSaveDestinationCoordinator m_editorSaves;
    std::unique_ptr<PhotosView> m_view;
    std::vector<int64_t> m_ids;
    bool m_building = false;
    std::vector<GallerySelectionScope> m_culled;
    std::vector<GallerySelectionScope> m_negatives;
    std::vector<std::vector<std::string>> m_asked;
};

TEST_F(GalleryAnalysisChecksFixture, ChecksStartWithTheSelectionScopeUnlessAJobConflicts)
{
    GalleryCopyCommands& copies = m_view->actions().copies();
    m_building = true;
    copies.startSelectionCulling();
    copies.detectFilmNegativesInSelectionFromMenu();
    // Gives queued work a chance to run, so that the empty lists mean a refusal and not merely a
    // delay.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_culled.empty() && m_negatives.empty()) << "a thumbnail build refuses both silently";

    m_building = false;
    copies.startSelectionCulling();
    ASSERT_TRUE(waitUntil([&] { return !m_culled.empty(); }));
    // The scope lists the ids in ascending order, joined by a comma: ids 2 and 4 give "2,4".
    // Taking min and max keeps the expectation independent of the order in which the photos were
    // added.
    const std::string text = std::to_string(std::min(m_ids[1], m_ids[3])) + "," + std::to_string(std::max(m_ids[1], m_ids[3]));
    EXPECT_EQ(m_culled.front().text, text);
    // The count also covers the refused calls above: had they asked for access, it would be
    // higher.
    EXPECT_EQ(m_asked.size(), 1u) << "culling asks for folder access first";
    copies.detectFilmNegativesInSelectionFromMenu();
    ASSERT_TRUE(waitUntil([&] { return !m_negatives.empty(); }));
    EXPECT_EQ(m_negatives.front().text, text);
    EXPECT_EQ(m_asked.size(), 1u) << "film-negative detection asks for nothing";
}

TEST_F(GalleryAnalysisChecksFixture, ACopyStaysPreparingUntilItIsHandedOverAndNeedsADestination)
{
    GalleryCopyCommands& copies = m_view->actions().copies();
    GalleryActionRoutes& routes = m_view->actions().routes();
    std::vector<bool> preparingWhenHandedOver;
    std::vector<GalleryCopyRequest> handed;
    routes.copy = [&](GalleryCopyRequest request) -> QCoro::Task<void> {
        // Sampled inside the route, since the state is cleared again soon after the handover.
        preparingWhenHandedOver.push_back(copies.isPreparing());
        EXPECT_EQ(request.records.size(), 2u);
        // The record count is read before this move, which may leave the request empty.
        handed.push_back(std::move(request));
        return []() -> QCoro::Task<void> { co_return; }();
    };

    copies.startCopyCommand(false, false, true, false, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(preparingWhenHandedOver.empty()) << "no default destination: nothing happens";
    EXPECT_FALSE(copies.isPreparing());

    routes.defaultDestination = [this] { return std::optional<std::filesystem::path>(folderPath("out")); };
    copies.startCopyCommand(false, false, true, false, false);
    ASSERT_TRUE(waitUntil([&] { return !preparingWhenHandedOver.empty(); }));
    EXPECT_TRUE(preparingWhenHandedOver.front()) << "the download questions and the plan run while preparing";
    // A separate wait, because the handover comes first and the command stops preparing only
    // afterwards.
    ASSERT_TRUE(waitUntil([&] { return !copies.isPreparing(); }));
    EXPECT_FALSE(handed.front().mayStart) << "a plain copy has no lease test";
    ASSERT_TRUE(handed.front().organizeByDate);
    // Changed after the handover, so a value captured at the start of the command would not follow
    // it.
    m_preferences->setBool("copyOrganizeByDate", true);
    EXPECT_TRUE(handed.front().organizeByDate()) << "read when the route plans, not when the command started";

    // Copy and Import hands its lease test over: the route makes it after the questions, the plan and the note.
    copies.startCopyCommand(false, true, true, false, false);
    // The first request is still in the list, so the second one brings it to two and is found at
    // the back.
    ASSERT_TRUE(waitUntil([&] { return handed.size() == 2; }));
    ASSERT_TRUE(handed.back().mayStart);
    EXPECT_TRUE(handed.back().mayStart());
    EXPECT_EQ(m_lease.activeClaimCount(), 0) << "the test's claim is released at once";
}
