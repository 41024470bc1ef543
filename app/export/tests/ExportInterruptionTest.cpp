// Trials that stop a copy or ZIP export the hard way. The test program runs itself as a child
// (ExportTrialChild.Run, told what to do through the environment), kills it mid-run with SIGKILL
// or lets it hit a file-size limit, and checks what the disk holds afterwards.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <zip.h>

#include "app/export/CopyPlanner.h"
#include "app/export/CopyService.h"
#include "app/export/StagedWrite.h"
#include "app/export/ZipExportService.h"
#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

// The process environment, which spawnChild copies so that the child keeps the parent's variables
// next to the trial's own.
extern char** environ;

using namespace ovelmere;
using ovelmere::testing::readText;
namespace fs = std::filesystem;

namespace {

// ExportTrialChild.Run works only when both variables are set. In an ordinary run of the test
// program they are absent and that test skips itself.
constexpr const char* kModeVariable = "OVELMERE_EXPORT_TRIAL";
constexpr const char* kFolderVariable = "OVELMERE_EXPORT_TRIAL_DIR";

// The seed fixes the content, so differently seeded sources differ and a copy can be compared byte
// for byte with its source.
void writeRandom(const fs::path& file, size_t bytes, unsigned seed)
{
    std::mt19937 random(seed);
    std::string data(bytes, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    std::ofstream(file, std::ios::binary) << data;
}

// Sources of several sizes, so that a kill is likely to land inside a file.
std::vector<coreapi::ImageRecord> makeSources(const fs::path& folder, int count, size_t bytes)
{
    fs::create_directories(folder);
    std::vector<coreapi::ImageRecord> records;
    for (int index = 0; index < count; ++index) {
        const fs::path file = folder / ("IMG_" + std::to_string(1000 + index) + ".jpg");
        // Each file is 4096 bytes larger than the one before: from a base of 3 MiB (3145728
        // bytes), index 59 gets 3387392 bytes.
        writeRandom(file, bytes + static_cast<size_t>(index) * 4096, static_cast<unsigned>(index));
        coreapi::ImageRecord record;
        record.id = index + 1;
        record.filePath = file.string();
        record.fileName = file.filename().string();
        record.fileSize = fs::file_size(file);
        records.push_back(record);
    }
    return records;
}

// The child's counterpart of makeSources: a separate process cannot receive the parent's records,
// so it rebuilds them from the folder. The directory order is unspecified and no trial may depend
// on it.
std::vector<coreapi::ImageRecord> recordsIn(const fs::path& folder)
{
    std::vector<coreapi::ImageRecord> records;
    for (const auto& entry : fs::directory_iterator(folder)) {
        coreapi::ImageRecord record;
        record.filePath = entry.path().string();
        record.fileName = entry.path().filename().string();
        record.fileSize = fs::file_size(entry.path());
        records.push_back(record);
    }
    return records;
}

pid_t spawnChild(const std::string& mode, const fs::path& folder, bool limitFileSize = false)
{
    const std::string filter = "--gtest_filter=ExportTrialChild.Run";
    char* const arguments[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<std::string> variables;
    // All strings must be in `variables` before the first pointer is taken below. A later
    // push_back could reallocate the vector and leave earlier pointers dangling.
    for (char** entry = environ; *entry; ++entry)
        variables.emplace_back(*entry);
    variables.push_back(std::string(kModeVariable) + "=" + mode);
    variables.push_back(std::string(kFolderVariable) + "=" + folder.string());
    // The child tests only whether this variable exists; its value is not read.
    if (limitFileSize)
        variables.push_back("OVELMERE_EXPORT_TRIAL_FSIZE=1");
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    // posix_spawn finds the end of the environment by this null pointer, as it does for the
    // arguments.
    environment.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn returns the error number itself, so 0 means that the child was started.
    EXPECT_EQ(::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environment.data()), 0);
    return child;
}

// Polls `done` before looking at the clock, so a condition that already holds succeeds without a
// sleep. The short interval lets a kill follow soon after the state it waits for.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The files below `folder` outside the staging folders. A child may still be writing there: a
// folder that goes away during the walk starts the walk again.
std::set<std::string> visibleNames(const fs::path& folder)
{
    for (;;) {
        std::set<std::string> names;
        std::error_code error;
        // A folder that cannot be opened, for instance because it does not exist, yields an empty
        // set and no retry.
        fs::recursive_directory_iterator entry(folder, error);
        if (error)
            return names;
        // The error_code overloads keep a vanished folder from throwing. A failed increment ends
        // the loop with `error` set, and the names gathered so far are dropped for a fresh walk.
        for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
            std::error_code typeError;  // an entry removed meanwhile is simply not listed
            // The search covers the whole path, so files at any depth inside a staging folder are
            // left out. The leading slash ties the match to the start of a path component.
            if (entry->is_regular_file(typeError) && entry->path().string().find("/.ovelmere-staging-") == std::string::npos)
                names.insert(entry->path().lexically_relative(folder).string());
        }
        if (!error)
            return names;
    }
}

bool hasStagingFolder(const fs::path& folder)
{
    // Looks at direct children only; rfind with position 0 is a test for the prefix.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(StagedWrite::kStagingPrefix, 0) == 0)
            return true;
    return false;
}

// True when the kill ended the child (rather than the child having finished first).
bool killAndReap(pid_t child)
{
    ::kill(child, SIGKILL);
    // Until waitpid has collected it, a finished child keeps its process id, so the signal cannot
    // reach an unrelated process. A child that exited before the signal reports a normal exit,
    // which makes the result false.
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status);
}

}  // namespace

// The child's side: does the work the parent asked for, then exits.
TEST(ExportTrialChild, Run)
{
    const char* mode = std::getenv(kModeVariable);
    const char* folderText = std::getenv(kFolderVariable);
    if (!mode || !folderText)
        GTEST_SKIP() << "runs only as the child of an interruption trial";
    const fs::path folder(folderText);
    if (std::getenv("OVELMERE_EXPORT_TRIAL_FSIZE")) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        // Soft and hard limit are both 1048576 bytes. They are set before any export work, and the
        // short report stays far below them.
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const std::vector<coreapi::ImageRecord> records = recordsIn(folder / "sources");
    // Opening truncates the file, so a second child in the same folder replaces the first one's
    // report.
    std::ofstream report(folder / "report.txt");
    if (std::string(mode) == "copy") {
        const CopyPlanner::Plan plan = CopyPlanner::planNow(records, folder / "destination", false,
                                                            CopyPlanner::CopyMode::withoutDuplicates);
        for (const CopyGroup& group : plan.groups) {
            const CopyService::Attempt attempt = CopyService::copyFileOperation(
                group.candidates.front(), folder / "destination" / group.destinationRelativePaths.front());
            // The enum values go out as plain numbers because the parent compares the text, for
            // example "3 1" for one failed attempt.
            report << static_cast<int>(attempt.kind) << " " << static_cast<int>(attempt.reason) << "\n";
        }
    } else {
        const ZipOutcome outcome =
            ZipExportService::build(ZipExportService::planEntries(records, false), "Trip",
                                    folder / "destination" / "Trip.zip", false, [] { return false; }, {});
        const auto destinationErrors = std::count_if(outcome.failedFiles.begin(), outcome.failedFiles.end(),
                                                     [](const CopyFailureRecord& record) {
                                                         return record.reason == FailureReason::destinationError;
                                                     });
        // Without a finalize error the line still ends in a space before the newline, which the
        // parent's expected text includes.
        report << outcome.zippedCount << " " << destinationErrors << " " << outcome.finalizeError.value_or("") << "\n";
    }
}

TEST(ExportInterruption, AKilledCopyLeavesNoPartialFileUnderAFinalName)
{
    ovelmere::testing::TempDir folder;
    // Sixty files of at least 3 MiB come to more than 180 MiB, which leaves time to kill the child
    // between the sixth visible file and the last.
    makeSources(folder / "sources", 60, 3 << 20);
    // On a loaded machine the child may finish before the kill lands; such a trial is repeated.
    bool killed = false;
    for (int trial = 0; trial < 5 && !killed; ++trial) {
        // Copies from an earlier trial would satisfy the wait below at once, so each trial starts
        // with a fresh destination.
        fs::remove_all(folder / "destination");
        fs::create_directories(folder / "destination");
        // Takes the name of source index 30 in advance: the run has to leave this file alone and
        // use another name for its own copy.
        std::ofstream(folder / "destination" / "IMG_1030.jpg") << "already here";
        const pid_t child = spawnChild("copy", folder.path());
        // Six names are the file placed above and five finished copies, which is why at least five
        // complete copies are required later.
        ASSERT_TRUE(waitFor([&] { return visibleNames(folder / "destination").size() >= 6; }));
        killed = killAndReap(child);
    }
    ASSERT_TRUE(killed);

    EXPECT_EQ(readText(folder / "destination" / "IMG_1030.jpg"), "already here");
    size_t complete = 0;
    for (const std::string& name : visibleNames(folder / "destination")) {
        if (name == "IMG_1030.jpg")
            continue;
        SCOPED_TRACE(name);
        // The prefix "01_version_" has 11 characters, so "01_version_IMG_1030.jpg" is compared
        // with the source "IMG_1030.jpg".
        const std::string source = name.rfind("01_version_", 0) == 0 ? name.substr(11) : name;
        EXPECT_EQ(readText(folder / "destination" / name), readText(folder / "sources" / source))
            << "every file under a final name is whole";
        ++complete;
    }
    EXPECT_GE(complete, 5u);

    // The next write into the folder sweeps what the killed run left.
    const StagedWrite::Outcome next = StagedWrite::write(folder / "destination" / "after.txt", false,
                                                         [](const fs::path& file) -> std::optional<FileWriteError> {
                                                             std::ofstream(file) << "x";
                                                             return std::nullopt;
                                                         });
    EXPECT_EQ(next.result, StagedWrite::Result::written);
    EXPECT_FALSE(hasStagingFolder(folder / "destination"));
}

TEST(ExportInterruption, AKilledZipExportLeavesNoArchive)
{
    ovelmere::testing::TempDir folder;
    makeSources(folder / "sources", 40, 4 << 20);
    bool killed = false;
    for (int trial = 0; trial < 5 && !killed; ++trial) {
        fs::remove_all(folder / "destination");
        fs::create_directories(folder / "destination");
        const pid_t child = spawnChild("zip", folder.path());
        // The archive's final name is expected to stay absent during the run, so the staging
        // folder is the sign that work has begun.
        ASSERT_TRUE(waitFor([&] { return hasStagingFolder(folder / "destination"); }));
        // Gives the child time to get into the writing before it is killed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        killed = killAndReap(child);
    }
    ASSERT_TRUE(killed);
    EXPECT_FALSE(fs::exists(folder / "destination" / "Trip.zip")) << "a half-written archive is never visible";
    EXPECT_TRUE(visibleNames(folder / "destination").empty());
    // No further write happens in this trial, so the sweep is called directly.
    StagedWrite::sweepLeftovers(folder / "destination");
    EXPECT_FALSE(hasStagingFolder(folder / "destination"));
}

TEST(ExportInterruption, AFullDiskFailsTheCopyAndTheZipWithNothingAtFinalNames)
{
    ovelmere::testing::TempDir folder;
    makeSources(folder / "sources", 3, 3 << 20);  // each larger than the 1 MiB limit
    fs::create_directories(folder / "destination");
    // Both modes share one destination that is not cleared in between. The checks at the end of
    // the first round also establish the empty start of the second.
    for (const std::string mode : {"copy", "zip"}) {
        SCOPED_TRACE(mode);
        const pid_t child = spawnChild(mode, folder.path(), true);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child has to reach its own end. Death by SIGXFSZ would show here as a signal, and
        // the report could be incomplete.
        ASSERT_TRUE(WIFEXITED(status));
        const std::string report = readText(folder / "report.txt");
        if (mode == "copy") {
            // Every attempt: copyFailed (3) with destinationError (1).
            EXPECT_EQ(report, "3 1\n3 1\n3 1\n");
        } else {
            // Each entry that did not fit is cut off again and recorded; with none left the
            // archive is discarded.
            EXPECT_EQ(report, "0 3 \n");
        }
        // Unlike a killed run, a failed one has to clean up after itself: no sweep is called
        // before the staging check.
        EXPECT_TRUE(visibleNames(folder / "destination").empty());
        EXPECT_FALSE(hasStagingFolder(folder / "destination"));
    }
}
