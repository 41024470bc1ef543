/*
 * Drives the prune section through one full cycle on disk: idle state, confirmed deletion,
 * summary, and reset when it is shown again. The catalogue and the operation log are fakes, and
 * the cache files are written to disk. The checks build on one another, so the final hide and show
 * prove something only after a run has left a summary.
 */
#include "app/settings/ThumbnailCachePruneSection.h"

#include <fstream>

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/prune/ThumbnailCachePruneService.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

TEST(ThumbnailCachePruneSection, ARunsSummaryStaysUntilTheSectionIsShownAgain)
{
    testing::ensureApplication();
    testing::IsolatedUserFolders folders;
    testing::FakeThumbnailCatalogue catalogue;
    testing::FakeThumbnailOperationLog log;
    catalogue.add(1, "/photos/kept.jpg");
    std::filesystem::create_directories(ThumbnailCacheBuilder::cacheFolder());
    // Both paths get a cache file but only kept.jpg is in the catalogue, which makes the file of
    // gone.jpg the one to delete.
    for (const char* path : {"/photos/kept.jpg", "/photos/gone.jpg"})
        std::ofstream(ThumbnailCacheBuilder::cacheURL(path)) << std::string(3000, 'p');
    ThumbnailCachePruneService service(catalogue, log, [] { return false; }, {});
    ThumbnailCachePruneSection section(service);
    section.show();
    EXPECT_EQ(section.pruneButton()->property("dialogRole").toString(), QStringLiteral("primary"));
    EXPECT_EQ(section.stopButton()->property("dialogRole").toString(), QStringLiteral("cancel"));
    EXPECT_TRUE(section.pruneButton()->isEnabled());
    EXPECT_FALSE(section.stopButton()->isVisibleTo(&section));
    EXPECT_FALSE(section.summaryLabel()->isVisibleTo(&section));

    // The answers must be in place before the click, which leads to the confirmation dialog.
    testing::AlertAnswerer answers({"Delete Thumbnails", "OK"});
    section.pruneButton()->click();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waiting for lastSummary as well as isRunning covers a run that has not started yet; the
    // deadline keeps a stuck run from hanging the test.
    while ((service.isRunning() || !service.lastSummary()) && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(service.lastSummary());
    ASSERT_FALSE(answers.seen().empty());
    EXPECT_EQ(answers.seen()[0].buttons, (QStringList{"Cancel", "Delete Thumbnails"}));
    EXPECT_FALSE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL("/photos/gone.jpg")));
    EXPECT_TRUE(section.pruneButton()->isEnabled());
    EXPECT_TRUE(section.summaryLabel()->isVisibleTo(&section));
    EXPECT_EQ(section.summaryLabel()->text().toStdString(), *service.lastSummary());

    section.hide();
    section.show();
    EXPECT_FALSE(service.lastSummary()) << "shown again: the old result is gone";
    EXPECT_FALSE(section.summaryLabel()->isVisibleTo(&section));
}

}  // namespace
}  // namespace ovelmere
