// Times a folder scan of many small JPEGs and short videos through the scan service.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/ScanService.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"
#include "platform/video/testing/VideoFixtureWriter.h"

namespace fs = std::filesystem;
using namespace ovelmere;

namespace {

void writeTree(const fs::path& root, int photos, int videos)
{
    testing::FixtureTags tags;
    const fs::path model = root / "model.jpg";
    fs::create_directories(root);
    testing::writeJpegFixture(model, 160, 120, &tags);
    for (int i = 0; i < photos; ++i) {
        const fs::path folder = root / ("roll-" + std::to_string(i / 500));
        fs::create_directories(folder);
        fs::copy_file(model, folder / ("IMG_" + std::to_string(i) + ".jpg"), fs::copy_options::overwrite_existing);
    }
    fs::remove(model);
    for (int i = 0; i < videos; ++i) {
        fs::create_directories(root / "videos");
        testing::writeVideoFixture(root / "videos" / ("clip-" + std::to_string(i) + (i % 2 ? ".mov" : ".mp4")),
                                   testing::VideoFixture{.width = 64, .height = 48, .frames = 12,
                                                         .creationTime = "2021-07-04T18:30:05Z"});
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int photos = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int videos = argc > 2 ? std::atoi(argv[2]) : 100;
    testing::IsolatedUserFolders folders;
    const fs::path root = argc > 3 ? fs::path(argv[3]) : folders.root() / "Pictures";
    if (!fs::exists(root / "videos") && !fs::exists(root / "roll-0"))
        writeTree(root, photos, videos);

    if (!QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string()))) {
        std::fprintf(stderr, "The catalogue could not be opened.\n");
        return 1;
    }
    MetadataReaderSettings settings;
    WorkerAdmission admission(settings);
    ReaderPool pool(settings, admission);
    LaunchFailureStreak streak(settings);
    OpenFileSampler sampler;
    ImageMetadataReader reader(OVELMERE_TAGWELL_PATH, settings, admission, pool, streak, sampler);
    platform::Preferences preferences(folders.root() / "preferences.json");
    QThreadPool metadataLane;
    QThreadPool wholeMachineLane;
    ScanService service(reader, preferences, metadataLane, wholeMachineLane);

    for (const char* pass : {"first scan", "second scan"}) {
        const auto started = std::chrono::steady_clock::now();
        const FolderScanReport report = QCoro::waitFor(service.scanFolder(root.string()));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("%s: %lld listed, %lld read, %lld added, %zu unreadable in %.2f s: %.0f files/s%s%s\n", pass,
                    static_cast<long long>(report.listed), static_cast<long long>(report.read),
                    static_cast<long long>(report.inserted), report.unreadable.size(), seconds,
                    double(report.listed) / seconds, report.error ? " error: " : "",
                    report.error ? report.error->c_str() : "");
    }
    return 0;
}
