/*
 * Lets a test run a whole editor save with no real panel: the constructor puts the journal and a
 * scripted panel into the services, openForSaving waits until the photo is displayed, and save
 * runs saveEditedPhoto until saveFinished. The panel reads `answer` when it is asked, so a test
 * sets it first and can change it between saves.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "app/editor/tests/EditorTestFixture.h"

// The save fixture and file helpers shared by the EditorSaveFlow tests.
namespace ovelmere::testing::saveflow {

namespace fs = std::filesystem;

inline std::set<std::string> listing(const fs::path& folder)
{
    // A sorted set, so comparisons do not depend on the order in which the directory is iterated.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

inline std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An editor fixture whose save panel answers with the choice the test sets (none: Cancel).
struct SaveFixture : EditorFixture {
    // Shares the fixture's preferences, so a test can spoil or observe the journal's stored state
    // through its key.
    EditorSaveRecoveryJournal journal{preferences};
    std::optional<EditorSaveChoice> answer{};
    int panelShown = 0;

    SaveFixture()
    {
        services.saveJournal = &journal;
        // The lambda just forwards to a member coroutine, whose frame holds `this` without needing
        // the lambda's captures.
        services.presentSavePanel = [this](QWidget*, std::string, int) -> QCoro::Task<std::optional<EditorSaveChoice>> {
            return answerPanel();
        };
    }
    QCoro::Task<std::optional<EditorSaveChoice>> answerPanel()
    {
        ++panelShown;
        const std::optional<EditorSaveChoice> copy = answer;  // co_return would move from the member
        co_return copy;
    }
    std::unique_ptr<FloatingImageEditorModel> openForSaving(const coreapi::ImageRecord& record)
    {
        auto model = openModel(record);
        QElapsedTimer waited;
        waited.start();
        while (model->displayImage().isNull() && waited.elapsed() < 30000)
            QTest::qWait(10);
        EXPECT_FALSE(model->displayImage().isNull());
        return model;
    }
    // Runs one save to its end; the alerts it showed.
    std::vector<ovelmere::testing::SeenAlert> save(FloatingImageEditorModel& model, QStringList answers = {})
    {
        ovelmere::testing::AlertAnswerer answerer(answers);
        QSignalSpy finished(&model, &FloatingImageEditorModel::saveFinished);
        model.saveEditedPhoto();
        // The count comes first: wait() would sit out its timeout if the signal had already been
        // sent.
        EXPECT_TRUE(finished.count() > 0 || finished.wait(60000));
        return answerer.seen();
    }
    fs::path out(const std::string& name) const { return dir.path() / "out" / name; }
};

}  // namespace ovelmere::testing::saveflow
