/*
 * Exercises copying, zipping and resizing of photos picked by date prefix, either from the
 * catalogue the base fixture fills or from readers scripted in the test. A test builds a
 * DateCopyActions with just the hooks it needs, waits on one of its coroutines and then inspects
 * the folder, the archive, the alerts or the operation log. Where work can go on after the
 * coroutine ends, the test connects to the finishing signal before the run and pumps events until
 * it has fired. Hooks capture locals by reference, so those locals are declared ahead of the
 * actions object. Two tests drive writePhotoZip directly, without dates.
 */
#include "app/browse/dates/DateCopyActions.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include <QLocale>
#include <zip.h>

#include "app/browse/copies/PhotoZipWriter.h"
#include "app/browse/tests/BrowseCatalogueFixture.h"
#include "app/export/ResizedExportService.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"

using namespace ovelmere;
using namespace ovelmere::testing;
namespace fs = std::filesystem;

namespace {

// Adds an output folder and an operation log recorder to the catalogue fixture, so a test can
// check both the files written and the refusals logged.
class DateCopyFixture : public BrowseCatalogueFixture {
protected:
    // Can be called repeatedly in one test: create_directories leaves an existing folder and its
    // files alone, so later calls give the same path with its contents intact.
    fs::path destination()
    {
        const fs::path folder = m_folders.root() / "destination";
        fs::create_directories(folder);
        return folder;
    }

    // Sorted because directory_iterator gives no fixed order and the tests compare whole lists.
    // Only direct children are listed, and a missing folder throws.
    static std::vector<std::string> namesIn(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Goes through the logged runs and the entries of each, so a refusal is found whichever run it
    // was logged under.
    std::vector<coreapi::OperationLogEntryRecord> shortfallEntries()
    {
        std::vector<coreapi::OperationLogEntryRecord> found;
        for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(50)))
            for (const coreapi::OperationLogEntryRecord& entry :
                 QCoro::waitFor(coreapi::operationLogEntries(run.id, std::nullopt, 50, 0)))
                if (entry.reasonCode == "paged_scope_shortfall")
                    found.push_back(entry);
        return found;
    }

    // The order of these members matters: the tracker is built on the notifier, and the recorder
    // on all three. Members are constructed from top to bottom and destroyed in reverse, so the
    // recorder must stay last.
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
};

// A catalogue that counts `counted` photos under a date but returns only `returned`.
ScopeReader shortReader(std::map<std::string, std::pair<int64_t, int64_t>> dates, const std::string& filePath,
                        int* reads)
{
    // Captures live in the closure and not in the coroutine's frame, so the reader has to outlive
    // the reads it starts, and the counter behind `reads` has to outlive the reader.
    return [dates, filePath, reads](std::string, std::string date, bool) -> QCoro::Task<ScopeRead> {
        ++*reads;
        // `at` throws for a date that was not scripted, so a test must list each date it passes to
        // the run.
        const auto [counted, returned] = dates.at(date);
        ScopeRead scope;
        for (int64_t index = 0; index < returned; ++index) {
            coreapi::ImageRecord record;
            // Gives a date its own block of 1000 ids: with a remainder of 42, 118 photos get 42000
            // to 42117. The ids stay distinct while a date returns at most 1000 photos and no two
            // dates share a remainder.
            record.id = static_cast<int64_t>(std::hash<std::string>{}(date)) % 100000 * 1000 + index;
            record.filePath = filePath;
            scope.records.push_back(record);
        }
        // The gap between these two numbers is the shortfall: {120, 118} leaves two photos
        // missing, {50, 50} none.
        scope.expected = counted;
        scope.read = returned;
        co_return scope;
    };
}

// One duplicate group of a date: the filtered read holds only its first photo.
struct DuplicateDate {
    // The order counts: the front photo is the one a filtered read returns, so a test puts the
    // unreadable photo first and its readable duplicate after it.
    std::vector<coreapi::ImageRecord> group;
    std::vector<bool> filters;  // the duplicate filter of each read, in order

    // The reader captures `this`, so the struct must neither move nor go away while the reader is
    // in use.
    ScopeReader reader()
    {
        return [this](std::string, std::string, bool filter) -> QCoro::Task<ScopeRead> {
            filters.push_back(filter);
            ScopeRead scope;
            scope.records = filter ? std::vector<coreapi::ImageRecord>{group.front()} : group;
            // Both numbers come from the records returned, 1 and 1 with the filter or 2 and 2
            // without, so this reader never causes a shortfall.
            scope.expected = scope.read = static_cast<int64_t>(scope.records.size());
            co_return scope;
        };
    }
};

// Notes how many photos the gate was given before it answers, so a refusal leaves its trace as
// well. As a free function it keeps its arguments in the coroutine's own frame instead of relying
// on the captures of a lambda.
QCoro::Task<bool> allowed(bool answer, std::vector<coreapi::ImageRecord> records, std::vector<size_t>* seen)
{
    seen->push_back(records.size());
    co_return answer;
}

// Finishes at once and writes nothing; it gives an export hook a task to return when the test only
// asks whether the hook was called.
QCoro::Task<void> nothingExported()
{
    co_return;
}

// A scope whose catalogue counts three photos but pages out two.
QCoro::Task<std::vector<coreapi::ImageRecord>> twoOfThreePhotos(int64_t, int64_t offset, std::string, std::string, bool)
{
    // Only offset 0 yields photos, ids 1 and 2. Any later offset yields an empty page, so a reader
    // that pages on until nothing comes back ends with two.
    std::vector<coreapi::ImageRecord> page;
    for (int64_t id = 1; offset == 0 && id <= 2; ++id) {
        coreapi::ImageRecord record;
        record.id = id;
        record.filePath = "/nowhere/IMG_" + std::to_string(id) + ".jpg";
        page.push_back(record);
    }
    co_return page;
}

// One more than twoOfThreePhotos pages out, so the two together make a scope that is short by one.
QCoro::Task<int64_t> threePhotos(std::string, std::string, bool)
{
    co_return 3;
}

}  // namespace

// A gap in one date stops the dates that read in full too: the day returns 118 of 120 and the
// month 50 of 50, which the alert and the log sum to 168 of 170.
TEST_F(DateCopyFixture, ADateThatReadsShortRefusesTheWholeCopy)
{
    const std::vector<int64_t> ids = addPhotos({"2024:05:17 10:00:00"});
    // The scripted records all point at this one file from the fixture's roll, so it is the gap in
    // the counts and not a missing file that stops the copy.
    const std::string aPhoto = (rollFolder() / "IMG_00000.jpg").string();
    int reads = 0;
    DateCopyActions actions({.recorder = m_recorder,
                             .reader = shortReader({{"2024:05:17", {120, 118}}, {"2024:06:", {50, 50}}}, aPhoto, &reads)},
                            nullptr);
    // Has to exist before the run, because the alert comes up while runDateCopy is still being
    // waited for.
    AlertAnswerer alerts({QStringLiteral("OK")});
    QCoro::waitFor(actions.runDateCopy({"2024:05:17", "2024:06:"}, true, destination()));

    // Stopping at the first short date would give one read here and an alert that speaks of 120
    // and 118 photos.
    EXPECT_EQ(reads, 2) << "every date is read before the refusal";
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_EQ(alerts.seen()[0].title, QStringLiteral("Ovelmere could not read every photo in this selection."));
    EXPECT_EQ(alerts.seen()[0].informativeText,
              QStringLiteral("It expected 170 photos and could only read 168. Nothing has been copied. Try again, and "
                             "if it happens again check View \u25B8 Logging."));
    EXPECT_EQ(alerts.seen()[0].icon, QMessageBox::Warning);
    const std::vector<coreapi::OperationLogEntryRecord> entries = shortfallEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Stopped before starting: the catalog returned 168 of the 170 photos this selection "
                                  "holds (2 scopes checked). Nothing was changed.");
    EXPECT_TRUE(namesIn(destination()).empty()) << "nothing is copied";
    EXPECT_FALSE(actions.isPreparing());
    EXPECT_FALSE(actions.isCopying());
}

TEST_F(DateCopyFixture, ShortfallTextsForUncountedScopes)
{
    // The numbers are, in order, the photos read, the photos known to be missing, the scopes
    // checked and the scopes without a count. Here 5 photos came back from a single scope that has
    // no count, so no expected total can be named.
    const ShortfallTexts uncounted = selectionShortfallTexts(5, 0, 1, 1, ShortfallKind::copy);
    EXPECT_EQ(uncounted.alertTitle, QStringLiteral("Ovelmere could not count the photos in this selection."));
    EXPECT_EQ(uncounted.logMessage, "Stopped before starting: the catalog returned 5 photos but the selection's count "
                                    "was unavailable (1 scope checked; 1 scope could not be counted). Nothing was "
                                    "changed.");
    // One photo read and two missing make 3, worded as "at least 3" because two of the three
    // scopes have no count and could hold more. The materialize kind turns "copied" into
    // "downloaded".
    const ShortfallTexts both = selectionShortfallTexts(1, 2, 3, 2, ShortfallKind::materialize);
    EXPECT_EQ(both.logMessage, "Stopped before starting: the catalog returned 1 of at least 3 photos this selection "
                               "holds (3 scopes checked; 2 scopes could not be counted). Nothing was changed.");
    EXPECT_TRUE(both.alertText.startsWith(QStringLiteral("It expected 3 photos and could only read 1. Nothing has been "
                                                         "downloaded.")));
    // Counts read with the digit grouping of the user's numbers.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The total is derived, not passed in: 1200 read and 34 missing give 1,234. With no uncounted
    // scope the "at least" and the second half of the bracket drop out.
    const ShortfallTexts large = selectionShortfallTexts(1200, 34, 2, 0, ShortfallKind::copy);
    EXPECT_EQ(large.logMessage, "Stopped before starting: the catalog returned 1,200 of the 1,234 photos this selection "
                                "holds (2 scopes checked). Nothing was changed.");
    EXPECT_EQ(large.alertText, QStringLiteral("It expected 1,234 photos and could only read 1,200. Nothing has been "
                                              "copied. Try again, and if it happens again check View \u25B8 Logging."));
    // The default locale belongs to the whole process. The checks above are EXPECTs, which carry
    // on after a failure, so this line is still reached and later tests do not inherit the US
    // grouping.
    QLocale::setDefault(QLocale::system());
}

// The year selects two of the three photos and the month selects the same two again, so a run that
// did not merge its dates would copy four files. The folder already holds a file with the name of
// the first photo.
TEST_F(DateCopyFixture, CopiesTheDatesStillPhotosOnceWithoutReplacingFiles)
{
    addPhotos({"2024:05:17 10:00:00", "2024:05:03 09:00:00", "2023:01:02 07:00:00"});
    const fs::path folder = destination();
    {
        // The inner block closes the stream, so the text is on disk before the copy looks at the
        // folder.
        std::ofstream existing(folder / "IMG_00000.jpg");
        existing << "keep me";
    }
    DateCopyActions actions({.recorder = m_recorder}, nullptr);
    // Minus one means the signal has not fired yet, which a finished copy of zero photos could not
    // be mistaken for.
    int copied = -1;
    QObject::connect(&actions, &DateCopyActions::copyFinished, [&](int done, int) { copied = done; });
    AlertAnswerer alerts({});
    // A year and one of its months: each photo is copied once.
    QCoro::waitFor(actions.runDateCopy({"2024:", "2024:05:"}, true, folder));
    // The end of runDateCopy is not taken as the end of the copying; the file checks below wait
    // for the finishing signal.
    ASSERT_TRUE(waitUntil([&] { return copied >= 0; }));
    EXPECT_TRUE(alerts.seen().empty());
    EXPECT_EQ(copied, 2);
    // The photo whose name was taken lands beside the old file with the prefix 01_version_, while
    // the other keeps its name. The 2023 photo is absent.
    EXPECT_EQ(namesIn(folder),
              (std::vector<std::string>{"01_version_IMG_00000.jpg", "IMG_00000.jpg", "IMG_00001.jpg"}));
    std::ifstream kept(folder / "IMG_00000.jpg");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me") << "an existing file is never replaced";
    // The marker text has 7 bytes, so a size above 100 shows that the renamed file holds the photo
    // and not a copy of the marker.
    EXPECT_GT(fs::file_size(folder / "01_version_IMG_00000.jpg"), 100u);
}

// The date has two duplicates: photo 1 lies in a folder that this test never creates, photo 2
// exists. A filtered read returns photo 1 alone, so the copy can only succeed by fetching photo 2
// as well.
TEST_F(DateCopyFixture, AnUnreadablePhotoBringsAReadableDuplicateOfItsDatesAndTheGatesSeeEveryPhoto)
{
    const fs::path copies = m_folders.root() / "copies";
    fs::create_directories(copies);
    // The temporary stream closes at the end of the statement, so the file is complete from here
    // on. Its text is 11 characters long, the size both records state below.
    std::ofstream(copies / "a.jpg") << "the picture";
    DuplicateDate date;
    for (const auto& [id, path] : {std::pair{1, m_folders.root() / "gone" / "a.jpg"}, std::pair{2, copies / "a.jpg"}}) {
        coreapi::ImageRecord record;
        record.id = id;
        record.filePath = path.string();
        record.fileName = "a.jpg";
        record.fileSize = 11;
        // The shared group id, together with equal name, size and capture time, presents the two
        // records as duplicates of each other.
        record.duplicateGroupId = 7;
        record.captureDatetime = "2024:05:01 10:00:00";
        date.group.push_back(record);
    }
    // Captured by reference, so setting it to false further down makes the gate of the same
    // actions object refuse.
    bool gatesAllow = true;
    std::vector<size_t> gated;
    DateCopyActions actions({.recorder = m_recorder,
                             .reader = date.reader(),
                             .gates = [&](std::vector<coreapi::ImageRecord> records) {
                                 return allowed(gatesAllow, std::move(records), &gated);
                             }},
                            nullptr);
    int copied = -1;
    QObject::connect(&actions, &DateCopyActions::copyFinished, [&](int done, int) { copied = done; });
    QCoro::waitFor(actions.runDateCopy({"2024:05:01"}, true, destination()));
    ASSERT_TRUE(waitUntil([&] { return copied >= 0; }));
    // The filtered read, then the date again without the filter for the stand-in.
    EXPECT_EQ(date.filters, (std::vector<bool>{true, false}));
    EXPECT_EQ(gated, std::vector<size_t>{2});
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(namesIn(destination()), std::vector<std::string>{"a.jpg"});

    // Copies that include the duplicates read them all at once; the ZIP looks for stand-ins too.
    date.filters.clear();
    // Both recordings are emptied so that the lists below hold the two refused actions alone.
    gated.clear();
    gatesAllow = false;
    // No finishing signal is awaited for this run or the next: the gate refuses them, so there is
    // no copy or archive whose end could be waited for.
    QCoro::waitFor(actions.runDateCopy({"2024:05:01"}, false, m_folders.root() / "second", true));
    QCoro::waitFor(actions.runDateZip({"2024:05:01"}, m_folders.root() / "dates.zip"));
    // The folder copy with duplicates needs one unfiltered read, as the whole group is already in
    // it. The ZIP then reads with the filter and once more without it, which gives false, true,
    // false.
    EXPECT_EQ(date.filters, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(gated, (std::vector<size_t>{2, 2}));
    // A gate that says no ends the action with nothing written.
    EXPECT_FALSE(fs::exists(m_folders.root() / "second"));
    EXPECT_FALSE(fs::exists(m_folders.root() / "dates.zip"));
    EXPECT_FALSE(actions.isPreparing());
    EXPECT_FALSE(actions.isCopying());
}

// An empty path from the chooser means the user backed out. The folder is asked for before the
// catalogue, so the counter must still be 0 afterwards.
TEST_F(DateCopyFixture, ACancelledFolderChoiceReadsNothing)
{
    int reads = 0;
    DateCopyActions actions({.recorder = m_recorder,
                             .reader = shortReader({{"2024:", {1, 1}}}, "/nowhere", &reads),
                             .chooseFolder = [](QWidget*, QString, QString, std::optional<fs::path>) {
                                 return std::optional<fs::path>();
                             }},
                            nullptr);
    // beginDateCopy is the entry that asks for a folder; runDateCopy, used in the other tests, is
    // handed one.
    QCoro::waitFor(actions.beginDateCopy({"2024:"}, true, false));
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(actions.isPreparing());
}

// Runs the same overlapping dates twice at one path: first with a file in the way, which must
// survive, then with the path free.
TEST_F(DateCopyFixture, AZipOfDatesHoldsEachPhotoOnceAndNeverReplacesAnArchive)
{
    addPhotos({"2024:05:17 10:00:00", "2024:05:03 09:00:00", "2023:01:02 07:00:00"});
    const fs::path archive = destination() / "Ovelmere Export.zip";
    {
        std::ofstream existing(archive);
        existing << "keep me";
    }
    DateCopyActions actions({.recorder = m_recorder}, nullptr);
    std::optional<fs::path> written;
    int added = -1;
    // The signal fires for a refused archive too, with no path; this is how the first wait ends
    // although nothing was written.
    QObject::connect(&actions, &DateCopyActions::zipFinished,
                     [&](const std::optional<fs::path>& path, int count, int) { written = path; added = count; });
    QCoro::waitFor(actions.runDateZip({"2024:", "2024:05:"}, archive));
    ASSERT_TRUE(waitUntil([&] { return added >= 0; }));
    // A file at the chosen path refuses the archive; it is left untouched.
    EXPECT_FALSE(written);
    // Seven bytes is the length of the marker text written above.
    EXPECT_EQ(fs::file_size(archive), 7u) << "the existing archive is untouched";
    EXPECT_EQ(namesIn(destination()), std::vector<std::string>{"Ovelmere Export.zip"});

    fs::remove(archive);
    // The first run has already set this to zero or more. Without the reset the next wait would
    // return at once and the checks would see the old result.
    added = -1;
    QCoro::waitFor(actions.runDateZip({"2024:", "2024:05:"}, archive));
    ASSERT_TRUE(waitUntil([&] { return added >= 0; }));
    EXPECT_EQ(added, 2);
    // An ASSERT, because the path is dereferenced two lines further on.
    ASSERT_EQ(written, archive);
    int error = 0;
    zip_t* zip = zip_open(written->c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(zip_get_num_entries(zip, 0), 2);
    // Entries lie in a folder named after the archive without its extension, so "Ovelmere
    // Export.zip" gives "Ovelmere Export/".
    const char* entry = "Ovelmere Export/IMG_00000.jpg";
    // zip_name_locate returns the index of the entry, which may be 0, or -1 when there is none.
    EXPECT_GE(zip_name_locate(zip, entry, 0), 0);
    zip_stat_t facts;
    ASSERT_EQ(zip_stat(zip, entry, 0, &facts), 0);
    EXPECT_EQ(facts.comp_method, ZIP_CM_STORE) << "a JPEG is stored as it is";
    // `size` is the uncompressed size, so this compares the entry with the source file whatever
    // the method of storage.
    EXPECT_EQ(facts.size, fs::file_size(rollFolder() / "IMG_00000.jpg"));
    zip_close(zip);
}

TEST_F(DateCopyFixture, ZipEntriesAreUniqueAndLinksAreNotFollowed)
{
    // Two files of one name, and a link that is not followed.
    const fs::path other = m_folders.root() / "other";
    fs::create_directories(other);
    addPhotos({"2024:05:17 10:00:00"});
    fs::copy_file(rollFolder() / "IMG_00000.jpg", other / "IMG_00000.jpg");
    // The link points to a readable photo, so its failure comes from being a link and not from a
    // missing target.
    fs::create_symlink(rollFolder() / "IMG_00000.jpg", other / "link.jpg");
    coreapi::ImageRecord first;
    first.filePath = (rollFolder() / "IMG_00000.jpg").string();
    first.fileName = "IMG_00000.jpg";
    // Same file name, different path: the two records compete for one entry name in the archive.
    coreapi::ImageRecord second = first;
    second.filePath = (other / "IMG_00000.jpg").string();
    coreapi::ImageRecord linked = first;
    linked.filePath = (other / "link.jpg").string();
    linked.fileName = "link.jpg";
    const PhotoZipResult result = writePhotoZip({first, second, linked}, destination() / "x.zip", false);
    // Two regular files are added and the link is counted as failed; one failure does not give up
    // the rest of the archive.
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.failed, 1);
    int error = 0;
    zip_t* zip = zip_open((destination() / "x.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    EXPECT_GE(zip_name_locate(zip, "x/IMG_00000.jpg", 0), 0);
    EXPECT_GE(zip_name_locate(zip, "x/01_version_IMG_00000.jpg", 0), 0) << "two files of one name";
    zip_close(zip);
}

// The date holds a JPEG and a RAW record of the same name and capture time, and the export must
// receive the JPEG alone with the visible-only preference on as well as off.
TEST_F(DateCopyFixture, ResizedCopiesOfDatesAreTheExportServicesRunOfOnePhotoPerPair)
{
    addPhotos({"2024:05:17 10:00:00", "2023:01:02 07:00:00"});
    // The RAW half of the 2024 photo's pair: only its JPEG is exported.
    coreapi::ImageMetadata raw;
    raw.filePath = (rollFolder() / "IMG_00000.CR2").string();
    raw.fileName = "IMG_00000.CR2";
    raw.fileExtension = "cr2";
    raw.fileSize = 1;
    raw.captureDatetime = "2024:05:17 10:00:00";
    // Makes sure the RAW record really is a new row. If it were not, the date would hold no pair
    // and the checks below would pass without testing anything.
    ASSERT_EQ(QCoro::waitFor(coreapi::ingestMetadataWithResult({raw})).insertedCount, 1u);

    // Lives across both passes with one recorder, so their two runs end up in the same log.
    ResizedExportService resized(&m_recorder);
    for (const bool visibleOnly : {true, false}) {
        SCOPED_TRACE(visibleOnly ? "as the gallery shows them" : "every still photo");
        // Set before the run, which gathers its photos by this preference.
        m_preferences->setBool("resizedExportVisibleOnly", visibleOnly);
        // Each pass has its own folder, so the output of the first can neither collide with the
        // second nor show up in its listing.
        const fs::path folder = destination() / (visibleOnly ? "visible" : "all");
        fs::create_directories(folder);
        std::vector<std::string> handed;
        bool ended = false;
        // Notes the file names first, since the records are moved on to the service afterwards.
        const auto exportResized = [&](std::vector<coreapi::ImageRecord> records, ResizedExportSpec spec, fs::path to) {
            for (const coreapi::ImageRecord& record : records)
                handed.push_back(record.fileName);
            return resized.exportRecords(std::move(records), std::move(spec), std::move(to), false);
        };
        // The connection is kept because the service outlives the pass while `ended` does not.
        // Without the disconnect below, the signal of the second pass would also write to the dead
        // variable of the first.
        const QMetaObject::Connection watch =
            QObject::connect(&resized, &ResizedExportService::runFinished, [&] { ended = true; });
        DateCopyActions actions({.recorder = m_recorder, .exportResized = exportResized, .preferences = m_preferences.get()},
                                nullptr);
        QCoro::waitFor(actions.runDateResized({"2024:"}, ResizedExportPreset::small, folder));
        ASSERT_TRUE(waitUntil([&] { return ended; }));
        QObject::disconnect(watch);
        EXPECT_EQ(handed, std::vector<std::string>{"IMG_00000.jpg"});
        EXPECT_EQ(resized.lastResult()->exportedCount, 1);
        // The small preset adds _1000 to the name, before the extension.
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"IMG_00000_1000.jpg"});
    }
    // Read after both passes, so two runs of this kind mean one for each value of the preference.
    const std::vector<coreapi::OperationLogRun> runs = QCoro::waitFor(coreapi::listOperationLogs(50));
    EXPECT_EQ(std::count_if(runs.begin(), runs.end(),
                            [](const coreapi::OperationLogRun& run) { return run.kind == "resized_export"; }),
              2)
        << "each export is a logged run";
}

// The custom variant takes no preset and no folder; it gathers the photos of the dates and passes
// them to the sheet in one call.
TEST_F(DateCopyFixture, CustomResizedCopiesOfDatesOpenTheSheetWithTheGatheredPhotos)
{
    addPhotos({"2024:05:17 10:00:00", "2024:06:01 09:00:00", "2023:01:02 07:00:00"});
    std::vector<std::string> shown;
    int sheets = 0;
    DateCopyActions actions({.recorder = m_recorder,
                             .preferences = m_preferences.get(),
                             .presentCustomSheet =
                                 [&](std::vector<coreapi::ImageRecord> records) {
                                     ++sheets;
                                     // The capture time is optional, so a photo without one would
                                     // show up as an empty string and fail the comparison.
                                     for (const coreapi::ImageRecord& record : records)
                                         shown.push_back(record.captureDatetime.value_or(""));
                                 }},
                            nullptr);
    QCoro::waitFor(actions.runDateResizedCustom({"2024:"}));
    EXPECT_EQ(sheets, 1);
    // The test asks which photos arrive, not in what order, so the list is sorted before it is
    // compared.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"2024:05:17 10:00:00", "2024:06:01 09:00:00"}));
    EXPECT_FALSE(actions.isPreparing()) << "the gathering is over before the sheet";
}

TEST_F(DateCopyFixture, TheCustomSheetOfDatesGetsAReadableDuplicateOfAnUnreadablePhoto)
{
    const fs::path copies = m_folders.root() / "copies";
    fs::create_directories(copies);
    std::ofstream(copies / "a.jpg") << "the picture";
    DuplicateDate date;
    for (const auto& [id, path] : {std::pair{1, m_folders.root() / "gone" / "a.jpg"}, std::pair{2, copies / "a.jpg"}}) {
        coreapi::ImageRecord record;
        record.id = id;
        record.filePath = path.string();
        record.fileName = "a.jpg";
        record.fileSize = 11;
        record.duplicateGroupId = 7;
        record.captureDatetime = "2024:05:01 10:00:00";
        date.group.push_back(record);
    }
    m_preferences->setBool("resizedExportVisibleOnly", false);
    // The photo sources read the filtered date: only the unreadable photo of the pair.
    const ScopeCatalogue filtered{
        .page = [&date](int64_t, int64_t offset, std::string, std::string, bool) -> QCoro::Task<std::vector<coreapi::ImageRecord>> {
            // One record at offset 0 and an empty page after it match the count of 1, so the scope
            // is complete and no shortfall gets in the way.
            co_return offset == 0 ? std::vector<coreapi::ImageRecord>{date.group.front()}
                                  : std::vector<coreapi::ImageRecord>{};
        },
        .count = [](std::string, std::string, bool) -> QCoro::Task<int64_t> { co_return 1; }};
    std::vector<int64_t> shown;
    DateCopyActions actions({.recorder = m_recorder,
                             .reader = date.reader(),
                             .preferences = m_preferences.get(),
                             .presentCustomSheet =
                                 [&](std::vector<coreapi::ImageRecord> records) {
                                     for (const coreapi::ImageRecord& record : records)
                                         shown.push_back(record.id);
                                 },
                             .resizedScopes = filtered},
                            nullptr);
    QCoro::waitFor(actions.runDateResizedCustom({"2024:05:01"}));
    EXPECT_EQ(shown, (std::vector<int64_t>{1, 2})) << "the readable duplicate comes along";
    // The plain copy shows true and then false in this list. Here the filtered read went to
    // resizedScopes, so only the second read reaches the reader.
    EXPECT_EQ(date.filters, std::vector<bool>{false}) << "the date read again without the filter";
}

// The scope counts 3 photos and pages out 2, so the run must end with an alert and a log entry
// before the export hook is called.
TEST_F(DateCopyFixture, AResizedCopyOfADateThatReadsShortIsRefused)
{
    m_preferences->setBool("resizedExportVisibleOnly", false);
    bool handed = false;
    // Stands in for the catalogue when photos are gathered for resizing; the fixture's own
    // catalogue stays empty in this test.
    const ScopeCatalogue shortScopes{.page = twoOfThreePhotos, .count = threePhotos};
    DateCopyActions actions({.recorder = m_recorder,
                             .exportResized = [&](std::vector<coreapi::ImageRecord>, ResizedExportSpec, fs::path) {
                                 handed = true;
                                 return nothingExported();
                             },
                             .preferences = m_preferences.get(),
                             .resizedScopes = shortScopes},
                            nullptr);
    AlertAnswerer alerts({QStringLiteral("OK")});
    QCoro::waitFor(actions.runDateResized({"2024:"}, ResizedExportPreset::medium, destination()));
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_TRUE(alerts.seen()[0].informativeText.contains(QStringLiteral("Nothing has been copied.")));
    EXPECT_FALSE(handed) << "nothing was handed to the export";
    EXPECT_EQ(shortfallEntries().size(), 1u);
    EXPECT_FALSE(actions.isPreparing());
}

// A ZIP that cannot be written (here, past the process's file-size limit, as a full disk
// refuses it) says why, not that no file could be read.
TEST_F(DateCopyFixture, AZipThatCannotBeWrittenSaysWhyNothingWasAdded)
{
    const fs::path big = m_folders.root() / "big.jpg";
    // Writes 3 MiB, three times the limit set below, so it has to happen before the limit applies
    // to this process.
    std::ofstream(big, std::ios::binary) << std::string(3 << 20, 'x');
    coreapi::ImageRecord record;
    record.filePath = big.string();
    record.fileName = "big.jpg";  // stored as it is, so past the limit
    // Writing past the limit raises SIGXFSZ, whose default action ends the process. Ignored, it
    // lets the write fail with an error that the ZIP code can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Starts from the current values so that only the soft limit changes. The hard limit stays as
    // it was, which allows the soft one to be raised again without privileges.
    rlimit limited = before;
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit covers the whole process, so only this call runs under it, and it is lifted before
    // the checks below can write or return.
    const PhotoZipResult result = writePhotoZip({record}, destination() / "full.zip", false);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, SIG_DFL);
    // A failed archive yields no path, and its one photo counts as failed.
    EXPECT_FALSE(result.archive);
    EXPECT_EQ(result.failed, 1);
    // Only the start is compared, because the rest is the reason reported for the failed write.
    EXPECT_TRUE(result.error.starts_with("Failed to add 'big.jpg' to the zip: ")) << result.error;
}
