// Carry-on jobs: open runs with choice and control documents, and the file-import payload check.
#include "work_record/CarryOnJobs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "OpenCatalogueFixture.h"
#include "platform/log/testing/LogLines.h"
#include "support/FailureCounters.h"
#include "work_record/OperationLog.h"

namespace ovelmere::core {
namespace {

using Json = nlohmann::json;

// Job and attempt ids are written in lower case on purpose: the tests below check that case does
// not matter when ids are compared, and that the attempt is stored in upper case.
constexpr const char* kJob = "6f1c2b7a-1d2e-4f3a-9b8c-0a1b2c3d4e5f";
constexpr const char* kAttempt = "aa1c2b7a-1d2e-4f3a-9b8c-0a1b2c3d4e5f";
constexpr const char* kUuid = "bb1c2b7a-1d2e-4f3a-9b8c-0a1b2c3d4e5f";

// The binding names the catalogue the job belongs to. Its two parts are stored joined by a colon,
// so the default becomes abc:1:2:3:4.
Json choiceV2(const std::string& incarnation = "abc")
{
    return {{"version", 2}, {"jobID", kJob}, {"picks", Json::array({"/a"})},
        {"binding", {{"incarnation", incarnation}, {"fileIdentity", "1:2:3:4"}}}};
}

// The jobID has to be the one in the choice document; passing another id gives a control that is
// well formed but belongs to a different job.
Json controlV2(std::string jobId = kJob)
{
    return {{"version", 2}, {"triesByStage", Json::object()}, {"jobID", jobId}, {"attemptID", kAttempt}, {"revision", kUuid},
        {"cullingRequestID", kUuid}, {"settledItemIDs", Json::array({kUuid})}, {"forgottenItemIDs", Json::array()},
        {"stage", "intake"}};
}

class CarryOn : public testing::OpenCatalogue {};

TEST_F(CarryOn, BeginsListsAndClosesJobs)
{
    platform::testing::startLogLines();
    // This kind is refused, while " copy " further down is accepted and listed as "copy": blanks
    // around a kind are removed, but its spelling has to fit.
    EXPECT_FALSE(beginCarryOnJob("File Import", "{}", "{}"));
    EXPECT_FALSE(beginCarryOnJob("copy", "   ", "{}"));
    EXPECT_NE(platform::testing::takeLogLines().find("begin_carry_on_job: empty choice"), std::string::npos);

    const auto first = beginCarryOnJob(" copy ", "{\"files\":1}", "");
    const auto second = beginCarryOnJob("copy", "{\"files\":2}", "{\"done\":0}");
    ASSERT_TRUE(first && second);
    beginOperationLog("scan");  // an ordinary run is not a carry-on job
    CarryOnJobsResult open = openCarryOnJobs();
    ASSERT_TRUE(open.ok);
    ASSERT_EQ(open.jobs.size(), 2u);
    EXPECT_EQ(open.jobs[0].runId, *first);
    EXPECT_EQ(open.jobs[0].kind, "copy");
    EXPECT_EQ(open.jobs[0].controlJson, "");
    EXPECT_EQ(listOperationLogs(10).back().entryCount, 0u);  // payload events are not counted

    // The same control is sent twice. Both calls succeed, and the run has a single control entry
    // afterwards, so a repeat adds no row.
    EXPECT_TRUE(setCarryOnControl(*second, "{\"done\":5}"));
    EXPECT_TRUE(setCarryOnControl(*second, "{\"done\":5}"));
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM operation_log_entry WHERE run_id = ? AND reason_code = 'carry_on_control'",
                  {*second}),
        1);
    // Closing the run ends its life as a carry-on job: later controls are refused, just as for a
    // run that does not exist, and only the first job stays in the list.
    finishOperationLog(*second, "completed", {}, std::nullopt);
    EXPECT_FALSE(setCarryOnControl(*second, "{}"));
    EXPECT_FALSE(setCarryOnControl(9999, "{}"));
    EXPECT_EQ(openCarryOnJobs().jobs.size(), 1u);
}

TEST_F(CarryOn, FileImportsTakeTheirBindingAttemptAndStageFromThePayloads)
{
    const auto run = beginCarryOnJob("file_import", choiceV2().dump(), controlV2().dump());
    ASSERT_TRUE(run);
    // The binding and the attempt are copied from the documents into columns of the run. The
    // binding comes from the choice and the attempt from the control.
    EXPECT_EQ(value<std::string>("SELECT work_binding FROM operation_log WHERE id = ?", {*run}), "abc:1:2:3:4");
    EXPECT_EQ(value<std::string>("SELECT work_attempt FROM operation_log WHERE id = ?", {*run}),
        "AA1C2B7A-1D2E-4F3A-9B8C-0A1B2C3D4E5F");

    // The first nine characters, up to and including the first hyphen, stay in lower case and the
    // rest is in upper case. The control is accepted as the same job's, and its new stage reaches
    // the run's column.
    Json next = controlV2(std::string(kJob).substr(0, 9) + "1D2E-4F3A-9B8C-0A1B2C3D4E5F");  // same id, other case
    next["stage"] = "thumbnail";
    EXPECT_TRUE(setCarryOnControl(*run, next.dump()));
    EXPECT_EQ(value<std::string>("SELECT file_import_stage FROM operation_log WHERE id = ?", {*run}), "thumbnail");
    EXPECT_FALSE(setCarryOnControl(*run, controlV2(kUuid).dump()));  // another job's control

    // Without a version and a binding the import is still accepted, but its work_binding stays
    // NULL.
    const auto legacy = beginCarryOnJob("file_import", "{\"paths\":[\"/a\"]}", "{}");
    ASSERT_TRUE(legacy);
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM operation_log WHERE id = ? AND work_binding IS NULL", {*legacy}), 1);
}

TEST_F(CarryOn, ALegacyFileImportTakesItsBindingFromTheLegacySelectionAndKeepsIt)
{
    const auto run = beginCarryOnJob("file_import", "{\"version\":1,\"paths\":[\"/roll/a.jpg\"]}", "{\"version\":1}");
    ASSERT_TRUE(run);
    // The column name is pasted into the SQL text, so only literals may be passed. A NULL comes
    // back as nullopt, which is how the test sees a run that is not bound yet.
    auto stored = [&](const char* column) {
        return value<std::optional<std::string>>(std::string("SELECT ") + column + " FROM operation_log WHERE id = ?", {*run});
    };
    ASSERT_EQ(stored("work_binding"), std::nullopt);

    // Builds a version 2 control for a job whose choice is still version 1. The choice has no
    // binding, so the control carries one inside legacySelection. The empty lists are made with
    // Json::array() because empty braces would give null.
    auto withSelection = [](const std::string& incarnation, const char* stage) {
        Json control = controlV2();
        control["stage"] = stage;
        control["legacySelection"] = {{"picks", {{"/roll/a.jpg", true}}}, {"settledPaths", Json::array()},
            {"forgottenIndices", Json::array()}, {"binding", {{"incarnation", incarnation}, {"fileIdentity", "7:8"}}}};
        return control;
    };
    // The first control with a binding fixes it for the run: old and 7:8 are stored as old:7:8.
    ASSERT_TRUE(setCarryOnControl(*run, withSelection("old", "intake").dump()));
    EXPECT_EQ(stored("work_binding"), "old:7:8");
    EXPECT_EQ(stored("work_attempt"), "AA1C2B7A-1D2E-4F3A-9B8C-0A1B2C3D4E5F");

    // Once bound, every control must lead to the same catalogue and keep its legacy selection.
    struct Case { const char* name; Json control; bool accepted; };
    // This control is valid in itself and is the kind a version 2 job sends. It is refused only
    // because the run took its binding from a legacy selection.
    Json noSelection = controlV2();
    noSelection["stage"] = "cullingHandoff";
    Json unbound = withSelection("old", "cullingHandoff");
    unbound["legacySelection"].erase("binding");
    // The refused controls come first, so the run is still at its first stage while they are
    // tried. The accepted one is last because it moves the stage on.
    const Case cases[] = {
        {"another catalogue", withSelection("new", "cullingHandoff"), false},
        {"selection dropped", noSelection, false},
        {"selection without a binding", unbound, false},
        {"same catalogue, next stage", withSelection("old", "thumbnail"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each case, so that a refused control can be shown to leave the stage as it
        // was, even though the control names a later one.
        const std::optional<std::string> stageBefore = stored("file_import_stage");
        EXPECT_EQ(setCarryOnControl(*run, c.control.dump()), c.accepted);
        EXPECT_EQ(stored("work_binding"), "old:7:8");
        EXPECT_EQ(stored("file_import_stage"), c.accepted ? std::optional<std::string>(c.control["stage"]) : stageBefore);
    }
}

TEST_F(CarryOn, OneUnreadableJobRefusesTheWholeList)
{
    std::vector<int64_t> runs;
    for (int n = 0; n < 5; ++n) {
        const auto run = beginCarryOnJob("copy", "{\"files\":" + std::to_string(n) + "}", "");
        ASSERT_TRUE(run);
        runs.push_back(*run);
    }
    ASSERT_EQ(openCarryOnJobs().jobs.size(), 5u);
    // Takes away the start time of the third job, which makes that one row unreadable and leaves
    // the other four intact.
    exec("UPDATE operation_log SET started_at = NULL WHERE id = ?", {runs[2]});

    // The counter belongs to the process and may already have counted failures from other tests,
    // so only the difference is checked.
    const uint64_t droppedBefore = failureCount("open_carry_on_jobs");
    platform::testing::startLogLines();
    const CarryOnJobsResult open = openCarryOnJobs();
    const std::string lines = platform::testing::takeLogLines();
    // The list is refused as a whole although four jobs could be read. A shorter list marked ok
    // would look as if the fifth job did not exist.
    EXPECT_FALSE(open.ok);
    EXPECT_TRUE(open.jobs.empty());
    EXPECT_EQ(failureCount("open_carry_on_jobs"), droppedBefore + 1);
    EXPECT_NE(lines.find("open_carry_on_jobs: dropped 1 row(s); first error: "), std::string::npos) << lines;
    EXPECT_NE(lines.find("open_carry_on_jobs: 1 row(s) could not be read"), std::string::npos) << lines;
}

// Needs no catalogue: the check works on the document texts alone. Each control differs from a
// valid one in a single field, so a refusal can only come from that field.
TEST(FileImportPayloadCheck, RefusesMalformedControls)
{
    struct Case { const char* name; Json control; };
    Json capitalStage = controlV2();
    capitalStage["stage"] = "Intake";
    Json shortAttempt = controlV2();
    // Dropping the first character leaves 35 of the 36 that a UUID text has.
    shortAttempt["attemptID"] = std::string(kAttempt).substr(1);
    Json otherJob = controlV2(kUuid);
    const Case cases[] = {{"capital stage", capitalStage}, {"35-character attempt", shortAttempt}, {"other job", otherJob}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is a variant, and a plain string in it means that the payload was refused.
        const auto check = carry_on::checkFileImportPayload(choiceV2().dump(), std::nullopt, c.control.dump(), std::nullopt);
        EXPECT_TRUE(std::holds_alternative<std::string>(check));
    }
    // A colon separates the parts of a stored binding. With a:b as the incarnation, the joined
    // text could not be split back without doubt, so the document is refused.
    const auto colon = carry_on::checkFileImportPayload(choiceV2("a:b").dump(), std::nullopt, controlV2().dump(), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<std::string>(colon));
    // A version 1 choice is classed as legacy even though the control is not JSON at all, so an
    // unreadable control does not get it refused.
    const auto legacy = carry_on::checkFileImportPayload("{\"version\":1}", std::nullopt, "not json", std::nullopt);
    EXPECT_TRUE(std::holds_alternative<carry_on::Legacy>(legacy));
}

}  // namespace
}  // namespace ovelmere::core
