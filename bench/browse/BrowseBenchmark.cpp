// BrowseBenchmark [photos]: builds a catalogue of `photos` records (default 1,000,000) through
// the core in a temporary folder, captured over about 9,000 days, then times the date tree's
// counts (the core's two calls alone, then a whole load of the tree) and a browse page of 100
// rows (the core's count and page read alone, then a page change of the Browse tab until every
// row shows its cached thumbnail).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QDate>
#include <QTableView>
#include <qcoro/qcorotask.h>

#include "app/browse/dates/DateNavigationView.h"
#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/view/BrowseView.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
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

// Takes the samples by value because it sorts them, and needs at least one. With 21 runs the
// median is index 10 and the 95th percentile index 21 * 95 / 100 = 19, the second slowest.
void report(const char* what, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const double p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    std::printf("%-48s median %8.2f ms   p95 %8.2f ms   (%zu runs)\n", what, median, p95, samples.size());
}

// Photo `number` of `photos`, captured on one of about 9,000 days (25 years), so that the date
// tree holds a realistic number of rows.
coreapi::ImageMetadata syntheticPhoto(int64_t number, int64_t photos)
{
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%07lld.jpg", static_cast<long long>(number));
    // Scales the number to a day offset from 0 to 8,999, in order: of 1,000,000 photos about 111
    // share a day, and the last one gets offset 8,999. Below 9,000 photos some days stay empty.
    // The lower bound of 1 keeps the division valid.
    const QDate day = QDate(2000, 1, 1).addDays(number * 9000 / std::max<int64_t>(photos, 1));
    // The time of day runs on by one second a photo and starts again after 86,400: photo 3,661 is
    // taken at 01:01:01.
    const int64_t seconds = number % 86400;
    char captured[32];
    std::snprintf(captured, sizeof captured, "%04d:%02d:%02d %02lld:%02lld:%02lld", day.year(), day.month(), day.day(),
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
    coreapi::ImageMetadata photo;
    // Puts 1,000 photos in a folder: number 12345 becomes /bench/roll-12/IMG_0012345.jpg. The path
    // is only a record in the catalogue; no such image file is written.
    photo.filePath = "/bench/roll-" + std::to_string(number / 1000) + "/" + name;
    photo.fileName = name;
    photo.fileExtension = "jpg";
    photo.fileSize = 2'000'000 + static_cast<uint64_t>(number);
    photo.createdTimestamp = 1'600'000'000 + number;
    photo.modifiedTimestamp = 1'600'000'000 + number;
    photo.captureDatetime = captured;
    photo.focalLength = 35;
    photo.aperture = 2.8;
    photo.shutterSpeed = 0.004;
    photo.iso = 200;
    return photo;
}

// Needs an open catalogue. Photos are made and handed over 20,000 at a time, so that memory holds
// one batch and not the whole set; the first batch that fails ends the build with false, leaving
// the earlier ones stored.
bool buildCatalogue(int64_t photos)
{
    const auto start = Clock::now();
    constexpr int64_t chunk = 20'000;
    for (int64_t first = 0; first < photos; first += chunk) {
        std::vector<coreapi::ImageMetadata> batch;
        for (int64_t number = first; number < std::min(photos, first + chunk); ++number)
            batch.push_back(syntheticPhoto(number, photos));
        // The batch is moved into the call, as it is not needed again. waitFor runs an event loop
        // until the task is done, which is why main creates the QApplication before anything is
        // ingested.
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

// Asks the model, not the screen, so it covers rows scrolled out of sight as well. A table without
// rows counts as complete, which lets the waiting loop in main end at once for an empty page.
bool allThumbnailsShown(const BrowseView& view)
{
    const BrowseTableModel* model = view.tableModel();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data(BrowseTableModel::thumbnailRole).value<QImage>().isNull())
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, whose constructor picks the platform plugin. A value
    // already set is kept, so the benchmark can still be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int64_t photos = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    // The middle page at 100 rows a page: 1,000,000 photos make 10,000 pages, so page 5,000. Small
    // catalogues fall back to page 1.
    const int64_t middle = std::max<int64_t>(1, photos / 200);
    testing::IsolatedUserFolders folders;
    auto opening = coreapi::initializeCatalogue((folders.root() / "catalogue.db").string());
    // The order matters: the catalogue is filled only once opening it has succeeded.
    if (!QCoro::waitFor(opening) || !buildCatalogue(photos))
        return 1;
    platform::Preferences preferences(folders.root() / "preferences.json");
    // The defaults are registered before a view is built, since both views take this object in
    // their constructors.
    preferences.registerDefaults(registeredPreferenceDefaultsObject());
    // An odd number, so that the median is a real middle sample, not one of two.
    constexpr int runs = 21;

    // The date tree: the grouped day counts and the total, then a whole load of the tree.
    {
        std::vector<double> days, totals, tree;
        // The two core calls are timed alone here; the whole load below can then be set against
        // their sum to see what building and painting the rows costs.
        for (int run = 0; run < runs; ++run) {
            auto start = Clock::now();
            QCoro::waitFor(coreapi::captureDateCounts(coreapi::MediaType::both));
            days.push_back(millisecondsSince(start));
            start = Clock::now();
            QCoro::waitFor(coreapi::getImageCount("", false, false, coreapi::MediaType::both));
            totals.push_back(millisecondsSince(start));
        }
        // Built and shown once, outside the clock, so the samples hold the loading and not the
        // making of the widget. The enclosing block destroys it before the browse page is
        // measured.
        DateNavigationView view(preferences, coreapi::MediaType::both);
        view.resize(300, 900);
        view.show();
        for (int run = 0; run < runs; ++run) {
            const auto start = Clock::now();
            QCoro::waitFor(view.loadDates());
            // repaint() draws at once, where update() would only queue the drawing and leave it
            // out of the sample.
            view.repaint();
            tree.push_back(millisecondsSince(start));
        }
        report("core capture_date_counts", days);
        report("core total count", totals);
        report("date tree load (both calls, rows built)", tree);
    }

    // A browse page of 100: the core's count and page read alone, then the tab.
    const std::vector<coreapi::QueryPredicate> none;
    std::vector<double> counts, pages;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        QCoro::waitFor(coreapi::countQueryImagesGallery(none, {}, true, true, true, kSimilarGroupingIdentifier,
                                                        coreapi::MediaType::both));
        counts.push_back(millisecondsSince(start));
        start = Clock::now();
        // Even runs read the first page and odd runs the middle one. Offsets count rows from 0 and
        // pages count from 1, so page 5,000 starts at (5,000 - 1) * 100 = 499,900, the same page
        // the Browse tab loads below.
        QCoro::waitFor(coreapi::queryImagePageGallery(none, {}, 100, static_cast<uint32_t>((run % 2 ? middle - 1 : 0) * 100),
                                                      true, true, true, kSimilarGroupingIdentifier,
                                                      coreapi::MediaType::both));
        pages.push_back(millisecondsSince(start));
    }
    report("core count_query_images_gallery", counts);
    report("core query_image_page_gallery (100 rows)", pages);

    BrowseView view(preferences);
    view.resize(1400, 900);
    view.show();
    // One opaque gradient serves for all thumbnails. At 256 by 192 both coordinates fit in a byte
    // without wrapping.
    const platform::RasterImage picture = [] {
        platform::RasterImage image = platform::RasterImage::make(256, 192, platform::PixelType::uint8);
        for (int y = 0; y < 192; ++y)
            for (int x = 0; x < 256; ++x) {
                uint8_t* pixel = image.pixel<uint8_t>(x, y);
                pixel[0] = static_cast<uint8_t>(x);
                pixel[1] = static_cast<uint8_t>(y);
                pixel[2] = 128;
                pixel[3] = 255;
            }
        return image;
    }();
    // Loads both pages once, untimed, to learn which records they hold, and stores a thumbnail at
    // the cache path of each. The timed runs then find cached pictures; the photos themselves do
    // not exist on disk, so there is nothing to make one from.
    for (int64_t page : {int64_t{1}, middle}) {
        QCoro::waitFor(view.loadPage(page));
        for (const coreapi::ImageRecord& record : view.images())
            writeThumbnailPNG(picture, ThumbnailCacheBuilder::cacheURL(record.filePath), std::nullopt);
    }
    std::vector<double> loads, shown;
    for (int run = 0; run < runs; ++run) {
        // Alternating makes each run a real change of page. The preparation above ended on the
        // middle page, so run 0 goes to page 1 and run 1 back to the middle.
        const int64_t page = run % 2 ? middle : 1;
        const auto start = Clock::now();
        QCoro::waitFor(view.loadPage(page));
        view.table()->viewport()->repaint();
        // Both samples of a run count from the same start, so the second figure includes this one
        // and is never the smaller.
        loads.push_back(millisecondsSince(start));
        // Results are delivered through the event loop, so it has to keep turning while waiting,
        // in steps of about 5 ms between checks. The 60 s limit turns a thumbnail that never
        // arrives into one very long sample instead of a hang.
        while (!allThumbnailsShown(view) && millisecondsSince(start) < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Draws the pictures that have arrived, so that the figure ends with them painted and not
        // merely held by the model.
        view.table()->viewport()->repaint();
        shown.push_back(millisecondsSince(start));
    }
    report("browse page change (rows shown)", loads);
    report("browse page change (every thumbnail shown)", shown);
    return 0;
}
