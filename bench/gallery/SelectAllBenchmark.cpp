// SelectAllBenchmark [photos] [runs]: builds a catalogue of `photos` records (default 1,000,000)
// through the core in a temporary folder, then times Select All and a flag set on every photo
// through the Photos tab's commands, beside the core's id query and flag update alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <qcoro/qcorotask.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/commands/GalleryIdChunks.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/tab/GalleryScopeQueries.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/settings/PreferenceDefaults.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start)
{
    // steady_clock never steps backwards, so a change of the system time during a run of minutes
    // cannot distort a figure.
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The samples come by value, so sorting leaves the caller's vector in run order. Index size / 2 is
// the middle of an odd count (index 2 of 5) and the upper of the two middle values of an even one
// (index 2 of 4). There must be at least one sample, which main ensures by raising runs to 1 or
// more.
void report(const char* what, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    std::printf("%-52s median %7.2f s   worst %7.2f s   (%zu runs)\n", what, samples[samples.size() / 2],
                samples.back(), samples.size());
}

// Each batch is awaited before the next is built, so one batch of records at a time is assembled
// here. The first failed batch ends the work with false and leaves the earlier ones ingested; a
// count of zero or less adds nothing and returns true.
bool buildCatalogue(int64_t photos)
{
    constexpr int64_t chunk = 20'000;
    for (int64_t first = 0; first < photos; first += chunk) {
        std::vector<coreapi::ImageMetadata> batch;
        // The lower bound cuts the last batch short: 50,000 photos go in as 20,000, 20,000 and
        // 10,000.
        for (int64_t number = first; number < std::min(photos, first + chunk); ++number) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%07lld.jpg", static_cast<long long>(number));
            coreapi::ImageMetadata photo;
            // A thousand photos share a folder and each path is unique: number 12345 becomes
            // /bench/roll-12/IMG_0012345.jpg. Nothing is written to disk at that path.
            photo.filePath = "/bench/roll-" + std::to_string(number / 1000) + "/" + name;
            photo.fileName = name;
            photo.fileExtension = "jpg";
            photo.fileSize = 2'000'000;
            photo.createdTimestamp = 1'600'000'000 + number;
            photo.modifiedTimestamp = photo.createdTimestamp;
            photo.captureDatetime = "2024:01:01 00:00:00";
            batch.push_back(std::move(photo));
        }
        auto ingesting = coreapi::ingestMetadataBulk(std::move(batch));
        if (!QCoro::waitFor(ingesting).ok)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // This must come before QApplication, which picks its platform plugin when constructed. A
    // value already in the environment wins, so the benchmark can still be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int64_t photos = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    testing::IsolatedUserFolders folders;
    auto opening = coreapi::initializeCatalogue((folders.root() / "catalogue.db").string());
    const auto building = Clock::now();
    // The short circuit keeps ingest from starting on a catalogue that failed to open.
    if (!QCoro::waitFor(opening) || !buildCatalogue(photos))
        return 1;
    std::printf("%-52s %7.2f s\n", "catalogue made", secondsSince(building));
    std::fflush(stdout);

    platform::Preferences preferences(folders.root() / "preferences.json");
    preferences.registerDefaults(registeredPreferenceDefaultsObject());
    PhotosView view(preferences);
    view.resize(1400, 900);
    view.show();
    CatalogueCurationLease lease;
    EditorSaveDestinationCoordinator editorSaves;
    view.installCommands(lease, editorSaves);
    // The first page is loaded before any clock starts, so its cost stays out of the first run's
    // samples.
    QCoro::waitFor(view.loadPage(1));

    std::vector<double> coreIDs, coreFlag, coreChunkedFlag, selectAll, flagSet;
    std::vector<int64_t> ids;
    // Each figure is printed as it is taken: a run on a million photos takes minutes.
    const auto take = [](std::vector<double>& samples, const char* what, double seconds) {
        samples.push_back(seconds);
        std::printf("  %-50s %7.2f s\n", what, seconds);
        std::fflush(stdout);
    };
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        // The query takes its flags from the view's own query state, which ties the core figure to
        // what the gallery is set to show.
        auto querying = galleryQueryImageIDs({}, view.queryState().flags);
        ids = QCoro::waitFor(querying);
        take(coreIDs, "core id query", secondsSince(start));

        start = Clock::now();
        auto updating = coreapi::updateFlagForIds(ids, std::string(run % 2 ? "reject" : "pick"));
        QCoro::waitFor(updating);
        take(coreFlag, "core flag update, one request", secondsSince(start));

        start = Clock::now();
        // The requests run one after another, each awaited before the next. At the 5000 ids named
        // in the label, 12,000 ids go as 5000, 5000 and 2000. Copying each slice out of ids falls
        // inside the timed span.
        for (size_t first = 0; first < ids.size(); first += kCoreIdChunk) {
            std::vector<int64_t> chunk(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                       ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + kCoreIdChunk)));
            // This is the opposite of the flag the single request has just written, so run 0 goes
            // from pick to reject and the rows get a new value again.
            auto chunked = coreapi::updateFlagForIds(std::move(chunk), std::string(run % 2 ? "pick" : "reject"));
            QCoro::waitFor(chunked);
        }
        take(coreChunkedFlag, "core flag update, 5000 ids a request", secondsSince(start));

        // The previous run leaves its photos selected. Emptying the selection before the clock
        // starts makes each Select All begin from the same state.
        view.replaceSelection({}, {}, {}, std::nullopt, std::nullopt);
        start = Clock::now();
        QCoro::waitFor(view.commands()->selectAllInGallery());
        take(selectAll, "gallery Select All", secondsSince(start));

        start = Clock::now();
        // The flag goes to whatever is selected, so this step depends on the Select All just above
        // it.
        QCoro::waitFor(view.commands()->setFlagForSelection(run % 2 ? PhotoFlag::pick : PhotoFlag::reject));
        take(flagSet, "gallery flag set", secondsSince(start));
    }
    std::printf("%zu ids\n", ids.size());
    report("core id query (query_image_ids_gallery)", coreIDs);
    report("core flag update, one request (update_flag_for_ids)", coreFlag);
    report("core flag update, 5000 ids a request", coreChunkedFlag);
    report("gallery Select All", selectAll);
    report("gallery flag set on the whole selection", flagSet);
    return 0;
}
