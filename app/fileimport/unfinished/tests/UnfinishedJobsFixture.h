#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/testing/FileImportFixtures.h"
#include "platform/testing/TempDir.h"

// The fixture and fakes the tests of UnfinishedJobs share.
namespace ovelmere::unfinishedjobstest {

namespace fs = std::filesystem;
using State = FileImportCarryOn::State;

using testing::settle;

// The open jobs, each as a run that added a photo before the quit (so that it owes processing).
inline QCoro::Task<coreapi::CarryOnJobsResult> openJobsThatAddedAPhoto()
{
    auto reading = coreapi::openCarryOnJobs();
    coreapi::CarryOnJobsResult open = co_await std::move(reading);
    for (coreapi::CarryOnJob& job : open.jobs)
        job.succeededCount = 1;
    co_return open;
}

// A probe that finds no pick available and counts how often it was asked.
inline UnfinishedJobs::PickProbe countingProbe(std::atomic<int>& probes)
{
    return [&probes](const FileImportPick&) {
        ++probes;
        return UnfinishedJobs::ProbeAnswer{};
    };
}

// A processing runner that answers every turn as verified and counts the turns.
inline void installCountingRunner(UnfinishedJobs& jobs, int& turns)
{
    jobs.installProcessingRunner([&turns](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        ++turns;
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
}

// File > Import of the selections as the menu runs it: the library reserved, then the job begun;
// nothing when the library could not be reserved.
inline std::optional<UnfinishedJobs::MenuImportOutcome> importFromMenu(UnfinishedJobs& jobs,
                                                                       std::vector<UnfinishedJobs::Selection> selections)
{
    const UnfinishedJobs::MenuReservation reserved = jobs.reserveMenuImport();
    if (!std::holds_alternative<FileImportReservation>(reserved))
        return std::nullopt;
    return QCoro::waitFor(jobs.beginMenuImport(std::move(selections), std::get<FileImportReservation>(reserved)));
}

// The launch's turn: the saved jobs read back, the owed-pass question, then the jobs carry on.
// Answers whether File Import took the owed passes over.
inline QCoro::Task<bool> launch(UnfinishedJobs* jobs)
{
    auto reading = jobs->resumeAtLaunch(true);
    const std::vector<std::shared_ptr<FileImportCarryOn>> carried = co_await std::move(reading);
    const bool takenOver = jobs->takeOverOwedPasses(carried);
    jobs->allowCarryOn();
    co_return takenOver;
}

// Records the waits of a retry series and ends each at the next turn of the event loop.
struct RecordedPauses {
    std::vector<std::chrono::milliseconds> waits{};
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause()
    {
        return [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            waits.push_back(wait);
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        };
    }
};

inline std::vector<std::chrono::milliseconds> seconds(std::initializer_list<int> values)
{
    std::vector<std::chrono::milliseconds> waits;
    for (const int value : values)
        waits.emplace_back(std::chrono::seconds(value));
    return waits;
}

class UnfinishedJobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
        const coreapi::CatalogueIncarnationResult incarnation = QCoro::waitFor(coreapi::catalogueIncarnation());
        binding = {.incarnation = incarnation.incarnation, .fileIdentity = incarnation.fileIdentity};
        registry.setBaseline(binding);
    }

    FileImportPick folderPick(const std::string& name, bool create = true)
    {
        const fs::path path = name.starts_with("/") ? fs::path(name) : folders.root() / name;
        if (create)
            fs::create_directories(path);
        return testing::withIdentities(testing::folderPick(path));
    }

    // Saves a job as a menu import would have, with its control changed by `change`.
    coreapi::CarryOnJob saveJob(const std::vector<FileImportPick>& picks,
                                const std::function<void(FileImportJobControl&)>& change = {})
    {
        FileImportJobChoice choice{.jobID = QUuid::createUuid(), .binding = binding, .picks = picks};
        FileImportJobControl control = FileImportJobControl::fresh(choice.jobID);
        const std::string choiceText = encodedJobRecordJSON(choice).value();
        const int64_t runId = QCoro::waitFor(coreapi::beginCarryOnJob(
                                                 "file_import", choiceText, encodedJobRecordJSON(control).value()))
                                  .value_or(0);
        EXPECT_GT(runId, 0);
        if (change) {
            change(control);
            EXPECT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(runId, encodedJobRecordJSON(control).value())));
        }
        return openJob(runId).value();
    }

    // Saves a job whose items were all read, its processing at `stage`.
    coreapi::CarryOnJob saveSettledJob(const std::vector<FileImportPick>& picks, FileImportStage stage)
    {
        return saveJob(picks, [&picks, stage](FileImportJobControl& c) {
            for (const FileImportPick& pick : picks)
                c.settledItemIDs.insert(pick.itemID);
            c.stage = stage;
        });
    }

    // Saves a job whose one item is held after two reads that got nowhere.
    coreapi::CarryOnJob saveHeldJob(const FileImportPick& pick)
    {
        const coreapi::CarryOnJob row = saveJob({pick});
        FileImportJobControl control = decodeJobControl(row.controlJson).value();
        control.intakeTriesByItem = {{uuidRecordText(pick.itemID),
                                      FileImportTries{.runId = row.runId, .triesWithoutProgress = 2,
                                                      .evidence = FileImportTries::StageEvidence{}}}};
        EXPECT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(control).value())));
        return openJob(row.runId).value();
    }

    // Saves a job whose one item's intake try was running when the last process ended.
    coreapi::CarryOnJob saveJobWithARunningIntakeTry(const FileImportPick& pick)
    {
        FileImportJobControl written;
        const coreapi::CarryOnJob row = saveJob({pick}, [&](FileImportJobControl& control) {
            control.intakeItemID = pick.itemID;
            control.intakeTriesByItem = {{uuidRecordText(pick.itemID),
                                          {.running = true,
                                           .evidence = FileImportTries::StageEvidence{.startedAt = 0, .aliveAt = 10}}}};
            written = control;
        });
        (*written.intakeTriesByItem)[uuidRecordText(pick.itemID)].runId = row.runId;
        EXPECT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(written).value())));
        return row;
    }

    std::optional<coreapi::CarryOnJob> openJob(int64_t runId)
    {
        for (const coreapi::CarryOnJob& job : QCoro::waitFor(coreapi::openCarryOnJobs()).jobs)
            if (job.runId == runId)
                return job;
        return std::nullopt;
    }

    // Counts each write of a job's control in `writes`, then writes it to the catalogue.
    static void countControlWrites(UnfinishedJobs::Services& with, int& writes)
    {
        with.catalogue.setCarryOnControl = [&writes](int64_t runId, std::string text) {
            ++writes;
            return coreapi::setCarryOnControl(runId, std::move(text));
        };
    }

    UnfinishedJobs::Services services(UnfinishedJobs::PickProbe probe = {})
    {
        return {.bindings = &registry,
                .isScanning = [] { return false; },
                .probe = std::move(probe),
                .probeScheduler = std::make_shared<FileImportProbeScheduler>(),
                .firstCheckWait = std::chrono::milliseconds(0)};
    }

    testing::IsolatedUserFolders folders;
    CatalogueBindingRegistry registry;
    ScanCatalogueBindingValue binding;
};

// Stands in for the File Import pass: catalogues one photo per chosen folder under the attempt
// and settles the folder, except the folders it is told to leave unfinished.
struct FakeReader {
    std::set<std::string> unfinished{};
    std::set<std::string> alreadyCatalogued{};     // settled without adding a photo
    std::set<std::string> withUnreadableFolder{};  // settled, with one folder set aside
    std::set<std::string> withOnlineOnlyFile{};    // settled, with one file left online only
    std::set<std::string> empty{};                 // settled, with nothing in them
    std::set<std::string> setAsideOnly{};          // settled, its one folder set aside and nothing added
    bool logUnsaved = false;                       // the run's details did not all reach the log
    std::vector<std::vector<std::string>> calls{};
    std::map<std::string, QUuid> itemIDs{};

    UnfinishedJobs::ItemReader reader()
    {
        return [this](std::vector<std::string> urls, FileImportAttempt attempt,
                      std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
            calls.push_back(urls);
            ImportResult result;
            for (const std::string& url : urls) {
                FileImportRootResult root{.path = url, .itemID = itemIDs[url]};
                if (unfinished.contains(url)) {
                    root.disposition = FileImportRootResult::Disposition::unfinished;
                    root.discovered = 1;
                } else if (alreadyCatalogued.contains(url)) {
                    root.discovered = root.verified = 1;
                } else if (empty.contains(url)) {
                    root.disposition = FileImportRootResult::Disposition::empty;
                } else if (setAsideOnly.contains(url)) {
                    root.setAsideDirectories = 1;
                    result.setAsideDirectoryPaths.push_back(url + "/unreadable");
                } else {
                    std::vector<coreapi::ImageMetadata> records(1);
                    records[0].filePath = url + "/photo.jpg";
                    records[0].fileSize = 10;
                    records[0].fileName = "photo.jpg";
                    records[0].fileExtension = "jpg";
                    records[0].createdTimestamp = 1700000000;
                    records[0].modifiedTimestamp = 1700000000;
                    auto storing = coreapi::ingestFileImportBatch(attempt.binding.key(), attempt.runId,
                                                                  attempt.attemptText(), std::move(records));
                    const coreapi::FileImportBatchResult stored = co_await std::move(storing);
                    EXPECT_TRUE(stored.ok) << url;
                    root.discovered = root.verified = 1;
                    // The pass names each folder it set aside as well as counting it.
                    if (withUnreadableFolder.contains(url)) {
                        root.setAsideDirectories = 1;
                        result.setAsideDirectoryPaths.push_back(url + "/unreadable");
                    }
                    if (withOnlineOnlyFile.contains(url)) {
                        root.discovered = 2;
                        root.skipped = 1;
                        result.onlineOnlyPaths.push_back(url + "/in the cloud.jpg");
                    }
                    result.imported += 1;
                }
                result.rootResults.push_back(root);
            }
            if (logUnsaved)
                result.unsavedLogEvents.push_back({.reasonCode = "unreadable_folder"});
            co_return result;
        };
    }
};

// The open jobs, each as a run that has added `count` photos so far.
// What the thumbnail builder does as it finishes a job's thumbnail stage: closes the stage's try
// and saves the job at its culling hand-over. Answers whether the saved job took it.
inline QCoro::Task<bool> moveSavedJobToHandOver(UnfinishedJobs& jobs, FileImportAttempt attempt)
{
    auto moving = jobs.updateFileImportControl(std::move(attempt), [](FileImportJobControl& c) {
        FileImportTries tries = c.tries(FileImportStage::thumbnail).value();
        tries.finishTry(tries.evidence->best, false);
        c.setTries(tries, FileImportStage::thumbnail);
        c.stage = FileImportStage::cullingHandoff;
    });
    co_return (co_await std::move(moving)).has_value();
}

inline QCoro::Task<coreapi::CarryOnJobsResult> openJobsThatAdded(uint64_t count)
{
    auto reading = coreapi::openCarryOnJobs();
    coreapi::CarryOnJobsResult open = co_await std::move(reading);
    for (coreapi::CarryOnJob& job : open.jobs)
        job.succeededCount = count;
    co_return open;
}

}  // namespace ovelmere::unfinishedjobstest
