// Times a folder scan of many small JPEGs and short videos through the scan service and,
// when exiftool is on the PATH, a plain metadata read of the same tree by it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanService.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"
#include "platform/video/testing/VideoFixtureWriter.h"

namespace fs = std::filesystem;
using namespace ovelmere;

namespace {

// Prepares a tree of photos and videos, scans it twice through one service, and compares the first
// pass with an external reader run on the same tree. Both passes share one catalogue, so the
// second meets whatever the first stored there. The first pass also supplies the file count and
// rate for the final comparison. Without a result from the external reader, the program still ends
// successfully after the scan figures.
void writeTree(const fs::path& root, int photos, int videos)
{
    testing::FixtureTags tags;
    const fs::path model = root / "model.jpg";
    fs::create_directories(root);
    // One JPEG is encoded and then copied for every photo, which is quicker than encoding
    // thousands. The model is removed afterwards so that the scan does not list it as an extra
    // file.
    testing::writeJpegFixture(model, 160, 120, &tags);
    for (int i = 0; i < photos; ++i) {
        // Integer division puts 500 photos in a folder: 10000 photos fill roll-0 to roll-19.
        const fs::path folder = root / ("roll-" + std::to_string(i / 500));
        fs::create_directories(folder);
        fs::copy_file(model, folder / ("IMG_" + std::to_string(i) + ".jpg"), fs::copy_options::overwrite_existing);
    }
    fs::remove(model);
    for (int i = 0; i < videos; ++i) {
        fs::create_directories(root / "videos");
        // Even numbers become .mp4 and odd ones .mov, so both kinds of container name occur in the
        // scan.
        testing::writeVideoFixture(root / "videos" / ("clip-" + std::to_string(i) + (i % 2 ? ".mov" : ".mp4")),
                                   testing::VideoFixture{.width = 64, .height = 48, .frames = 12,
                                                         .creationTime = "2021-07-04T18:30:05Z"});
    }
}

// Seconds exiftool takes to read the tree's metadata, or nothing when it is not installed
// or fails. Started with an argument list; its JSON goes to /dev/null.
std::optional<double> timeExiftool(const fs::path& root)
{
    const QString program = QStandardPaths::findExecutable("exiftool");
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    // Discarding the output at the process level keeps QProcess from buffering the JSON of the
    // whole tree in this program's memory.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const auto started = std::chrono::steady_clock::now();
    process.start(program, {"-r", "-q", "-fast2", "-j", QString::fromStdString(root.string())});
    // The wait has no time limit, as a large tree may take longer than the default 30 seconds. It
    // also returns false when the program could not be started.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int photos = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int videos = argc > 2 ? std::atoi(argv[2]) : 100;
    testing::IsolatedUserFolders folders;
    const fs::path root = argc > 3 ? fs::path(argv[3]) : folders.root() / "Pictures";
    // A tree that already has either folder is reused as it stands, and the photo and video counts
    // then have no effect. This lets a folder given as the third argument serve several runs.
    if (!fs::exists(root / "videos") && !fs::exists(root / "roll-0"))
        writeTree(root, photos, videos);

    if (!QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string()))) {
        std::fprintf(stderr, "The catalogue could not be opened.\n");
        return 1;
    }
    // Built from the bottom up, each object being passed to later ones. Destruction runs in
    // reverse, so the service goes before the thread pools, the preferences and the reader it was
    // given.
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

    std::optional<double> firstRate;
    int64_t files = 0;
    for (const char* pass : {"first scan", "second scan"}) {
        const auto started = std::chrono::steady_clock::now();
        const FolderScanReport report = QCoro::waitFor(service.scanFolder(root.string()));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Only the first pass sets these, so the comparison below does not use the rate of a scan
        // over an already filled catalogue.
        if (!firstRate) {
            firstRate = double(report.listed) / seconds;
            files = report.listed;
        }
        std::printf("%s: %lld listed, %lld read, %lld added, %zu unreadable in %.2f s: %.0f files/s%s%s\n", pass,
                    static_cast<long long>(report.listed), static_cast<long long>(report.read),
                    static_cast<long long>(report.inserted), report.unreadable.size(), seconds,
                    double(report.listed) / seconds, report.error ? " error: " : "",
                    report.error ? report.error->c_str() : "");
    }

    // Runs after both scans, so the tree's files have already been visited by then. The measured
    // time includes the program's own start-up.
    const std::optional<double> exiftoolSeconds = timeExiftool(root);
    if (!exiftoolSeconds) {
        std::printf("exiftool: not run (not on the PATH, or it failed)\n");
        return 0;
    }
    // The external reader's output is discarded, so its rate borrows the count listed by the first
    // scan. With 10100 files in 20 s it is 505 files/s, and a first scan at 2020 files/s prints as
    // 4.0 times the rate.
    const double exiftoolRate = double(files) / *exiftoolSeconds;
    std::printf("exiftool -r -q -fast2 -j: %lld files in %.2f s: %.0f files/s\n", static_cast<long long>(files),
                *exiftoolSeconds, exiftoolRate);
    std::printf("first scan / exiftool: %.1f times the rate\n", *firstRate / exiftoolRate);
    return 0;
}
