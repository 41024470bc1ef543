/*
 * Follows a photo on its way to the companion application, from the classification of its
 * extension to the program that receives its path. The long test builds a private catalogue, a
 * private set of desktop entries and a small script in place of the companion, then changes one
 * condition at a time. Its stages depend on their order, since they share the alert list, the
 * desktop entry and the file the script writes. Alerts are collected by a callback, so no dialog
 * has to be answered.
 */
#include "app/editor/window/VantelleLauncher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QTest>
#include <gtest/gtest.h>

#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using VantelleLauncher::FileKind;

// Case is ignored and dots around the extension are dropped: ".heic." counts as heic, while "..."
// leaves nothing and gives none. A video is none as well, and DNG is kept apart from the other raw
// kinds.
TEST(VantelleLauncher, FileKindsFollowTheCataloguesImageKinds)
{
    const std::vector<std::pair<std::string, FileKind>> cases{
        {"JPG", FileKind::jpeg},        {".heic.", FileKind::heif}, {"cr3", FileKind::raw},  {"DNG", FileKind::dng},
        {"tif", FileKind::otherImage}, {"psd", FileKind::otherImage}, {"mov", FileKind::none}, {"", FileKind::none},
        {"...", FileKind::none}};
    for (const auto& [extension, kind] : cases)
        EXPECT_EQ(VantelleLauncher::fileKind(extension), kind) << extension;
}

// Lets the copy-out callback stay an ordinary function: its body runs in full when it is called,
// and it only returns this coroutine's empty result.
QCoro::Task<std::vector<std::string>> noFiles()
{
    co_return std::vector<std::string>{};
}

// A path with no file gets the size 1, so a record can be made without an exception from
// file_size.
coreapi::ImageMetadata photoAt(const fs::path& path, const std::string& extension)
{
    coreapi::ImageMetadata photo;
    photo.filePath = path.string();
    photo.fileName = path.filename().string();
    photo.fileExtension = extension;
    photo.fileSize = fs::exists(path) ? fs::file_size(path) : 1;
    photo.captureDatetime = "2024:05:17 10:00:00";
    return photo;
}

// Without the companion the user is told so; with it, a JPEG whose RAW sits beside it hands the
// RAW over, started from its desktop entry with the file as one argument, and an entry whose
// program is gone is told with the reason; a damaged file and an online-only one the user does
// not download stop before anything starts.
TEST(VantelleLauncher, OpensTheRawOfAPairInTheInstalledCompanionAndSaysWhatStopsIt)
{
    testing::ensureApplication();
    testing::IsolatedUserFolders folders;
    testing::ScopedEnvironment environment;
    // Desktop entries are looked up under these folders. Pointing them into the temporary tree
    // keeps a companion installed on the machine from being found.
    environment.set("XDG_DATA_HOME", (folders.root() / "home").string());
    environment.set("XDG_DATA_DIRS", (folders.root() / "system").string());
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    // The spaces matter: a path split into several arguments would show up in what the script
    // writes.
    const fs::path roll = folders.root() / "roll with spaces";
    fs::create_directories(roll);
    std::ofstream(roll / "IMG_1.JPG") << "jpeg bytes";
    std::ofstream(roll / "IMG_1.CR3") << "raw bytes";
    ASSERT_EQ(QCoro::waitFor(coreapi::ingestMetadataWithResult({photoAt(roll / "IMG_1.JPG", "jpg"),
                                                                 photoAt(roll / "IMG_1.CR3", "cr3")}))
                  .insertedCount,
              2u);
    const coreapi::ImageRecord jpeg = QCoro::waitFor(coreapi::imagesPageById("IMG_1.JPG")).front();

    std::vector<std::pair<QString, QString>> alerts;
    VantelleLauncher::Services services{.ask = [&alerts](const QString& title, const QString& text, const QStringList& buttons) {
        alerts.push_back({title, text});
        // An alert with a single button is only acknowledged; one with a choice gets its last
        // button.
        return buttons.size() > 1 ? buttons.back() : buttons.front();  // "Cancel" when asked
    }};
    QCoro::waitFor(VantelleLauncher::open(jpeg, services));
    ASSERT_EQ(alerts.size(), 1u);
    // Without the companion the alert names the JPEG; the later ones name the CR3, because the
    // pair is resolved once a program is available.
    EXPECT_EQ(alerts[0].first, QStringLiteral("Vantelle could not open IMG_1.JPG."));
    EXPECT_EQ(alerts[0].second, QString::fromUtf8(VantelleLauncher::kNotInstalled));

    // The companion: a program that writes down what it was given.
    const fs::path received = folders.root() / "received.txt";
    const fs::path program = folders.root() / "vantelle.sh";
    // The script writes its first argument only and adds no newline, so the file must equal the
    // full path exactly.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << received.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    const fs::path entry = folders.root() / "home" / "applications" / VantelleLauncher::kDesktopId;
    // Opening the stream truncates the file, so a second call replaces the entry and the program
    // can be swapped between stages.
    const auto installEntry = [&entry](const fs::path& started) {
        fs::create_directories(entry.parent_path());
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Vantelle\nExec=" << started.string() << " %f\n";
    };
    installEntry(program);
    ASSERT_TRUE(VantelleLauncher::usableApplicationURL());
    const coreapi::ImageRecord handed = QCoro::waitFor(VantelleLauncher::target(jpeg));
    EXPECT_EQ(handed.filePath, (roll / "IMG_1.CR3").string());
    alerts.clear();
    QCoro::waitFor(VantelleLauncher::open(jpeg, services));
    EXPECT_TRUE(alerts.empty());
    // The program runs on its own, and the shell creates the file before printf fills it; waiting
    // for existence alone could read it empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(received) && fs::file_size(received) > 0; }, 20000));
    std::ifstream in(received);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), (roll / "IMG_1.CR3").string());

    // An entry whose program is gone: the alert says why it could not be started.
    const fs::path gone = folders.root() / "gone" / "vantelle";
    installEntry(gone);
    alerts.clear();
    QCoro::waitFor(VantelleLauncher::open(jpeg, services));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Vantelle could not open IMG_1.CR3."));
    EXPECT_EQ(alerts[0].second, QString::fromStdString("The program \"" + gone.string() +
                                                       "\" could not be started: No such file or directory."));
    installEntry(program);
    alerts.clear();

    // A damaged file and an online-only one that the user does not download.
    const fs::path empty = roll / "empty.jpg";
    // Creates a file of zero bytes, while the record below claims 2,000,000.
    std::ofstream(empty).flush();
    coreapi::ImageRecord record = jpeg;
    record.fileSize = 2'000'000;
    EXPECT_FALSE(QCoro::waitFor(VantelleLauncher::prepareLocalFile(empty.string(), record, services)));
    const fs::path online = roll / "online.jpg";
    const int fd = ::open(online.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Gives the file its full length without writing content, so its size agrees with the record
    // and only the mark sets it apart.
    ASSERT_EQ(::ftruncate(fd, 2'000'000), 0);
    ::close(fd);
    ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(online));
    EXPECT_FALSE(QCoro::waitFor(VantelleLauncher::prepareLocalFile(online.string(), record, services)));
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("This photo can’t be edited"));
    EXPECT_EQ(alerts[1].first, QStringLiteral("Download this photo to edit it?"));
    // The JPEG holds 10 bytes against the recorded 2,000,000 and still passes, so a differing size
    // alone does not stop a file.
    EXPECT_TRUE(QCoro::waitFor(VantelleLauncher::prepareLocalFile((roll / "IMG_1.JPG").string(), record, services)));

    // A photo whose copy out of its library failed: the copy-out's message in the companion's
    // alert, and nothing handed over.
    fs::remove(received);
    alerts.clear();
    std::vector<std::vector<std::string>> asked;
    services.localFiles = [&asked](std::vector<coreapi::ImageRecord> records,
                                   std::function<void(const std::string&)> onFailure) {
        std::vector<std::string> paths;
        for (const coreapi::ImageRecord& photo : records)
            paths.push_back(photo.filePath);
        asked.push_back(paths);
        // The failure is reported through the callback, and the empty list returned afterwards
        // leaves nothing to start the program with.
        onFailure("The copy could not be written.");
        return noFiles();
    };
    QCoro::waitFor(VantelleLauncher::open(jpeg, services));
    EXPECT_EQ(asked, std::vector<std::vector<std::string>>{{(roll / "IMG_1.CR3").string()}})
        << "the file handed over is the one copied out";
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Vantelle could not open IMG_1.CR3."));
    EXPECT_EQ(alerts[0].second, QStringLiteral("The copy could not be written."));
    EXPECT_FALSE(fs::exists(received)) << "nothing was handed over";
}

}  // namespace
}  // namespace ovelmere
