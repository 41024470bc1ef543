/*
 * Runs whole editor saves through a scripted panel and checks what they leave behind: photos and
 * sidecars on disk, alerts, progress and the recovery journal. A test opens a photo through
 * SaveFixture, sets the panel's answer and runs the save. A refused or cancelled save is expected
 * to add nothing to the destination folder, while its journal record stays if the commit had
 * already stored it. To interrupt a save at a chosen moment, tests hook the panel, the list of
 * open editors, the preferences observer or the DNG write hook.
 */
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiffio.h>

#include "app/editor/model/tests/EditorSaveFlowFixture.h"
#include "app/editor/save/EditorSaveLaunchRecovery.h"
#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/export/DNGWriter.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/testing/LinearDngFixture.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using ovelmere::testing::saveflow::contents;
using ovelmere::testing::saveflow::listing;
using ovelmere::testing::saveflow::SaveFixture;

namespace {

// No answer is set, so the panel coroutine returns an empty choice, which counts as Cancel. The
// second save checks that the first gave up its saving state: panelShown reaches 2 only if the
// panel is asked again.
TEST(EditorSaveFlow, CancellingThePanelWritesNothingAndAllowsANewSave)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    const auto alerts = f.save(*model);
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(model->isSaving());
    EXPECT_FALSE(model->editorProgress().presentation());
    EXPECT_TRUE(listing(f.dir.path() / "out").empty());
    f.save(*model);
    EXPECT_EQ(f.panelShown, 2);
}

// A new fixture for each format gives it an empty folder and journal, so the exact listing at the
// end can name just that format's photo and sidecar.
TEST(EditorSaveFlow, EachFormatWritesItsFileAndSidecarAndLeavesTheJournalEmpty)
{
    struct Case {
        EditorSaveFormat format;
        const char* name;
        int bitsPerSample;
    };
    for (const Case c : {Case{EditorSaveFormat::jpegMax, "a-edit.jpg", 8}, Case{EditorSaveFormat::tiff16, "a-edit.tif", 16},
                         Case{EditorSaveFormat::linearDNG, "a-edit.dng", 16}}) {
        SCOPED_TRACE(c.name);
        SaveFixture f;
        fs::create_directories(f.dir.path() / "out");
        const coreapi::ImageRecord record = f.photo("a.jpg", 120, 80);
        // Read before the editor opens the photo, so the comparison at the end covers opening it
        // as well as saving it.
        const std::string sourceBytes = contents(record.filePath);
        auto model = f.openForSaving(record);
        editing::NegativeConversionRecipe edited = model->recipe();
        edited.exposure = 0.5;
        model->setRecipe(edited, QStringLiteral("Exposure"));
        f.answer = EditorSaveChoice{.url = f.out(c.name).string(), .format = c.format};
        // Attached after the recipe is set, so the count below speaks for the save and not for the
        // edit.
        QSignalSpy status(model.get(), &FloatingImageEditorModel::savingStatusChanged);
        const auto alerts = f.save(*model);
        EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());
        // The status line follows the save's steps, and the finishing step leaves the last one.
        EXPECT_GT(status.count(), 0);
        EXPECT_EQ(model->savingStatus(), QStringLiteral("Edited photo written…"));

        const fs::path saved = f.out(c.name);
        ASSERT_TRUE(fs::exists(saved));
        // DNG is built on TIFF, so libtiff opens both 16-bit formats. For the JPEG the pointer
        // stays null and readImageInfo does the checking.
        TIFF* tiff = c.format == EditorSaveFormat::jpegMax ? nullptr : TIFFOpen(saved.c_str(), "r");
        if (c.format == EditorSaveFormat::jpegMax) {
            const auto info = platform::readImageInfo(saved);
            ASSERT_TRUE(info.info);
            EXPECT_EQ(info.info->width, 120);
            EXPECT_EQ(info.info->height, 80);
        } else {
            ASSERT_NE(tiff, nullptr);
            uint32_t width = 0;
            uint16_t bits = 0;
            // TIFFGetField is variadic, so the compiler cannot check these pointers: the width
            // needs a 32-bit variable and the bits per sample a 16-bit one, or the call writes
            // past or short of them.
            TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
            EXPECT_EQ(width, 120u);
            EXPECT_EQ(bits, c.bitsPerSample);
            if (c.format == EditorSaveFormat::tiff16) {
                uint32_t profileBytes = 0;
                void* profile = nullptr;
                // The profile comes back as a byte count and a pointer to memory the TIFF handle
                // owns, so it must not be freed here or used after TIFFClose.
                EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileBytes, &profile), 1);
                EXPECT_GT(profileBytes, 0u);
            }
            TIFFClose(tiff);
        }
        const nlohmann::json sidecar = nlohmann::json::parse(contents(saved.string() + ".ovelmere.json"));
        // Pins the number of top-level keys: adding one to the sidecar or dropping one fails here
        // and in the full-size test below.
        EXPECT_EQ(sidecar.size(), 8u);
        EXPECT_EQ(sidecar["exportFileName"], c.name);
        EXPECT_DOUBLE_EQ(sidecar["recipe"]["exposure"].get<double>(), 0.5);
        EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
        EXPECT_EQ(contents(record.filePath), sourceBytes);  // the source is never touched
        // An exact listing rather than two existence checks, so a temporary file left beside the
        // photo fails the test too.
        EXPECT_EQ(listing(f.dir.path() / "out"), (std::set<std::string>{c.name, std::string(c.name) + ".ovelmere.json"}));
        EXPECT_FALSE(model->isSaving());
        EXPECT_FALSE(model->isSaveWriteCommitted());
    }
}

// Each format keeps the source's print resolution; stripped of all metadata it states the
// writer's 72 pixels per inch instead.
TEST(EditorSaveFlow, TheSavedJpegTiffAndDngKeepThePrintResolutionOfTheSourceUnlessStripped)
{
    // Two strip settings by three formats make six saves, each in its own fixture.
    for (const bool strip : {false, true}) {
        for (const auto& [format, name] : {std::pair{EditorSaveFormat::jpegMax, "a-edit.jpg"}, std::pair{EditorSaveFormat::tiff16, "a-edit.tif"},
                                           std::pair{EditorSaveFormat::linearDNG, "a-edit.dng"}}) {
            SCOPED_TRACE(std::string(name) + (strip ? " stripped" : ""));
            SaveFixture f;
            fs::create_directories(f.dir.path() / "out");
            fs::create_directories(f.dir.path() / "photos");
            // The source is written by hand because its resolution has to be known. 350 is far
            // from the writer's 72, so a kept resolution cannot be mistaken for the default.
            platform::RasterImage source = platform::RasterImage::make(120, 80, platform::PixelType::uint8);
            std::fill(source.bytes.begin(), source.bytes.end(), uint8_t{0x90});
            platform::ImageWriteOptions options;
            options.pixelsPerInch = 350;
            ASSERT_TRUE(platform::writeImage(source, f.dir.path() / "photos" / "a.jpg", options).ok());
            // The 350 expected below depends on this call keeping the file just written under that
            // name.
            auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
            f.answer = EditorSaveChoice{.url = f.out(name).string(), .format = format, .stripAllMetadata = strip};
            const auto alerts = f.save(*model);
            EXPECT_TRUE(alerts.empty());
            const fs::path saved = f.out(name);
            ASSERT_TRUE(fs::exists(saved));
            // Stripped, the save writes no recipe sidecar either.
            EXPECT_EQ(fs::exists(saved.string() + ".ovelmere.json"), !strip);
            const double expected = strip ? 72 : 350;
            // A file that states no resolution reads as 0 here, which fails against both 72 and
            // 350 instead of reading an empty optional.
            EXPECT_NEAR(platform::readPixelsPerInch(saved).value_or(0), expected, 0.01);
            if (format != EditorSaveFormat::jpegMax) {
                TIFF* tiff = TIFFOpen(saved.c_str(), "r");
                ASSERT_NE(tiff, nullptr);
                // Stays 0 if the tag is absent, so a missing resolution fails the comparison
                // below.
                float x = 0;
                uint16_t unit = 0;
                TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x);
                // TIFF defines inch as the default unit, so the defaulted call accepts a file that
                // leaves the tag out as well as one that states it.
                TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
                TIFFClose(tiff);
                EXPECT_EQ(unit, RESUNIT_INCH);
                EXPECT_NEAR(x, expected, 0.01);
            }
        }
    }
}

// Converting a negative swaps its ends: the bright base (230, 150, 100) must fall below 0.05 in
// each channel and the dense patch (50, 35, 25) must rise above 0.95. Since the three channels
// start at unequal levels, this also requires the orange cast to be gone, not just the brightness
// inverted.
TEST(EditorSaveFlow, ASavedNegativeIsConvertedWithTheAnalysisItsPreviewUsed)
{
    for (const EditorSaveFormat format : {EditorSaveFormat::jpegMax, EditorSaveFormat::tiff16}) {
        const std::string name = format == EditorSaveFormat::jpegMax ? "scan-edit.jpg" : "scan-edit.tif";
        SCOPED_TRACE(name);
        SaveFixture f;
        fs::create_directories(f.dir.path() / "out");
        // Clear orange film base on the left half, dense scene white on the right.
        QImage scan(120, 80, QImage::Format_RGB32);
        for (int y = 0; y < scan.height(); ++y)
            for (int x = 0; x < scan.width(); ++x)
                scan.setPixel(x, y, x < 60 ? qRgb(230, 150, 100) : qRgb(50, 35, 25));
        // PNG is lossless, so the editor reads exactly these two colours, with no compression
        // noise where they meet.
        ASSERT_TRUE(scan.save(QString::fromStdString((f.dir.path() / "photos" / "scan.png").string()), "PNG"));
        const coreapi::ImageRecord record = f.photo("scan.png");
        // The test sets no recipe, so the conversion rests on this callback alone. It has to be in
        // place before the photo is opened.
        f.services.isFilmNegative = [](int64_t) { return true; };
        auto model = f.openForSaving(record);
        f.answer = EditorSaveChoice{.url = f.out(name).string(), .format = format};
        const auto alerts = f.save(*model);
        EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());

        // The base as black and the scene white as white, channel by channel (0...1).
        std::array<double, 3> base{}, white{};
        if (format == EditorSaveFormat::jpegMax) {
            const QImage saved(QString::fromStdString(f.out(name).string()));
            ASSERT_FALSE(saved.isNull());
            // The halves meet at x = 60. Columns 20 and 100 lie well inside them, away from any
            // JPEG blending at the border.
            const QRgb b = saved.pixel(20, 40), w = saved.pixel(100, 40);
            base = {qRed(b) / 255.0, qGreen(b) / 255.0, qBlue(b) / 255.0};
            white = {qRed(w) / 255.0, qGreen(w) / 255.0, qBlue(w) / 255.0};
        } else {
            TIFF* tiff = TIFFOpen(f.out(name).c_str(), "r");
            ASSERT_NE(tiff, nullptr);
            // One packed value per pixel, 8 bits a channel, which is fine enough for the limits
            // below. Asking for a top-left origin matters because libtiff otherwise puts the
            // bottom row first: with it, index 40 * 120 + 20 = 4820 is the pixel (20, 40) that the
            // JPEG branch reads.
            std::vector<uint32_t> pixels(120 * 80);
            const int read = TIFFReadRGBAImageOriented(tiff, 120, 80, pixels.data(), ORIENTATION_TOPLEFT, 0);
            // Closed before the assertion, which returns from the test when it fails and would
            // leave the handle open.
            TIFFClose(tiff);
            ASSERT_EQ(read, 1);
            const uint32_t b = pixels[40 * 120 + 20], w = pixels[40 * 120 + 100];
            base = {TIFFGetR(b) / 255.0, TIFFGetG(b) / 255.0, TIFFGetB(b) / 255.0};
            white = {TIFFGetR(w) / 255.0, TIFFGetG(w) / 255.0, TIFFGetB(w) / 255.0};
        }
        // Checked channel by channel, because an average could hide a colour cast left in the base
        // or the white.
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_LT(base[c], 0.05) << c;
            EXPECT_GT(white[c], 0.95) << c;
        }
    }
}

// A camera-sized JPEG and a RAW (a linear DNG, decoded by LibRaw) save at their full size.
TEST(EditorSaveFlow, ATwentyFourMegapixelPhotoAndARawPhotoSaveAtFullSize)
{
    struct Case {
        const char* source;
        int width;
        int height;
        EditorSaveFormat format;
        const char* saved;
    };
    // 6000 × 4000 is the 24-megapixel case. The RAW can stay small, since what it adds is the
    // other decoding path, not size.
    for (const Case c : {Case{"big.jpg", 6000, 4000, EditorSaveFormat::jpegMax, "big-edit.jpg"},
                         Case{"raw.dng", 300, 200, EditorSaveFormat::tiff16, "raw-edit.tif"}}) {
        SCOPED_TRACE(c.source);
        SaveFixture f;
        fs::create_directories(f.dir.path() / "out");
        // The file is put into the photos folder first, so that f.photo can then make a record for
        // it by name alone.
        const fs::path sourcePath = f.dir.path() / "photos" / c.source;
        if (sourcePath.extension() == ".dng")
            ASSERT_TRUE(ovelmere::testing::writeLinearDng(sourcePath, c.width, c.height));
        else
            ovelmere::testing::writeJpegFixture(sourcePath, c.width, c.height, nullptr);
        const coreapi::ImageRecord record = f.photo(c.source);
        const std::string sourceBytes = contents(sourcePath);
        auto model = f.openForSaving(record);
        editing::NegativeConversionRecipe edited = model->recipe();
        edited.exposure = 0.25;
        model->setRecipe(edited, QStringLiteral("Exposure"));
        f.answer = EditorSaveChoice{.url = f.out(c.saved).string(), .format = c.format};
        const auto alerts = f.save(*model);
        EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());

        // The size is compared with the source's own, so a save rendered from a reduced preview
        // would fail here even though it raised no alert.
        const auto info = platform::readImageInfo(f.out(c.saved));
        ASSERT_TRUE(info.info);
        EXPECT_EQ(info.info->width, c.width);
        EXPECT_EQ(info.info->height, c.height);
        EXPECT_EQ(nlohmann::json::parse(contents(f.out(c.saved).string() + ".ovelmere.json")).size(), 8u);
        EXPECT_EQ(contents(sourcePath), sourceBytes);
        EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    }
}

// Two DNG saves started together: the second one's write waits until the first has ended, since
// each holds the whole picture twice in memory.
TEST(EditorSaveFlow, TwoDngSavesStartedTogetherWriteOneAtATime)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    // Replaces the fixture's panel, whose single answer would send both saves to the same file.
    // The name comes from the source instead: a.jpg gives a-edit.dng and b.jpg gives b-edit.dng.
    f.services.presentSavePanel = [&f](QWidget*, std::string source, int) {
        const std::string name = fs::path(source).stem().string() + "-edit.dng";
        // The member is overwritten for the second panel. That does not disturb the first save,
        // because answerPanel takes its copy before it returns.
        f.answer = EditorSaveChoice{.url = f.out(name).string(), .format = EditorSaveFormat::linearDNG};
        return f.answerPanel();
    };
    coreapi::ImageRecord second = f.photo("b.jpg", 120, 80);
    // A different id, so the two records stand for two photographs and not for one opened twice.
    second.id = 2;
    auto a = f.openForSaving(f.photo("a.jpg", 120, 80));
    auto b = f.openForSaving(second);

    // The first write is held until the other save has handed its write over, and a while after
    // that: a write that may run beside it enters meanwhile.
    struct Writes {
        // Guards the fields below. The hook waits on `changed` while the test goes on polling, so
        // the two have to be able to run on different threads.
        std::mutex lock;
        std::condition_variable changed;
        int entered = 0;
        int writing = 0;
        // The highest value `writing` has reached: 1 if the writes follow one another, 2 as soon
        // as they overlap.
        int mostAtOnce = 0;
        bool bothHandedOver = false;
    } writes;
    // Taken in turn, the first write raises `writing` to 1, waits for the handover, stays two more
    // seconds with nobody joining and leaves; the second then also sees 1, so mostAtOnce is 1. If
    // the second could run beside it, `writing` would reach 2, the notification would wake the
    // first at once and mostAtOnce would be 2.
    DNGWriter::setWriteHookForTesting([&writes](const fs::path&) {
        std::unique_lock hold(writes.lock);
        // The increment yields the old value, so just the first write to enter sees 0. The second
        // must not wait, as no third write would come to wake it.
        const bool first = writes.entered++ == 0;
        writes.mostAtOnce = std::max(writes.mostAtOnce, ++writes.writing);
        writes.changed.notify_all();
        const auto besideIt = [&writes] { return writes.writing > 1; };
        // Waiting gives up the lock, which lets the other write enter and the poll set its flag.
        // If neither happens within 60 seconds the wait returns false and the write goes on, so
        // the test fails on its checks instead of hanging.
        if (first && writes.changed.wait_for(hold, std::chrono::seconds(60), [&] { return writes.bothHandedOver || besideIt(); }))
            writes.changed.wait_for(hold, std::chrono::seconds(2), besideIt);
        --writes.writing;
    });
    // The fixture's save() runs one save to its end before returning, so for two at once the
    // answerer and the spies are set up by hand.
    ovelmere::testing::AlertAnswerer answerer({});
    QSignalSpy finishedA(a.get(), &FloatingImageEditorModel::saveFinished);
    QSignalSpy finishedB(b.get(), &FloatingImageEditorModel::saveFinished);
    a->saveEditedPhoto();
    b->saveEditedPhoto();
    // Latched over the polls: the flag falls back to false once a save has ended, and the two need
    // not be seen true in the same poll.
    bool committedA = false, committedB = false;
    const bool finished = QTest::qWaitFor(
        [&] {
            committedA = committedA || a->isSaveWriteCommitted();
            committedB = committedB || b->isSaveWriteCommitted();
            // True while the first write is still held in the hook, which shows that the second
            // save has handed its write over and is waiting. Repeating the notification in later
            // polls changes nothing.
            if (committedA && committedB) {
                const std::lock_guard lock(writes.lock);
                writes.bothHandedOver = true;
                writes.changed.notify_all();
            }
            return finishedA.count() > 0 && finishedB.count() > 0;
        },
        120000);
    // Cleared before an assertion can return, since the hook refers to the local `writes` and a
    // DNG save in a later test would call it.
    DNGWriter::setWriteHookForTesting({});
    ASSERT_TRUE(finished);
    const auto& alerts = answerer.seen();
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());
    // Needed beside the next check: a single write would also leave mostAtOnce at 1, so both must
    // be shown to have passed the hook.
    EXPECT_EQ(writes.entered, 2);
    EXPECT_EQ(writes.mostAtOnce, 1);
    EXPECT_TRUE(fs::exists(f.out("a-edit.dng")));
    EXPECT_TRUE(fs::exists(f.out("b-edit.dng")));
}

// Sets up one destination for each reason to refuse, tries them in turn with the same editor, and
// then checks that the folder and the files at risk are as they were.
TEST(EditorSaveFlow, RefusalsWriteNothing)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    const coreapi::ImageRecord record = f.photo("a.jpg", 120, 80);
    const std::string sourceBytes = contents(record.filePath);
    // Another editor window has out/open.jpg open, spelled through a linked folder.
    { std::ofstream(f.out("open.jpg")) << "another editor's photo"; }
    fs::create_directory_symlink(f.dir.path() / "out", f.dir.path() / "linked");
    // This editor's own photo is in the list as well, yet saving onto it must give the message
    // about its own source and not the one about another editor. The other entry goes through the
    // linked folder while the case below names out/open.jpg, so comparing the spellings would not
    // find the match.
    f.services.openEditorPaths = [&record, &f] {
        return std::vector<std::string>{record.filePath, (f.dir.path() / "linked" / "open.jpg").string()};
    };
    auto model = f.openForSaving(record);
    { std::ofstream(f.out("target.jpg")) << "theirs"; }
    // The link has a real target, so a save that followed it would replace "theirs", which is read
    // back at the end.
    fs::create_symlink(f.out("target.jpg"), f.out("link.jpg"));
    { std::ofstream touch(f.out("cloud.jpg")); }
    fs::resize_file(f.out("cloud.jpg"), 4096);  // sizes without blocks: a cloud placeholder
    // A local photo whose recipe sidecar has since gone online only.
    { std::ofstream(f.out("kept.jpg")) << "kept"; }
    { std::ofstream touch(f.out("kept.jpg.ovelmere.json")); }
    // Here the photo is an ordinary file and just its sidecar is a placeholder. The expected
    // message names the sidecar, so the check has to cover the companion file too.
    fs::resize_file(f.out("kept.jpg.ovelmere.json"), 4096);

    struct Case {
        std::string url;
        std::string textStart;
    };
    const Case cases[] = {
        {record.filePath, "Choose a different destination. Replacing this editor\u2019s own source"},
        {f.out("link.jpg").string(), "link.jpg is a symbolic link."},
        {(f.dir.path() / "photos" / "Pictures.photoslibrary" / "x.jpg").string(), "x.jpg is managed by Apple Photos."},
        {f.out("cloud.jpg").string(), "cloud.jpg is online only."},
        {f.out("kept.jpg").string(), "kept.jpg.ovelmere.json is online only."},
        {f.out("open.jpg").string(), "open.jpg is the source of another open editor. Close that editor or choose a different "
                                     "destination so its non-destructive baseline cannot change underneath it."},
    };
    // The folder exists, so the refusal cannot come from a missing parent; x.jpg itself does not,
    // so it must come from the path.
    fs::create_directories(f.dir.path() / "photos" / "Pictures.photoslibrary");
    // Taken once everything is laid out, so a difference later can only come from the saves.
    const auto before = listing(f.dir.path() / "out");
    // One model serves all six cases, so each refusal also has to leave the editor able to start
    // another save.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        f.answer = EditorSaveChoice{.url = c.url, .format = EditorSaveFormat::jpegMax};
        const auto alerts = f.save(*model);
        // Has to be an assertion, because the lines after it read alerts[0].
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn't finish saving the edited photo"));
        EXPECT_TRUE(alerts[0].informativeText.startsWith(QString::fromStdString(c.textStart)))
            << alerts[0].informativeText.toStdString();
    }
    EXPECT_EQ(listing(f.dir.path() / "out"), before);
    EXPECT_EQ(contents(f.out("target.jpg")), "theirs");
    EXPECT_EQ(contents(f.out("open.jpg")), "another editor's photo");
    EXPECT_EQ(fs::file_size(f.out("cloud.jpg")), 4096u);
    EXPECT_EQ(contents(f.out("kept.jpg")), "kept");
    EXPECT_EQ(fs::file_size(f.out("kept.jpg.ovelmere.json")), 4096u);
    EXPECT_EQ(contents(record.filePath), sourceBytes);
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "photos" / "Pictures.photoslibrary"));
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
}

// The editor closes while the save panel is up: the save stops there, before the reservation,
// the preparation or any progress.
TEST(EditorSaveFlow, AnEditorClosedWhileThePanelIsUpStopsTheSaveThere)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    // The panel callback is installed before the model exists, so it captures this pointer by
    // reference and finds it filled in by the time the panel is shown.
    FloatingImageEditorModel* editor = nullptr;
    int progressChanges = 0;
    f.services.presentSavePanel = [&f, &editor, &progressChanges](QWidget*, std::string, int) {
        editor->stopBackgroundWork();  // the window closes meanwhile
        // Stopping may itself change the presentation. Restarting the count here makes the zero
        // expected below speak only for what follows the panel.
        progressChanges = 0;
        // A valid choice is still returned, so what ends the save is the closed editor and not a
        // cancelled panel.
        return f.answerPanel();
    };
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    editor = model.get();
    QObject::connect(&model->editorProgress(), &EditorProgressCoordinator::presentationChanged, model.get(),
                     [&progressChanges] { ++progressChanges; });
    // Without a delay even a very short operation would be shown and counted, so zero changes
    // cannot just mean that it ended too soon.
    model->editorProgress().setPresentationDelay(std::chrono::milliseconds(0));
    f.answer = EditorSaveChoice{.url = f.out("saved.jpg").string(), .format = EditorSaveFormat::jpegMax};
    const auto alerts = f.save(*model);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(f.panelShown, 1);
    EXPECT_EQ(progressChanges, 0) << "no progress operation began";
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "out"));
    EXPECT_FALSE(model->isSaving());
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
}

// A photo deleted while its editor is open: its details cannot be read a second time, the
// details say it is missing, and nothing is written.
TEST(EditorSaveFlow, ASaveOfAPhotoDeletedWhileOpenCannotReadItsDetailsAndWritesNothing)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    const coreapi::ImageRecord record = f.photo("a.jpg", 120, 80);
    auto model = f.openForSaving(record);
    // Removed once the photo is displayed, so opening has succeeded and the failure belongs to the
    // save.
    fs::remove(record.filePath);
    f.answer = EditorSaveChoice{.url = f.out("saved.jpg").string(), .format = EditorSaveFormat::jpegMax};
    const auto alerts = f.save(*model);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn't finish saving the edited photo"));
    // The whole text is compared, including the system's wording for errno 2 (ENOENT), so the
    // expectation also depends on how the platform phrases that error.
    EXPECT_EQ(alerts[0].informativeText,
              QStringLiteral("Ovelmere couldn\u2019t read the file details of a.jpg a second time while saving, so it "
                             "didn\u2019t save the edited photo. The destination was left untouched; choose Save again, "
                             "and if this repeats or the photo was moved, reopen it before saving.\nDetails: lstat "
                             "failed: No such file or directory (errno 2)"));
    EXPECT_TRUE(listing(f.dir.path() / "out").empty());
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    EXPECT_FALSE(model->isSaving());
}

// A backup or restore, or another catalogue writer the writers' check reports busy, refuses the
// save before anything is written; once it has ended the same save goes through, also when no
// writers' check was installed at all.
TEST(EditorSaveFlow, ASaveWhileABackupOrRestoreRunsIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        bool backupOrRestore;
        // Three states: true refuses the save, while false and nullopt must both let it through.
        // An unknown answer is not taken as busy.
        std::optional<bool> writersBusy;
    };
    // Each case has a single cause, so neither check can hide a failure of the other.
    const Case cases[] = {{"a backup or restore", true, std::nullopt}, {"another busy writer", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFixture f;
        fs::create_directories(f.dir.path() / "out");
        auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
        bool running = c.backupOrRestore;
        std::optional<bool> writersBusy = c.writersBusy;
        // Both callbacks capture by reference, so changing the locals further down ends the
        // operation without installing anything again.
        f.claims.setBackupOrRestoreRunning([&running] { return running; });
        f.claims.setWritersBusyCheck([&writersBusy] { return writersBusy; });
        f.answer = EditorSaveChoice{.url = f.out("saved.jpg").string(), .format = EditorSaveFormat::jpegMax};
        const auto alerts = f.save(*model);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn't finish saving the edited photo"));
        EXPECT_TRUE(alerts[0].informativeText.startsWith(QStringLiteral("The catalog is being updated by another operation.")))
            << alerts[0].informativeText.toStdString();
        EXPECT_TRUE(listing(f.dir.path() / "out").empty());
        EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
        EXPECT_FALSE(f.claims.hasCatalogueMutationInProgress()) << "the reservation and its admission were given back";

        // Same model, same answer, with just the cause lifted. Success now shows that the refusal
        // held on to nothing that would block a retry.
        running = false;
        writersBusy = std::nullopt;
        EXPECT_TRUE(f.save(*model).empty());
        EXPECT_TRUE(fs::exists(f.out("saved.jpg")));
    }
}

// The edit changes after the save took its snapshot, while the destination is checked: the save
// is refused before any progress or write, and the next save takes the edit as it now stands.
TEST(EditorSaveFlow, AnEditChangedWhileTheSaveIsPreparedIsRefusedAndWritesNothing)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    FloatingImageEditorModel* editor = nullptr;
    bool moveSlider = true;
    // Asked for between the snapshot and its first check: the user moves a slider meanwhile.
    f.services.openEditorPaths = [&editor, &moveSlider] {
        // Three guards: the pointer is null until the model is open, isSaving skips calls made
        // outside a save, and exchange yields true once, so the slider moves in the first save and
        // the retry at the end is left alone.
        if (editor && editor->isSaving() && std::exchange(moveSlider, false)) {
            editing::NegativeConversionRecipe moved = editor->recipe();
            moved.exposure += 0.5;
            editor->setRecipe(moved, QStringLiteral("Exposure"));
        }
        // Reports no open editors, so the callback's own result gives no reason to refuse and the
        // changed edit is the sole cause.
        return std::vector<std::string>{};
    };
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    editor = model.get();
    int progressChanges = 0;
    QObject::connect(&model->editorProgress(), &EditorProgressCoordinator::presentationChanged, model.get(),
                     [&progressChanges] { ++progressChanges; });
    model->editorProgress().setPresentationDelay(std::chrono::milliseconds(0));
    f.answer = EditorSaveChoice{.url = f.out("saved.jpg").string(), .format = EditorSaveFormat::jpegMax};

    const auto alerts = f.save(*model);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn't finish saving the edited photo"));
    EXPECT_EQ(alerts[0].informativeText,
              QStringLiteral("The edit changed while Ovelmere was preparing the saved photograph. Nothing was written. Choose "
                             "Save again to save the current edit as one consistent snapshot."));
    // If the callback had not been reached during the save, this would still be true and the
    // refusal would have some other cause.
    EXPECT_FALSE(moveSlider) << "the edit changed after the snapshot";
    EXPECT_EQ(progressChanges, 0) << "no progress operation began";
    EXPECT_TRUE(listing(f.dir.path() / "out").empty());
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    EXPECT_FALSE(f.claims.hasCatalogueMutationInProgress());

    EXPECT_TRUE(f.save(*model).empty());
    EXPECT_TRUE(fs::exists(f.out("saved.jpg")));
}

// A refusal that arrives after the editor stopped the save, before anything was committed, ends
// the save without an alert.
TEST(EditorSaveFlow, ARefusalAfterTheEditorStoppedTheSaveIsNotShown)
{
    SaveFixture f;
    const coreapi::ImageRecord record = f.photo("a.jpg", 120, 80);
    auto model = f.openForSaving(record);
    f.answer = EditorSaveChoice{.url = record.filePath, .format = EditorSaveFormat::jpegMax};  // refused: the source
    // The fixture's save() returns only after the end, but the stop has to fall between start and
    // end, so the steps are written out.
    ovelmere::testing::AlertAnswerer answerer({});
    QSignalSpy finished(model.get(), &FloatingImageEditorModel::saveFinished);
    model->saveEditedPhoto();
    // Shows that the refusal is still to come when the editor stops. Had the save already ended
    // here, the stop would test nothing.
    ASSERT_TRUE(model->isSaving());
    model->stopBackgroundWork();  // the window closes while the destination is being reserved
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
    // The streamed text is evaluated only when the expectation fails, so seen()[0] is not read
    // from an empty list.
    EXPECT_TRUE(answerer.seen().empty()) << answerer.seen()[0].informativeText.toStdString();
    EXPECT_FALSE(model->editorProgress().presentation());
    EXPECT_FALSE(model->isSaving());
}

// The journal comes before the destination: if the record cannot be stored, an interrupted save
// could not be recovered, so the existing file must not be touched at all.
TEST(EditorSaveFlow, AJournalThatCannotBeStoredRefusesBeforeTheDestinationChanges)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    { std::ofstream(f.out("old.jpg")) << "previous photo"; }
    const std::string garbage = "not json";
    // Bytes that do not parse as JSON, stored under the journal's own key. The save has to refuse
    // on finding them.
    f.preferences.setData(EditorSaveRecoveryJournal::journalKey, std::vector<uint8_t>(garbage.begin(), garbage.end()));
    f.answer = EditorSaveChoice{.url = f.out("old.jpg").string(), .format = EditorSaveFormat::jpegMax};
    const auto alerts = f.save(*model);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].informativeText.toStdString(),
              "Ovelmere could not persist the recovery state needed to finish an interrupted save safely. Nothing was "
              "written.");
    EXPECT_EQ(contents(f.out("old.jpg")), "previous photo");
    // Neither a sidecar nor a temporary file may have been added, besides the old photo keeping
    // its bytes.
    EXPECT_EQ(listing(f.dir.path() / "out"), (std::set<std::string>{"old.jpg"}));
}

TEST(EditorSaveFlow, ReplacesAnUnchangedFileAndLeavesOneChangedMeanwhile)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    { std::ofstream(f.out("old.jpg")) << "previous photo"; }
    // The limit scales 120 × 80 by 60 / 120 = 0.5 to 60 × 40. The old text is no image, so reading
    // that size back also proves it was replaced.
    f.answer = EditorSaveChoice{.url = f.out("old.jpg").string(), .format = EditorSaveFormat::jpegMax, .maxLongEdge = 60};
    EXPECT_TRUE(f.save(*model).empty());
    const auto info = platform::readImageInfo(f.out("old.jpg"));
    ASSERT_TRUE(info.info);
    EXPECT_EQ(info.info->width, 60);
    EXPECT_EQ(info.info->height, 40);

    // Changed by another program after the name was chosen (here: as the commit journals its
    // record): refused, the other writer's bytes stay.
    f.answer = EditorSaveChoice{.url = f.out("old.jpg").string(), .format = EditorSaveFormat::tiff16};
    const QString before = QString::fromStdString(contents(f.out("old.jpg")));
    // Atomic because the observer can run on the journal's worker. The exchange lets just the
    // first journal write append, so the expected content is the old bytes plus a single "more".
    std::atomic<bool> changed = false;
    const auto observer = f.preferences.addObserver([&f, &changed](const std::string& key) {
        if (key == EditorSaveRecoveryJournal::journalKey && !changed.exchange(true))
            std::ofstream(f.out("old.jpg"), std::ios::app) << "more";
    });
    const auto alerts = f.save(*model);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].informativeText.contains(QStringLiteral("changed after the save destination was chosen")))
        << alerts[0].informativeText.toStdString();
    EXPECT_EQ(QString::fromStdString(contents(f.out("old.jpg"))), before + QStringLiteral("more"));
    // The sidecar belongs to the first save; the refused one adds no file of its own.
    EXPECT_EQ(listing(f.dir.path() / "out"), (std::set<std::string>{"old.jpg", "old.jpg.ovelmere.json"}));
    // Committed: the record stays for the launch recovery, without a proof of installed bytes.
    const auto records = f.journal.currentRecords();
    ASSERT_TRUE(records && records->size() == 1u);
    // Without a proof the record makes no claim that this save's pixels arrived, which matters
    // because a file does exist at the destination.
    EXPECT_FALSE(records->front().destinationContentProof);
    f.preferences.removeObserver(observer);
}

// Saving over a file makes its stored edit and person labels stale: the closeout forgets both for
// the saved path, and a store that cannot be changed is named in the alert while the recovery
// record stays for the next launch.
TEST(EditorSaveFlow, TheCloseoutForgetsTheSavedPathsEditAndLabelsAndNamesAStoreItCouldNotChange)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    { std::ofstream(f.out("old.jpg")) << "previous photo"; }
    const std::string old = f.out("old.jpg").string();
    editing::NegativeConversionRecipe stored;
    stored.exposure = 1;
    // The call returns an error if it fails, so false means that the recipe was stored. Without it
    // the check after the save would pass with nothing to forget.
    ASSERT_FALSE(f.recipes.writeNow(stored, old));
    f.labels.setLabelsNow({EditorPersonLabel{.ordinal = 1, .customName = "Ada"}}, old);

    f.answer = EditorSaveChoice{.url = old, .format = EditorSaveFormat::jpegMax};
    const auto alerts = f.save(*model);
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());
    // readNow gives a variant, so two checks are needed: that it holds the recipe alternative,
    // meaning the read worked, and that the optional inside is empty, meaning nothing is stored. A
    // failed read must not pass as a forgotten edit.
    EXPECT_TRUE(std::holds_alternative<std::optional<editing::NegativeConversionRecipe>>(f.recipes.readNow(old)));
    EXPECT_FALSE(std::get<std::optional<editing::NegativeConversionRecipe>>(f.recipes.readNow(old)));
    EXPECT_TRUE(QCoro::waitFor(f.labels.labels(old)).empty());
    // With both stores cleared the closeout is complete, so the record is retired.
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});

    // The recipe store cannot be read (its file is a folder): the save is kept, the closeout says
    // which edit it could not forget, and the record is not retired.
    fs::remove(f.dir.path() / "data" / "EditorRecipes.json");
    // A folder cannot be read as the store's file. The file has to be removed first, because a
    // directory cannot be created over an existing regular file.
    fs::create_directories(f.dir.path() / "data" / "EditorRecipes.json");
    // The answer still names old.jpg, so this save replaces the photo the previous one wrote.
    const auto failed = f.save(*model);
    ASSERT_EQ(failed.size(), 1u);
    // Not the title of a failed save: the pixels are in place and just the follow-up work is
    // unfinished.
    EXPECT_EQ(failed[0].title, QStringLiteral("Photo saved, but closeout needs attention"));
    EXPECT_TRUE(failed[0].informativeText.contains(QStringLiteral("The old editor recipe for old.jpg could not be cleared: ")))
        << failed[0].informativeText.toStdString();
    const auto records = f.journal.currentRecords();
    ASSERT_TRUE(records && records->size() == 1u);
    EXPECT_EQ(records->front().companionCloseoutComplete, false);
}

// The pixel install fails after the commit (the source changed as the record was journalled):
// the destination is never made, and the record stays in the journal until the launch recovery
// proves the save never reached its destination and drops it.
TEST(EditorSaveFlow, AnInstallFailingAfterTheCommitLeavesItsRecordToTheLaunchRecovery)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    const coreapi::ImageRecord photo = f.photo("a.jpg", 120, 80);
    auto model = f.openForSaving(photo);
    std::atomic<bool> changed = false;
    // The record is stored before the pixels are installed, so reacting to the journal's key puts
    // the change between those two steps. Unlike the replace test above, it is the source that
    // changes here and not the destination.
    const auto observer = f.preferences.addObserver([&photo, &changed](const std::string& key) {
        if (key == EditorSaveRecoveryJournal::journalKey && !changed.exchange(true))
            std::ofstream(photo.filePath, std::ios::app | std::ios::binary) << "changed elsewhere";
    });
    f.answer = EditorSaveChoice{.url = f.out("new.jpg").string(), .format = EditorSaveFormat::jpegMax};
    const auto alerts = f.save(*model);
    // Removed before the assertions, since one that fails returns at once and would leave an
    // observer that refers to this test's locals.
    f.preferences.removeObserver(observer);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn't finish saving the edited photo"));
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "out"));
    const auto records = f.journal.currentRecords();
    ASSERT_TRUE(records && records->size() == 1u);
    // The record carries the path, so the launch recovery can look at the destination without the
    // editor that made it.
    EXPECT_EQ(records->front().destinationPath, f.out("new.jpg").string());
    EXPECT_FALSE(records->front().destinationContentProof);

    // Just the journal is supplied. That is enough for a record whose destination was not created:
    // it counts as one from before the commit, nothing stays pending and the journal ends empty.
    const auto summary = QCoro::waitFor(EditorSaveLaunchRecovery::recoverPendingCloseouts({.journal = &f.journal}));
    EXPECT_EQ(summary.preCommitRecordCount, 1);
    EXPECT_EQ(summary.pendingCount, 0);
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
}

// A cancel that lands while the commit journals its record ends the save as any cancel before
// the commit does: no alert, nothing written; the record waits for the launch recovery.
TEST(EditorSaveFlow, ACancelAtTheLastMomentBeforeTheWriteEndsTheSaveSilently)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    FloatingImageEditorModel* editor = model.get();
    // Written from the journal's worker and read here, hence atomic. Exchanging it queues one
    // cancel even if the journal is written again.
    std::atomic<bool> cancelled = false;
    const auto observer = f.preferences.addObserver([editor, &cancelled](const std::string& key) {
        // On the journal's worker: the cancel reaches the main thread before the commit resumes.
        if (key == EditorSaveRecoveryJournal::journalKey && !cancelled.exchange(true))
            QMetaObject::invokeMethod(editor, [editor] { editor->stopBackgroundWork(); }, Qt::QueuedConnection);
    });
    f.answer = EditorSaveChoice{.url = f.out("late.jpg").string(), .format = EditorSaveFormat::jpegMax};
    const auto alerts = f.save(*model);
    f.preferences.removeObserver(observer);
    // Confirms that the save got as far as journalling, so the silence checked next is that of the
    // late cancel and not of a save that stopped earlier.
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? std::string() : alerts[0].informativeText.toStdString());
    EXPECT_FALSE(model->isSaving());
    EXPECT_FALSE(model->isSaveWriteCommitted());
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "out"));
    const auto records = f.journal.currentRecords();
    // Cancelling does not take the stored record back. As late.jpg was not made, the recovery
    // below counts that record as one from before the commit.
    ASSERT_TRUE(records && records->size() == 1u);
    const auto summary = QCoro::waitFor(EditorSaveLaunchRecovery::recoverPendingCloseouts({.journal = &f.journal}));
    EXPECT_EQ(summary.preCommitRecordCount, 1);
}

}  // namespace
