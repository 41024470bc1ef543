// GalleryBenchmark [photos]: builds a catalogue of `photos` records (default 1,000,000) through
// the core in a temporary folder, then times page changes to the first page and to page 10,000
// (or the middle page of a smaller catalogue) through the core's page and count operations
// alone and through the gallery tab with its grid; then scrolls a page of 1,000 tiles with
// cached thumbnails offscreen and times each frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QScrollBar>
#include <qcoro/qcorotask.h>

#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/settings/PreferenceDefaults.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's samples in run order. At least one sample is
// needed. With 21 samples the median is the 11th and the p95 is index 19, the second slowest.
void report(const char* what, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const double p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    std::printf("%-44s median %8.2f ms   p95 %8.2f ms   (%zu runs)\n", what, median, p95, samples.size());
}

// Everything follows from the number, so each run builds the same catalogue. Paths are unique, and
// sizes and timestamps rise with the number, which leaves no ties when sorting by them.
coreapi::ImageMetadata syntheticPhoto(int64_t number)
{
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%07lld.jpg", static_cast<long long>(number));
    char captured[32];
    // The number is read as a count of seconds: 90,061 is one day and 3,661 seconds, which gives
    // 2010:01:02 01:01:01. Days stay within 1 to 28, so the date is valid in every month, and
    // years run from 2010 to 2024.
    const int64_t seconds = number % 86400;
    std::snprintf(captured, sizeof captured, "20%02lld:%02lld:%02lld %02lld:%02lld:%02lld",
                  static_cast<long long>(10 + number / 8640000 % 15), static_cast<long long>(1 + number / 86400 / 28 % 12),
                  static_cast<long long>(1 + number / 86400 % 28), static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    coreapi::ImageMetadata photo;
    // A thousand photos share a folder, so the default million spreads over roll-0 to roll-999.
    photo.filePath = "/bench/roll-" + std::to_string(number / 1000) + "/" + name;
    photo.fileName = name;
    photo.fileExtension = "jpg";
    photo.fileSize = 2'000'000 + static_cast<uint64_t>(number);
    photo.createdTimestamp = 1'600'000'000 + number;
    photo.modifiedTimestamp = 1'600'000'000 + number;
    photo.captureDatetime = captured;
    return photo;
}

// Sends the records in batches so that they are never all in memory at once. The last batch may be
// short: 50,000 photos go as 20,000, 20,000 and 10,000. The first failed batch ends the build, and
// main then exits with 1.
bool buildCatalogue(int64_t photos)
{
    const auto start = Clock::now();
    constexpr int64_t chunk = 20'000;
    for (int64_t first = 0; first < photos; first += chunk) {
        std::vector<coreapi::ImageMetadata> batch;
        for (int64_t number = first; number < std::min(photos, first + chunk); ++number)
            batch.push_back(syntheticPhoto(number));
        auto ingesting = coreapi::ingestMetadataBulk(std::move(batch));
        const coreapi::IngestBulkResult result = QCoro::waitFor(ingesting);
        if (!result.ok) {
            std::fprintf(stderr, "ingest failed: %s\n", result.errorMessage.value_or("").c_str());
            return false;
        }
    }
    std::printf("catalogue of %lld photos made in %.1f s\n", static_cast<long long>(photos), millisecondsSince(start) / 1000);
    return true;
}

// The page read, the count and the stack summaries the tab sends for one page change, timed apart.
void timeCorePages(int page, int runs)
{
    // The three lists stay apart so that each call gets its own report. At least one run is
    // needed, because the first count is read on its own further down.
    std::vector<double> pages, counts, summaries;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        // Pages are numbered from 1 and hold 50 records, so page 10,000 starts at offset 499,950.
        // The LL suffix makes the product 64 bits wide.
        auto reading = coreapi::getImagesPageForFiltersGallery(50, 50LL * (page - 1), "", "", true, true, true,
                                                               kSimilarGroupingIdentifier, coreapi::MediaType::both);
        const std::vector<coreapi::ImageRecord> records = QCoro::waitFor(reading);
        pages.push_back(millisecondsSince(start));
        // The IDs are gathered after the page time is taken and before the clock restarts, so this
        // loop counts towards neither figure.
        std::vector<int64_t> ids;
        for (const coreapi::ImageRecord& record : records)
            ids.push_back(record.id);
        start = Clock::now();
        auto summarising = coreapi::similarPhotoStackSummariesForIds(std::move(ids), kSimilarGroupingIdentifier, true);
        QCoro::waitFor(summarising);
        summaries.push_back(millisecondsSince(start));
        start = Clock::now();
        auto counting = coreapi::getImageCountForFiltersGallery("", "", true, true, true, kSimilarGroupingIdentifier,
                                                                coreapi::MediaType::both);
        QCoro::waitFor(counting);
        counts.push_back(millisecondsSince(start));
    }
    report(("core page read, page " + std::to_string(page)).c_str(), pages);
    report(("core stack summaries, page " + std::to_string(page)).c_str(), summaries);
    // The core keeps a count while the catalogue is unchanged: only the first ask reads the rows.
    const std::string count = "core count, page " + std::to_string(page);
    report((count + ", first ask").c_str(), {counts.front()});
    // The first count is left out here because it would distort the figures for the repeated asks.
    // With 21 runs, 20 samples remain.
    if (counts.size() > 1)
        report((count + ", asked again").c_str(), std::vector<double>(counts.begin() + 1, counts.end()));
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads this variable when the application object is created, so it must be set before
    // that. A platform already chosen in the environment is kept, which allows a run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int64_t photos = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    // With 50 photos to a page, photos / 100 is the middle page: 200,000 photos give page 2,000 of
    // 4,000. Larger catalogues are capped at page 10,000, which a million photos reach exactly.
    const int middle = static_cast<int>(std::min<int64_t>(10'000, std::max<int64_t>(1, photos / 100)));
    testing::IsolatedUserFolders folders;
    auto opening = coreapi::initializeCatalogue((folders.root() / "catalogue.db").string());
    if (!QCoro::waitFor(opening) || !buildCatalogue(photos))
        return 1;

    platform::Preferences preferences(folders.root() / "preferences.json");
    // The defaults must be in place before any view is built on these preferences.
    preferences.registerDefaults(registeredPreferenceDefaultsObject());
    constexpr int runs = 21;
    timeCorePages(1, runs);
    timeCorePages(middle, runs);
    {
        // The inner block destroys this view before the page size changes, so the scrolling part
        // below starts with a view of its own.
        PhotosView view(preferences);
        view.resize(1400, 900);
        view.show();
        std::vector<double> first, inner, painted;
        for (int run = 0; run < runs; ++run) {
            // Going back and forth between the two pages makes each load a real change of page,
            // not a reload of the one already shown.
            for (int page : {1, middle}) {
                // Two clocks overlap: this one covers the load and the repaint together, while the
                // second starts after the load and isolates the repaint.
                const auto start = Clock::now();
                QCoro::waitFor(view.loadPage(page));
                const auto loaded = Clock::now();
                // repaint() paints before it returns, whereas update() would only queue the work
                // for the event loop and leave it outside the measured time.
                view.grid()->viewport()->repaint();
                painted.push_back(millisecondsSince(loaded));
                (page == 1 ? first : inner).push_back(millisecondsSince(start));
            }
        }
        report("gallery page change to page 1", first);
        report(("gallery page change to page " + std::to_string(middle)).c_str(), inner);
        report("  of which the grid's repaint", painted);
    }

    // 1,000 tiles of cached 800 × 600 thumbnails (what a 200-point tile asks for), scrolled.
    preferences.setInteger("imagesPerPage", 1000);
    PhotosView view(preferences);
    view.resize(1400, 900);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    // One picture serves every tile, since only its size matters here. The casts keep the low 8
    // bits, so the gradient starts again every 256 pixels: x = 300 gives 44.
    const platform::RasterImage picture = [] {
        platform::RasterImage image = platform::RasterImage::make(800, 600, platform::PixelType::uint8);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                uint8_t* pixel = image.pixel<uint8_t>(x, y);
                pixel[0] = static_cast<uint8_t>(x);
                pixel[1] = static_cast<uint8_t>(y);
                pixel[2] = 128;
                pixel[3] = 255;
            }
        return image;
    }();
    // The page had to be loaded once to learn which records it holds. The picture is written
    // straight to each record's cache path, so the thumbnails need not be made from the photos,
    // which do not exist on disk.
    for (const coreapi::ImageRecord& record : view.currentPageImages())
        writeThumbnailPNG(picture, ThumbnailCacheBuilder::cacheURL(record.filePath), std::nullopt);
    // Leaving the page and coming back makes the grid ask for its thumbnails again, now that the
    // cache files are there.
    QCoro::waitFor(view.loadPage(2));
    QCoro::waitFor(view.loadPage(1));
    const auto waitStart = Clock::now();
    // Tiles load near the view only: the first screen's are what a person waits for.
    int onScreen = 0;
    // Looks at each row whose tile touches the viewport and counts it afresh on every call. It is
    // true only when all those tiles have a thumbnail, and a grid that has laid out no tile yet
    // counts as not shown.
    auto screenShown = [&] {
        const QRect viewport = view.grid()->viewport()->rect();
        onScreen = 0;
        bool shown = true;
        for (int row = 0; row < view.gridModel()->rowCount(); ++row) {
            if (!view.grid()->visualRect(view.gridModel()->index(row, 0)).intersects(viewport))
                continue;
            ++onScreen;
            shown = shown && !view.gridModel()->thumbnail(row).isNull();
        }
        return onScreen > 0 && shown;
    };
    // Thumbnails arrive while events are handled, so the loop must keep the event queue running,
    // for at most 20 ms a turn. It gives up after two minutes, and the line below then prints that
    // time although some tiles may still be blank.
    while (!screenShown() && millisecondsSince(waitStart) < 120'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("the first screen's %d cached thumbnails shown in %.0f ms\n", onScreen, millisecondsSince(waitStart));
    QScrollBar* bar = view.grid()->verticalScrollBar();
    std::vector<double> frames;
    // Moves down in steps of 40 and takes one sample per step. The last stop can fall short of the
    // end: with a maximum of 100 the stops are 0, 40 and 80. A page that needs no scrolling gives
    // one frame.
    for (int value = 0; value <= bar->maximum(); value += 40) {
        const auto start = Clock::now();
        // The time covers moving the view and painting the whole viewport at once, so a frame does
        // not wait for the event loop to schedule its painting.
        bar->setValue(value);
        view.grid()->viewport()->repaint();
        frames.push_back(millisecondsSince(start));
    }
    report("scroll frame, 1,000-tile page", frames);
    return 0;
}
