/*
 * Lets synchronous tests drive the coroutine import: the harness wires reader, preferences, thread
 * pools, scan service and operation log together, and its calls block until the awaited task is
 * done. Results can be checked through the returned value, the logged entries and the collected
 * completion signals. The free functions supply files on disk, a probe with one stuck pick, and an
 * admission whose hooks write into a log that the test reads afterwards.
 */
#pragma once

// The application's share of a chosen-items import for the pass tests: the scan service over its
// own lanes, the operation log open for new jobs, and small probe and admission stand-ins.

#include "app/fileimport/pass/ChosenItemsImport.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/cloud/CloudFileClass.h"
#include "app/cloud/testing/LongPathFiles.h"
#include "app/fileimport/pass/ChosenRootListing.h"
#include "app/fileimport/pass/FileListIngest.h"
#include "app/fileimport/pass/ImportSummaryReport.h"
#include "app/fileimport/testing/ImportTreeFixture.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/reading/UnreadableFileMemory.h"
#include "app/scan/service/ScanCompletionInfo.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/testing/EventLoopWait.h"
#include "app/scan/testing/FileImportFixtures.h"
#include "app/scan/testing/ReaderHarness.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::chosen_items_test {


namespace fs = std::filesystem;
using Disposition = FileImportRootResult::Disposition;

// The application's share of an import: the operation log, open for new jobs, and the
// scan service over its own lanes.
struct ImportHarness {
    // `this->settings` names the member; the parameter of the same name hides it and is gone once
    // the constructor returns.
    explicit ImportHarness(const fs::path& root, MetadataReaderSettings settings = {},
                           std::string worker = OVELMERE_TAGWELL_PATH)
        : settings(settings),
          reader(worker, this->settings, admission, pool, streak, sampler),
          preferences(root / "preferences.json"),
          scan(reader, preferences, metadataLane, wholeMachineLane)
    {
        jobs.setOpen(true);
        // The connection captures `this` and ends with `scan`, itself a member, so it cannot
        // outlive the harness.
        QObject::connect(&scan, &ScanService::scanCompletionPosted,
                         [this](const QVariantMap& info) { completions.push_back(info); });
    }

    // waitFor spins an event loop until the import has finished, so queued work and signals are
    // handled meanwhile.
    ImportResult import(std::vector<std::string> roots)
    {
        return QCoro::waitFor(importChosenItems(scan, std::move(roots), {.operationLog = &log}));
    }

    // Needs at least one recorded run, since the first element is taken without looking at the
    // size.
    static coreapi::OperationLogRun latestRun() { return QCoro::waitFor(coreapi::listOperationLogs(1)).at(0); }

    static std::vector<coreapi::OperationLogEntryRecord> entries(int64_t runId)
    {
        return QCoro::waitFor(coreapi::operationLogEntries(runId, std::nullopt, 1000, 0));
    }

    // Declaration order matters: members are built top to bottom, and later ones take earlier ones
    // by name. Destruction runs the other way, so `scan` goes before the thread pools it was
    // given.
    MetadataReaderSettings settings;
    WorkerAdmission admission{settings};
    ReaderPool pool{settings, admission};
    LaunchFailureStreak streak{settings};
    OpenFileSampler sampler;
    ImageMetadataReader reader;
    platform::Preferences preferences;
    QThreadPool metadataLane;
    QThreadPool wholeMachineLane;
    ScanService scan;
    OperationLogNotifier notifier;
    NewJobAdmission jobs;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder log{notifier, jobs, culling};
    std::vector<QVariantMap> completions;
};

// Names count from zero, so a count of 3 gives IMG_0.jpg to IMG_2.jpg; a count of 0 only creates
// the folder. A second call on the same folder uses the same names again.
inline void writeCopies(const fs::path& folder, int count)
{
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i)
        ovelmere::testing::writeJpegFixture(folder / ("IMG_" + std::to_string(i) + ".jpg"), 16, 12, nullptr);
}

// The reason has to match exactly, while the fragment may appear in either the path or the
// message. A row without a path is treated as having an empty one.
inline bool hasReason(const std::vector<coreapi::OperationLogEntryRecord>& rows, const std::string& reason,
               const std::string& fragment)
{
    return std::any_of(rows.begin(), rows.end(), [&](const coreapi::OperationLogEntryRecord& row) {
        return row.reasonCode == reason &&
               (row.filePath.value_or("").find(fragment) != std::string::npos ||
                row.message.find(fragment) != std::string::npos);
    });
}

// A probe whose answer for the pick `stuck` is that its drive does not answer; every other pick
// opens.
inline QCoro::Task<FileImportProbeAnswer> answerUnlessStuck(QUuid stuck, FileImportPick pick,
                                                     std::shared_ptr<FileImportScopedPick> scope)
{
    if (pick.itemID == stuck)
        co_return FileImportProbeAnswer{.rootIsStuck = true};
    // Reuses an item that is already held. A failed open answers `unavailable` without the stuck
    // flag, so it affects that root and not its whole drive.
    std::shared_ptr<FileImportScopedPick> opened = scope ? scope : FileImportScopedPick::open(pick);
    co_return FileImportProbeAnswer{.result = opened ? FileImportProbeResult::ready : FileImportProbeResult::unavailable,
                                    .scope = opened};
}

// The coordinator's answer to a wait for the writer admission.
inline QCoro::Task<std::optional<QUuid>> answerAdmission(std::optional<QUuid> id)
{
    // A separate coroutine, because its parameter is copied into the coroutine frame; a lambda
    // coroutine's captures would live only as long as the lambda.
    co_return id;
}

// What a pass did with the catalogue writers' admission.
struct AdmissionLog {
    // Counts the waits, whereas the two flags after it keep only what the latest wait saw.
    int asked = 0;
    bool scanningWhileAsked = false;
    bool reservationAsked = false;
    std::vector<QUuid> released;
    // Tells whether the pass had already marked the service as scanning when it gave the admission
    // back.
    bool scanningWhenReleased = false;
};

// `log` and `scan` are captured by reference and have to outlive the admission; `mutating` and
// `answer` are fixed copies. An empty `answer` plays a coordinator that gave up.
inline ImportWriterAdmission recordingAdmission(AdmissionLog& log, const ScanService& scan, bool mutating,
                                         std::optional<QUuid> answer)
{
    return {.mutationInProgress = [mutating] { return mutating; },
            .acquire = [&log, &scan, answer](std::optional<FileImportReservation> reservation) {
                ++log.asked;
                log.reservationAsked = reservation.has_value();
                // Read when the hook is called, not when the admission is built, so it shows the
                // state at the moment of asking.
                log.scanningWhileAsked = scan.isScanning();
                return answerAdmission(answer);
            },
            .release = [&log, &scan](QUuid id) {
                log.released.push_back(id);
                log.scanningWhenReleased = scan.isScanning();
            }};
}

class ChosenItemsImport : public ::testing::Test {};

}  // namespace ovelmere::chosen_items_test
