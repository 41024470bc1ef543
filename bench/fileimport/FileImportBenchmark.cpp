// Times File > Import (the plain pass over a chosen folder) of many small JPEGs and short
// videos, with the process's peak memory, beside the scan service's plain folder scan of the
// same tree. Each pass runs in a process of its own, on a fresh catalogue, so that the peak
// memory is that pass's alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QProcess>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/fileimport/pass/ChosenItemsImport.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanService.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"
#include "platform/video/testing/VideoFixtureWriter.h"

namespace fs = std::filesystem;
using namespace ovelmere;

namespace {

// Each photo is a byte copy of one JPEG, so the encoding is paid for once however large the tree
// is. Folders take 500 photos each by integer division: numbers 0 to 499 land in roll-0, and
// 10,000 photos fill roll-0 to roll-19.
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
    // The model sits directly in the root, which both passes read. If it stayed, each pass would
    // find one file more than photos plus videos.
    fs::remove(model);
    for (int i = 0; i < videos; ++i) {
        fs::create_directories(root / "videos");
        // Even numbers become .mp4 and odd ones .mov, so clip-0.mp4 is followed by clip-1.mov and
        // both containers get an even share.
        testing::writeVideoFixture(root / "videos" / ("clip-" + std::to_string(i) + (i % 2 ? ".mov" : ".mp4")),
                                   testing::VideoFixture{.width = 64, .height = 48, .frames = 12});
    }
}

// The process's peak resident memory in MiB, from the kernel's high-water mark.
double peakMemoryMiB()
{
    // The kernel writes this line as a label, padding, a number and "kB". Six characters skip the
    // label, atof passes over the padding and stops at the unit, and 1024 turns kB into MiB:
    // 204800 kB gives 200.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    // Reached when the file cannot be opened or has no such line, so a printed peak of 0 means
    // unknown.
    return 0;
}

// Runs in the child process. Its return value becomes the child's exit code, which the parent's
// loop in main checks.
int runPass(const std::string& mode, const fs::path& root)
{
    // Declared first and so destroyed last: the catalogue and the preferences file both live under
    // this root while the objects below are in use.
    testing::IsolatedUserFolders folders;
    if (!QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string()))) {
        std::fprintf(stderr, "The catalogue could not be opened.\n");
        return 1;
    }
    MetadataReaderSettings settings;
    // Each object here is built from those above it, so the order is fixed. Destruction runs in
    // reverse, which means the service goes before the reader, the preferences and the thread
    // pools it was given.
    WorkerAdmission admission(settings);
    ReaderPool pool(settings, admission);
    LaunchFailureStreak streak(settings);
    OpenFileSampler sampler;
    ImageMetadataReader reader(OVELMERE_TAGWELL_PATH, settings, admission, pool, streak, sampler);
    platform::Preferences preferences(folders.root() / "preferences.json");
    QThreadPool metadataLane;
    QThreadPool wholeMachineLane;
    ScanService service(reader, preferences, metadataLane, wholeMachineLane);

    // The clock starts once the catalogue is open and the service is built, so the rate covers
    // only the pass. The peak memory figure still includes that setup, because the kernel counts
    // from the start of the process.
    const auto started = std::chrono::steady_clock::now();
    int64_t files = 0;
    int64_t added = 0;
    if (mode == "import") {
        // The root folder itself is the one chosen item, so the import has to find the files
        // beneath it just as the folder scan does.
        const ImportResult result = QCoro::waitFor(importChosenItems(service, {root.string()}));
        files = result.discovered;
        added = result.imported;
    } else {
        const FolderScanReport report = QCoro::waitFor(service.scanFolder(root.string()));
        files = report.listed;
        added = report.inserted;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%-12s %lld files, %lld added in %.2f s: %.0f files/s, peak memory %.0f MiB\n",
                mode == "import" ? "File > Import" : "folder scan", static_cast<long long>(files),
                static_cast<long long>(added), seconds, double(files) / seconds, peakMemoryMiB());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    // A first argument of "import" or "scan" marks a child started by the loop below. A child
    // without a folder argument exits with 2, which the parent counts as a failed pass.
    if (mode == "import" || mode == "scan")
        return argc > 2 ? runPass(mode, argv[2]) : 2;

    const int photos = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int videos = argc > 2 ? std::atoi(argv[2]) : 100;
    testing::IsolatedUserFolders folders;
    const fs::path root = argc > 3 ? fs::path(argv[3]) : folders.root() / "Pictures";
    // A roll-0 folder is taken as proof that the tree is already there. A folder named in the
    // third argument is therefore reused on later runs, and the photo and video counts then have
    // no effect.
    if (!fs::exists(root / "roll-0"))
        writeTree(root, photos, videos);
    for (const char* pass : {"import", "scan"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The program starts itself again: the pass name arrives as argv[1] and the tree as
        // argv[2], which leads the child into runPass. The forwarded channels let its result line
        // appear in the parent's output.
        child.start(QCoreApplication::applicationFilePath(), {pass, QString::fromStdString(root.string())});
        // With no time limit, the wait lasts as long as the pass does, and the two passes never
        // overlap. A failed pass is reported on stderr, the next one still runs, and the parent's
        // own exit code stays 0.
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            std::fprintf(stderr, "The %s pass failed.\n", pass);
    }
    return 0;
}
