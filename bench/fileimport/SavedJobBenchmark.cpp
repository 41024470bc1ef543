// The cost of a File Import job's saved records at 5,000 picks: a control save as the jobs make
// it (encode, write, read back, decode) beside the bare write and list calls, and the launch read
// that turns the open job into a carried-on import.
#include <chrono>
#include <cstdio>
#include <functional>

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// Gives the mean of all rounds, not a median, so one slow round shifts the figure. The total is
// divided by the round count, which must be at least 1.
double milliseconds(const std::function<void()>& work, int rounds)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int picks = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    testing::IsolatedUserFolders folders;
    if (!QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())))
        return 1;
    const coreapi::CatalogueIncarnationResult incarnation = QCoro::waitFor(coreapi::catalogueIncarnation());
    CatalogueBindingRegistry registry;
    // The baseline has to be set before the choice is built, since the next statement dereferences
    // it to copy the binding into the job.
    registry.setBaseline(ScanCatalogueBindingValue{incarnation.incarnation, incarnation.fileIdentity});

    FileImportJobChoice choice{.jobID = QUuid::createUuid(), .binding = *registry.baseline()};
    // The picks are records only. Their paths are made up and nothing here creates them on disk.
    for (int i = 0; i < picks; ++i)
        choice.picks.push_back({.itemID = QUuid::createUuid(),
                                .path = "/home/ada/Pictures/Folder " + std::to_string(i),
                                .kind = FileImportPick::Kind::directory,
                                .volumeIdentity = "volume/0123456789abcdef",
                                .itemIdentity = std::to_string(1000 + i) + "/1700000000/0"});
    FileImportJobControl control = FileImportJobControl::fresh(choice.jobID);
    // Half the picks settled: the control grows with the job.
    for (int i = 0; i < picks / 2; ++i)
        control.settledItemIDs.insert(choice.picks[size_t(i)].itemID);
    const std::string choiceText = encodedJobRecordJSON(choice).value();
    // A job that could not be begun yields no value, which becomes 0 here, so the single test
    // below catches it along with any ID that is not positive.
    const int64_t runId =
        QCoro::waitFor(coreapi::beginCarryOnJob("file_import", choiceText, encodedJobRecordJSON(control).value()))
            .value_or(0);
    if (runId <= 0)
        return 1;
    // The job is read back from the catalogue, so the decode timing and the control saves below
    // work on the row as it was stored.
    coreapi::CarryOnJob row;
    for (const coreapi::CarryOnJob& job : QCoro::waitFor(coreapi::openCarryOnJobs()).jobs)
        if (job.runId == runId)
            row = job;

    // The probe returns a default answer at once, so no look at the picked paths adds to the
    // timings.
    UnfinishedJobs jobs({.bindings = &registry,
                         .probe = [](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; }});
    // Encoded once, outside the timed calls, so that the bare write below measures the write alone
    // and stores the same bytes each round.
    const std::string text = encodedJobRecordJSON(control).value();
    const double encode = milliseconds([&] { (void)encodedJobRecordJSON(control); }, rounds);
    const double decode = milliseconds([&] { (void)decodeSavedJob(row); }, rounds);
    const double bareSet = milliseconds([&] { QCoro::waitFor(coreapi::setCarryOnControl(runId, text)); }, rounds);
    const double bareOpen = milliseconds([&] { QCoro::waitFor(coreapi::openCarryOnJobs()); }, rounds);
    // Covers a whole save: the write through UnfinishedJobs, then the read back and the decode. It
    // can be set against the separate encode, decode, write and list figures above.
    const double save = milliseconds(
        [&] {
            // A new revision makes each round's control differ from the one before. The lambda
            // changes the outer control, while the text encoded earlier keeps the old revision.
            control.revision = QUuid::createUuid();
            if (!QCoro::waitFor(jobs.saveControl(control, row)))
                std::fprintf(stderr, "a control save was not confirmed\n");
            // The call returns every open job, so the loop picks out this run's row and decodes no
            // other.
            for (const coreapi::CarryOnJob& job : QCoro::waitFor(coreapi::openCarryOnJobs()).jobs)
                if (job.runId == runId)
                    (void)decodeSavedJob(job);
        },
        rounds);
    // A new UnfinishedJobs is built each round, so no round can profit from what an earlier one
    // read. It runs a quarter of the rounds but at least one: 20 become 5, and 3 become 1.
    const double launchRead = milliseconds(
        [&] {
            UnfinishedJobs fresh({.bindings = &registry,
                                  .probe = [](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; }});
            QCoro::waitFor(fresh.readSavedJobs());
        },
        std::max(1, rounds / 4));
    // Both sizes belong to the texts encoded before the timed saves, and so to a control with half
    // its picks settled.
    std::printf("picks %d, choice %zu bytes, control %zu bytes\n", picks, choiceText.size(), text.size());
    std::printf("encode control            %8.2f ms\n", encode);
    std::printf("decode saved job          %8.2f ms\n", decode);
    std::printf("setCarryOnControl (bare)  %8.2f ms\n", bareSet);
    std::printf("openCarryOnJobs (bare)    %8.2f ms\n", bareOpen);
    std::printf("control save + decode     %8.2f ms\n", save);
    std::printf("launch read               %8.2f ms\n", launchRead);
    return 0;
}
