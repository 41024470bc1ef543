/*
 * Runs gallery copies and a ZIP export against real files in a temporary folder, with lambdas in
 * place of the user's answers. Each test builds its image records by hand, wires a gate that may
 * ask a question, passes both to the start functions and waits for the coroutine they return. That
 * wait covers the questions and the start; the copying goes on afterwards and reports through
 * runFinished, so a test that expects files spins the event loop until the signal has come. The
 * order of events is read from a shared list to which the callbacks append their step names.
 */
#include "app/main/photos/GalleryCopyStart.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QTest>
#include <gtest/gtest.h>

#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/export/CopyService.h"
#include "app/export/ZipExportService.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

// The size is what the caller claims and is not read from disk, so it has to agree with the file
// the test made. The id keeps its default; a test whose lookup goes by id sets it afterwards.
coreapi::ImageRecord photoAt(const fs::path& path, uint64_t size)
{
    coreapi::ImageRecord record{};
    record.filePath = path.string();
    record.fileName = path.filename().string();
    record.fileSize = size;
    return record;
}

// A gallery copy of a local and an online-only photo asks first: Cancel starts no copy, "Skip
// and copy the rest" copies what is local (the copy then meets the other on its own terms), and
// "Download and copy all" has the provider fetch the file before the copy reads it.
TEST(GalleryCopyStart, OnlineOnlyOriginalsAreAskedAboutBeforeTheCopyStarts)
{
    // The services are QObjects and the waits below spin Qt's event loop, so the application
    // object has to exist first.
    testing::ensureApplication();
    testing::TempDir folder;
    const fs::path local = folder.path() / "local.jpg";
    std::ofstream(local) << "local bytes";
    const fs::path online = folder.path() / "online.jpg";
    // ftruncate gives the empty file a length of 4,000,000 without writing a byte, which a stream
    // could not do without filling it.
    const int fd = ::open(online.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 4'000'000), 0);  // a placeholder: its size stands, none of its bytes are here
    ::close(fd);
    // Without the mark the gate would have nothing to ask about and the later checks would fail
    // for the wrong reason, so the test stops here if it cannot be set.
    ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(online));
    // 11 is the length of "local bytes", and 4'000'000 the length given to the placeholder.
    const std::vector<coreapi::ImageRecord> records{photoAt(local, 11), photoAt(online, 4'000'000)};

    int fetched = 0;
    // Plays the provider: it puts 8192 real bytes in the placeholder's place and then takes the
    // mark off. With the empty optional as its answer the download round goes on to copy.
    CloudMaterializeTriggerRegistry registry{[&fetched](const fs::path& path) -> std::optional<std::string> {
        ++fetched;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
        ovelmere::testing::clearCloudPlaceholderMark(path);
        return std::nullopt;
    }};
    // One answer and what has to follow from it. Of the two records one is a placeholder, so a
    // download means one fetch, while skipping still copies but fetches none.
    struct Case {
        CopyCloudChoice choice;
        bool copies;
        int fetches;
    };
    // The download round has to come last: it fills online.jpg and clears its mark, so a round
    // after it would find no online-only photo and no question would be asked.
    for (const Case& c : {Case{CopyCloudChoice::cancel, false, 0}, Case{CopyCloudChoice::skipAndCopyRest, true, 0},
                          Case{CopyCloudChoice::download, true, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.choice));
        // The registry is shared by the rounds and counts into this one variable, so it starts
        // again from zero here.
        fetched = 0;
        std::vector<CopyCloudQuestion> asked;
        CopyCloudGate gate(registry, [&asked, &c](const CopyCloudQuestion& question) {
            asked.push_back(question);
            return c.choice;
        });
        CopyService copies({});
        std::optional<CopyResult> finished;
        // Connected before the start, so that the end of a quick run is not missed. The optional
        // stays empty until a run has finished.
        QObject::connect(&copies, &CopyService::runFinished, [&finished](const CopyResult& result) { finished = result; });
        // A folder for each answer, so that files left by one round cannot satisfy the checks of
        // another.
        const fs::path destination = folder.path() / ("copies-" + std::to_string(static_cast<int>(c.choice)));
        int noted = 0;
        // Returns once the copy has been started or called off, not when the files are there. The
        // last argument is the callback for the skip note, counted here.
        QCoro::waitFor(startGalleryCopy(&copies, {.cloud = &gate}, {.records = records, .destination = destination},
                                        [&noted] { ++noted; }));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].message, "Some photos are only in the cloud");
        EXPECT_EQ(fetched, c.fetches);
        EXPECT_EQ(noted, c.copies ? 1 : 0) << "only a copy that goes ahead leaves its skip note";
        if (!c.copies) {
            EXPECT_FALSE(copies.isRunning());
            EXPECT_FALSE(fs::exists(destination));
            continue;
        }
        // The result can arrive while the service is still finishing. Both are awaited because the
        // service is a local of this round and is destroyed at its end.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.has_value() && !copies.state().isFinishing; }, 20000));
        EXPECT_TRUE(fs::exists(destination / "local.jpg"));
    }
}

// The download questions come first; a copy then reads "copyOrganizeByDate" as it plans, leaves
// its skip note and only then makes Copy and Import's lease test, so a refused Copy and Import
// keeps its note and copies nothing. A ZIP asks, reads the setting and leaves its note in the same
// order; one the questions call off reads nothing and leaves no note.
TEST(GalleryCopyStart, TheQuestionsComeBeforeTheSettingTheSkipNoteAndTheLeaseTest)
{
    testing::ensureApplication();
    testing::TempDir folder;
    const fs::path local = folder.path() / "local.jpg";
    std::ofstream(local) << "local bytes";
    const fs::path online = folder.path() / "online.jpg";
    const int fd = ::open(online.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 4'000'000), 0);
    ::close(fd);
    ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(online));
    const std::vector<coreapi::ImageRecord> records{photoAt(local, 11), photoAt(online, 4'000'000)};
    // This test answers with skip or cancel, neither of which needs a fetch, so the trigger does
    // nothing.
    CloudMaterializeTriggerRegistry registry{[](const fs::path&) -> std::optional<std::string> { return std::nullopt; }};
    std::vector<std::string> steps;
    // The gate's lambda holds this by reference, so changing it later changes the answer of the
    // same gate.
    CopyCloudChoice answer = CopyCloudChoice::skipAndCopyRest;
    CopyCloudGate gate(registry, [&](const CopyCloudQuestion&) {
        steps.push_back("asked");
        return answer;
    });
    // Passed as a function and not as a value, which lets the test see the moment at which the
    // setting is read.
    const auto setting = [&steps] {
        steps.push_back("setting");
        return true;
    };
    const auto note = [&steps] { steps.push_back("note"); };

    for (const bool granted : {false, true}) {
        SCOPED_TRACE(granted);
        steps.clear();
        CopyService copies({});
        std::optional<CopyResult> finished;
        QObject::connect(&copies, &CopyService::runFinished, [&finished](const CopyResult& result) { finished = result; });
        const fs::path destination = folder.path() / (granted ? "granted" : "refused");
        GalleryCopyRequest request{.records = records, .destination = destination, .organizeByDate = setting};
        // The answer to the lease test is captured by value, since this lambda is moved away with
        // the request.
        request.mayStart = [&steps, granted] {
            steps.push_back("lease");
            return granted;
        };
        QCoro::waitFor(startGalleryCopy(&copies, {.cloud = &gate}, std::move(request), note));
        // The list is the same for both answers, as the refusal comes in the last step, after the
        // note has been left.
        EXPECT_EQ(steps, (std::vector<std::string>{"asked", "setting", "note", "lease"}));
        if (!granted) {
            EXPECT_FALSE(copies.isRunning());
            EXPECT_FALSE(fs::exists(destination)) << "a refused start copies nothing";
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.has_value() && !copies.state().isFinishing; }, 20000));
        // photoAt sets no date, so a copy organised by date files the photo under "Undated". Had
        // the setting been ignored, local.jpg would not lie in that folder.
        EXPECT_TRUE(fs::exists(destination / "Undated" / "local.jpg")) << "the plan used the setting it read";
    }

    ZipExportService zips(nullptr);
    std::optional<ZipResult> zipped;
    QObject::connect(&zips, &ZipExportService::runFinished, [&zipped](const ZipResult& result) { zipped = result; });
    // Drops the steps of the copy rounds, so that the comparison below sees just those of the ZIP.
    steps.clear();
    const fs::path archive = folder.path() / "Export.zip";
    QCoro::waitFor(startGalleryZip(&zips, {.cloud = &gate}, records, archive, setting, nullptr, note));
    EXPECT_EQ(steps, (std::vector<std::string>{"asked", "setting", "note"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return zipped.has_value(); }, 20000));
    EXPECT_TRUE(fs::exists(archive));

    answer = CopyCloudChoice::cancel;
    steps.clear();
    QCoro::waitFor(startGalleryZip(&zips, {.cloud = &gate}, records, folder.path() / "Refused.zip", setting, nullptr, note));
    EXPECT_EQ(steps, std::vector<std::string>{"asked"});
    // Checked without a wait, since a cancelled question starts no export that could still write
    // the file.
    EXPECT_FALSE(fs::exists(folder.path() / "Refused.zip"));
}

// The strings are taken by value because a coroutine keeps its own copies of such parameters,
// while references could dangle once it suspends. The list is a plain pointer and has to outlive
// the task. Id and path are joined by a space, so one comparison checks both.
QCoro::Task<void> noteFetch(std::vector<std::string>* fetched, std::string externalID, std::string path)
{
    fetched->push_back(externalID + " " + path);
    co_return;
}

// A photo of an Apple Photos library whose original is not on disk is asked about before the
// copy reads it: Cancel starts nothing; Skip and Download Originals let the copy go on (the
// originals cannot be fetched here, so the copy meets the missing file). A missing file that is
// no library photo, and a folder in place of a file, ask nothing or count as missing.
TEST(GalleryCopyStart, ApplePhotosOriginalsOnlyInICloudAreAskedAboutFirst)
{
    testing::ensureApplication();
    testing::TempDir folder;
    const fs::path local = folder.path() / "local.jpg";
    std::ofstream(local) << "local bytes";
    // The path exists, so a bare existence test would take the original for present; it has to
    // count as missing because it is no regular file.
    fs::create_directories(folder.path() / "Library.photoslibrary/originals/A/asset.heic");  // a folder, not a file
    coreapi::ImageRecord inLibrary = photoAt(folder.path() / "Library.photoslibrary/originals/A/asset.heic", 9);
    inLibrary.id = 7;
    coreapi::ImageRecord elsewhere = photoAt(folder.path() / "gone.jpg", 9);
    elsewhere.id = 8;
    // Tells library photos from others: id 7 has an asset, while id 8 gets an empty optional and
    // so stays out of the question.
    const auto lookup = [](int64_t id) -> QCoro::Task<std::optional<std::string>> {
        co_return id == 7 ? std::optional<std::string>("ASSET-7") : std::nullopt;
    };

    struct Case {
        ApplePhotosGateChoice choice;
        bool copies;
        size_t fetches;
    };
    // The order is free here, as noteFetch changes nothing on disk and the original is still
    // missing in the next round.
    for (const Case& c : {Case{ApplePhotosGateChoice::cancel, false, 0}, Case{ApplePhotosGateChoice::skip, true, 0},
                          Case{ApplePhotosGateChoice::download, true, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.choice));
        std::vector<ApplePhotosGateQuestion> asked;
        std::vector<std::string> fetched;
        ApplePhotosMaterializeGate gate(
            [&asked, &c](const ApplePhotosGateQuestion& question) {
                asked.push_back(question);
                return c.choice;
            },
            lookup, [&fetched](std::string id, std::string path) { return noteFetch(&fetched, id, path); });
        CopyService copies({});
        std::optional<CopyResult> finished;
        QObject::connect(&copies, &CopyService::runFinished, [&finished](const CopyResult& result) { finished = result; });
        const fs::path destination = folder.path() / ("apple-" + std::to_string(static_cast<int>(c.choice)));
        QCoro::waitFor(startGalleryCopy(&copies, {.applePhotos = &gate},
                                        {.records = {photoAt(local, 11), inLibrary, elsewhere}, .destination = destination}));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, QStringLiteral("Some photos are only in iCloud"));
        // Three photos are selected but one counts: local.jpg is on disk, and gone.jpg is missing
        // without being a library photo.
        EXPECT_EQ(asked[0].text, QStringLiteral("1 of the 3 selected photos are stored only in iCloud, not on this "
                                                "computer. Download the originals to continue, or skip them."));
        EXPECT_EQ(asked[0].buttons, (QStringList{"Skip", "Download Originals", "Cancel"}));
        EXPECT_EQ(fetched.size(), c.fetches);
        if (c.fetches > 0) {
            EXPECT_EQ(fetched[0], "ASSET-7 " + inLibrary.filePath);
            // The counts can still be read after the download has ended, at 1 of 1, while the
            // running flag has dropped.
            EXPECT_EQ(gate.processedCount(), 1);
            EXPECT_EQ(gate.totalCount(), 1);
            EXPECT_FALSE(gate.isMaterializing());
        }
        if (!c.copies) {
            EXPECT_FALSE(copies.isRunning());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.has_value() && !copies.state().isFinishing; }, 20000));
        EXPECT_TRUE(fs::exists(destination / "local.jpg"));
    }

    // A question would be a failure here. ADD_FAILURE is used since the lambda has to go on and
    // return a choice, which the fatal assertions do not allow.
    ApplePhotosMaterializeGate quiet([](const ApplePhotosGateQuestion&) {
        ADD_FAILURE() << "nothing to ask about";
        return ApplePhotosGateChoice::cancel;
    }, lookup);
    // True means that the caller may go on. Neither a photo on disk nor a missing one outside the
    // library raises a question, and an empty list passes as well.
    EXPECT_TRUE(QCoro::waitFor(quiet.ensureOriginals({photoAt(local, 11), elsewhere}, true)));
    EXPECT_TRUE(QCoro::waitFor(quiet.ensureOriginals({}, true)));
    // The wording for a single photo is built directly, without a gate: a singular title and two
    // buttons, with no Skip among them.
    const ApplePhotosGateQuestion one = applePhotosGateQuestion(false, 1, 1);
    EXPECT_EQ(one.title, QStringLiteral("This photo is only in iCloud"));
    EXPECT_EQ(one.buttons, (QStringList{"Cancel", "Download Original"}));
}

}  // namespace
}  // namespace ovelmere
