#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include "app/editor/stores/EditorJsonStoreFile.h"
#include "app/editor/stores/EditorPersonLabelStore.h"
#include "app/editor/stores/EditorRecipeStore.h"
#include "app/editor/stores/EditorStoreNotices.h"
#include "app/infrastructure/files/SetAsideFiles.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/testing/TempDir.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using editing::NegativeConversionRecipe;

namespace {

std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

std::vector<fs::path> setAsideFiles(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".unreadable-") != std::string::npos)
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// Takes write permission away from `folder` while it lives. As root, this thread's file access is
// also that of an unprivileged user meanwhile, or permissions would not bind.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(fs::path folder) : m_folder(std::move(folder)), m_root(::geteuid() == 0)
    {
        fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        if (m_root) {
            m_previousGroup = ::setfsgid(65534);  // each answers the identity it replaced
            m_previousUser = ::setfsuid(65534);
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_root) {
            ::setfsuid(static_cast<uid_t>(m_previousUser));
            ::setfsgid(static_cast<gid_t>(m_previousGroup));
        }
        fs::permissions(m_folder, fs::perms::owner_all);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    fs::path m_folder;
    bool m_root;
    int m_previousUser = 0;
    int m_previousGroup = 0;
};

NegativeConversionRecipe recipeWithExposure(double exposure)
{
    NegativeConversionRecipe recipe;
    recipe.exposure = exposure;
    return recipe;
}

}  // namespace

TEST(EditorRecipeStore, FirstWriteCreatesTheFolderAndLaterReadsSeeItInOrder)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    EditorStoreNoticeBox notices;
    EditorRecipeStore store(dir.path() / "Ovelmere", notices);

    EXPECT_EQ(std::get<std::optional<NegativeConversionRecipe>>(store.readNow("/p/a.jpg")), std::nullopt);
    store.setRecipe(recipeWithExposure(1.5), "/p/a.jpg", {});
    // A read submitted after the write sees it: one worker, submission order.
    const EditorRecipeReading reading = QCoro::waitFor(store.recipe("/p/a.jpg"));
    ASSERT_TRUE(std::holds_alternative<std::optional<NegativeConversionRecipe>>(reading));
    EXPECT_EQ(std::get<std::optional<NegativeConversionRecipe>>(reading), recipeWithExposure(1.5));
    // Keys are the literal path strings.
    EXPECT_EQ(std::get<std::optional<NegativeConversionRecipe>>(store.readNow("/p/./a.jpg")), std::nullopt);
    // Pretty-printed with sorted keys at every level.
    const std::string text = readText(dir.path() / "Ovelmere" / "EditorRecipes.json");
    EXPECT_NE(text.find("\n  \"/p/a.jpg\": {\n"), std::string::npos);
    EXPECT_LT(text.find("\"algorithmVersion\""), text.find("\"exposure\""));
    EXPECT_TRUE(notices.pending().empty());
}

TEST(EditorRecipeStore, RemovingAnAbsentPathLeavesTheFileUntouched)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    EditorStoreNoticeBox notices;
    EditorRecipeStore store(dir.path(), notices);
    ASSERT_EQ(store.writeNow(recipeWithExposure(1), "/p/a.jpg"), std::nullopt);
    const fs::path file = dir.path() / "EditorRecipes.json";
    writeText(file, readText(file) + "\n");  // a byte the store would not write itself
    const std::string before = readText(file);

    EXPECT_EQ(QCoro::waitFor(store.removeRecipe("/p/other.jpg")), std::nullopt);
    EXPECT_EQ(readText(file), before);
    EXPECT_EQ(QCoro::waitFor(store.removeRecipe("/p/a.jpg")), std::nullopt);
    EXPECT_EQ(std::get<std::optional<NegativeConversionRecipe>>(store.readNow("/p/a.jpg")), std::nullopt);
}

TEST(EditorRecipeStore, UndecodableStoresAreSetAsideOnceEachAndReadAsEmpty)
{
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"not JSON", "{ not json"},
        {"empty file", ""},
        {"an array", "[1, 2]"},
        {"a value that is no recipe", R"({"/p/a.jpg": {"conversionStage": "positive"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovelmere::testing::TempDir dir;
        EditorStoreNoticeBox notices;
        EditorRecipeStore store(dir.path(), notices);
        const fs::path file = dir.path() / "EditorRecipes.json";
        writeText(file, c.text);

        const EditorRecipeReading reading = store.readNow("/p/a.jpg");
        EXPECT_EQ(std::get<std::optional<NegativeConversionRecipe>>(reading), std::nullopt);
        EXPECT_FALSE(fs::exists(file));
        const std::vector<fs::path> aside = setAsideFiles(dir.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readText(aside[0]), c.text);
        const std::vector<EditorStoreNotice> pending = notices.pending();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0], (EditorStoreNotice{"EditorRecipes.json", file, EditorStoreNotice::SetAside{aside[0]}}));
    }
}

TEST(EditorRecipeStore, ASecondSetAsideInTheSameSecondTakesTheNextName)
{
    ovelmere::testing::TempDir dir;
    EditorStoreNoticeBox notices;
    const fs::path file = dir.path() / "EditorRecipes.json";
    const auto decodeNothing = [](const nlohmann::json&) -> EditorJsonStoreFile::Object { throw std::runtime_error("bad"); };
    // 10:20:30 UTC on 1 May 2024, twice.
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1714558830));
    for (const char* text : {"first", "second"}) {
        writeText(file, text);
        const auto outcome = EditorJsonStoreFile::read(file, decodeNothing, notices, at);
        EXPECT_TRUE(std::holds_alternative<EditorJsonStoreFile::Object>(outcome));
    }
    EXPECT_EQ(readText(dir.path() / "EditorRecipes.unreadable-2024-05-01T10-20-30Z.json"), "first");
    EXPECT_EQ(readText(dir.path() / "EditorRecipes.unreadable-2024-05-01T10-20-30Z-2.json"), "second");
    EXPECT_EQ(notices.pending().size(), 2u);
}

TEST(EditorRecipeStore, AllFiftyNamesTakenFailsAndLeavesTheStoreInPlace)
{
    ovelmere::testing::TempDir dir;
    EditorStoreNoticeBox notices;
    EditorRecipeStore store(dir.path(), notices);
    const fs::path file = dir.path() / "EditorRecipes.json";
    const auto now = std::chrono::system_clock::now();
    for (const auto at : {now, now + std::chrono::seconds(1)}) {
        for (int attempt = 0; attempt < 50; ++attempt)
            writeText(dir.path() / setAsideName("EditorRecipes.json", at, attempt), "x");
    }
    writeText(file, "broken");

    const EditorRecipeReading reading = store.readNow("/p/a.jpg");
    ASSERT_TRUE(std::holds_alternative<EditorRecipeStoreFailure>(reading));
    EXPECT_EQ(std::get<EditorRecipeStoreFailure>(reading).kind, EditorRecipeStoreFailure::Kind::decodeFailed);
    EXPECT_EQ(readText(file), "broken");
    EXPECT_TRUE(notices.pending().empty());
    // A write is refused too, and the unreadable file is not overwritten.
    EXPECT_EQ(store.writeNow(recipeWithExposure(1), "/p/a.jpg")->kind, EditorRecipeStoreFailure::Kind::decodeFailed);
    EXPECT_EQ(readText(file), "broken");
}

TEST(EditorRecipeStore, AFileThatCannotBeSetAsideSaysWhyAndStaysInPlace)
{
    // 10:20:30 UTC on 1 May 2024.
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1714558830));
    const auto decodeNothing = [](const nlohmann::json&) -> EditorJsonStoreFile::Object { throw std::runtime_error("bad"); };
    enum class Obstacle { everyNameTaken, readOnlyFolder };
    for (const Obstacle obstacle : {Obstacle::everyNameTaken, Obstacle::readOnlyFolder}) {
        SCOPED_TRACE(obstacle == Obstacle::everyNameTaken ? "every name taken" : "a read-only folder");
        ovelmere::testing::TempDir dir;
        const fs::path folder = dir.path() / "store";
        fs::create_directory(folder);
        fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        const fs::path file = folder / "EditorRecipes.json";
        writeText(file, "{}");
        EditorStoreNoticeBox notices;
        SetAsideRefusal expected{.kind = SetAsideRefusal::Kind::namesExhausted};
        EditorJsonStoreFile::ReadOutcome outcome;
        if (obstacle == Obstacle::everyNameTaken) {
            for (int attempt = 0; attempt < 50; ++attempt)
                writeText(folder / setAsideName("EditorRecipes.json", at, attempt), "x");
            outcome = EditorJsonStoreFile::read(file, decodeNothing, notices, at);
        } else {
            const fs::path first = folder / setAsideName("EditorRecipes.json", at, 0);
            expected = {.kind = SetAsideRefusal::Kind::couldNotMove,
                        .error = "Could not move \"" + file.string() + "\" to \"" + first.string() + "\": " +
                                 std::strerror(EACCES)};
            ReadOnlyFolder readOnly(folder);
            if (std::ofstream(folder / "probe").is_open() || readText(file) != "{}")
                GTEST_SKIP() << "the folder's permissions do not bind here";
            outcome = EditorJsonStoreFile::read(file, decodeNothing, notices, at);
        }

        const auto* failed = std::get_if<EditorJsonStoreFile::DecodeError>(&outcome);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->detail, "bad");  // the decoder's text, not the move's
        EXPECT_EQ(failed->refusal.kind, expected.kind);
        EXPECT_EQ(failed->refusal.error, expected.error);
        EXPECT_EQ(readText(file), "{}");
        EXPECT_TRUE(notices.pending().empty());
        if (obstacle == Obstacle::readOnlyFolder) {
            EXPECT_TRUE(setAsideFiles(folder).empty());
        }
    }
}

TEST(EditorRecipeStore, AFileThatCannotBeOpenedIsAReadFailureAndStaysPut)
{
    ovelmere::testing::TempDir dir;
    EditorStoreNoticeBox notices;
    EditorRecipeStore store(dir.path(), notices);
    fs::create_directory(dir.path() / "EditorRecipes.json");  // not a regular file
    const EditorRecipeReading reading = store.readNow("/p/a.jpg");
    ASSERT_TRUE(std::holds_alternative<EditorRecipeStoreFailure>(reading));
    EXPECT_EQ(std::get<EditorRecipeStoreFailure>(reading).kind, EditorRecipeStoreFailure::Kind::readFailed);
    EXPECT_TRUE(fs::is_directory(dir.path() / "EditorRecipes.json"));
    EditorRecipeStore noFolder({}, notices);
    EXPECT_EQ(std::get<EditorRecipeStoreFailure>(noFolder.readNow("/p/a.jpg")).description(),
              "The Application Support folder is unavailable.");
}

TEST(EditorStoreNotices, TitlesAndMessagesFollowTheStoreAndTheKind)
{
    const EditorStoreNotice recipesAside{"EditorRecipes.json", "/d/EditorRecipes.json",
                                         EditorStoreNotice::SetAside{"/d/EditorRecipes.unreadable-x.json"}};
    const EditorStoreNotice labelsWrite{"EditorPersonLabels.json", "/d/EditorPersonLabels.json",
                                        EditorStoreNotice::WriteFailed{"Disk full"}};
    const EditorStoreNotice labelsAside{"EditorPersonLabels.json", "/d/EditorPersonLabels.json",
                                        EditorStoreNotice::SetAside{"/d/EditorPersonLabels.unreadable-x.json"}};
    const EditorStoreNotice other{"Other.json", "/d/Other.json", EditorStoreNotice::ReadFailed{"EIO"}};

    EXPECT_EQ(recipesAside.title(), "Your saved editing adjustments couldn’t be read");
    EXPECT_EQ(labelsWrite.title(), "Names weren’t saved");
    EXPECT_EQ(other.title(), "Some changes weren’t saved");
    EXPECT_EQ(other.message(), "Ovelmere couldn’t read Other.json, so your latest change wasn’t saved. Your photographs are "
                               "unaffected.\nEIO\nThe file is here:\n/d/Other.json");
    // Only set-aside notices count for the title when there is one.
    EXPECT_EQ(combinedNoticeTitle({recipesAside, labelsWrite}), "Your saved editing adjustments couldn’t be read");
    EXPECT_EQ(combinedNoticeTitle({recipesAside, labelsAside}), "Some saved editing data couldn’t be read");
    EXPECT_EQ(combinedNoticeTitle({labelsWrite, other}), "Some changes weren’t saved");

    const std::vector<EditorStoreNoticeEvent> events = operationLogEvents({recipesAside});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].reasonCode, "editor_store_set_aside");
    EXPECT_EQ(events[0].message.find('\n'), std::string::npos);
    EXPECT_NE(events[0].message.find("The set-aside file is here: /d/EditorRecipes.unreadable-x.json"), std::string::npos);
}

TEST(EditorStoreNotices, OneAlertShowsEveryPendingNoticeOnceAndRevealsTheirFiles)
{
    ovelmere::testing::ensureApplication();
    EditorStoreNoticeBox box;
    int recorded = 0;
    box.setRecorder([&recorded](const EditorStoreNotice&) { ++recorded; });
    const EditorStoreNotice aside{"EditorRecipes.json", "/d/EditorRecipes.json", EditorStoreNotice::SetAside{"/d/aside.json"}};
    const EditorStoreNotice write{"EditorPersonLabels.json", "/d/EditorPersonLabels.json", EditorStoreNotice::WriteFailed{"full"}};
    EXPECT_TRUE(box.enqueue(aside));
    EXPECT_FALSE(box.enqueue(aside));
    EXPECT_TRUE(box.enqueue(write));
    EXPECT_EQ(recorded, 2);

    std::vector<std::string> revealed;
    ovelmere::testing::AlertAnswerer answerer({"Show in the file manager"});
    auto first = presentPendingEditorStoreNotices(box, nullptr,
                                                  [&revealed](std::vector<std::string> paths) { revealed = paths; });
    auto second = presentPendingEditorStoreNotices(box, nullptr, {});
    EXPECT_TRUE(second.isReady()) << "while the first is up: nothing more";
    QCoro::waitFor(first);
    EXPECT_EQ(revealed.size(), size_t(2));
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, "Your saved editing adjustments couldn’t be read");
    EXPECT_EQ(answerer.seen()[0].informativeText, aside.message() + "\n\n" + write.message());
    EXPECT_EQ(revealed, (std::vector<std::string>{"/d/aside.json", "/d/EditorPersonLabels.json"}));
    EXPECT_TRUE(box.pending().empty());
}

// The alert holds the whole application; one that goes with its window unanswered still ends
// the presentation, so the next notice gets an alert of its own.
TEST(EditorStoreNotices, AnAlertGoneWithItsWindowEndsThePresentation)
{
    ovelmere::testing::ensureApplication();
    EditorStoreNoticeBox box;
    ASSERT_TRUE(box.enqueue({"EditorRecipes.json", "/d/EditorRecipes.json", EditorStoreNotice::SetAside{"/d/aside.json"}}));
    auto window = std::make_unique<QWidget>();
    auto presenting = presentPendingEditorStoreNotices(box, window.get(), {});
    auto* alert = window->findChild<QMessageBox*>(QStringLiteral("editorStoreNoticeAlert"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    window.reset();
    QCoro::waitFor(presenting);

    const EditorStoreNotice next{"EditorPersonLabels.json", "/d/EditorPersonLabels.json", EditorStoreNotice::WriteFailed{"full"}};
    ASSERT_TRUE(box.enqueue(next));
    ovelmere::testing::AlertAnswerer answerer({"OK"});
    QCoro::waitFor(presentPendingEditorStoreNotices(box, nullptr, {}));
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, next.title());
}

TEST(EditorPersonLabelStore, LabelsRoundTripAndFailuresFallBackToNone)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    EditorStoreNoticeBox notices;
    EditorPersonLabelStore store(dir.path(), notices);
    EXPECT_TRUE(QCoro::waitFor(store.labels("/p/a.jpg")).empty());

    EditorPersonLabel plain{.ordinal = 1};
    EditorPersonLabel named{.ordinal = 2, .position = "left", .customName = "Ada"};
    store.setLabels({plain, named}, "/p/a.jpg", {});
    store.setLabels({plain}, "/p/b.jpg", {});
    EXPECT_EQ(QCoro::waitFor(store.labels("/p/a.jpg")), (std::vector<EditorPersonLabel>{plain, named}));
    EXPECT_EQ(QCoro::waitFor(store.labels("/p/b.jpg")), std::vector<EditorPersonLabel>{plain});
    const std::string text = readText(dir.path() / "EditorPersonLabels.json");
    EXPECT_EQ(text.find("\"customName\"", text.find("/p/b.jpg")), std::string::npos);  // absent keys stay out

    store.setLabels({}, "/p/b.jpg", {});
    store.setLabels({}, "/p/a.jpg", {});
    store.waitForIdle();
    EXPECT_EQ(readText(dir.path() / "EditorPersonLabels.json"), "{}");

    // An undecodable file is set aside once and reads as no labels.
    writeText(dir.path() / "EditorPersonLabels.json", "[]");
    EXPECT_TRUE(QCoro::waitFor(store.labels("/p/a.jpg")).empty());
    EXPECT_EQ(setAsideFiles(dir.path()).size(), 1u);
    EXPECT_EQ(notices.pending().size(), 1u);
}

TEST(EditorPersonLabelStore, AnUnencodableLabelGivesAWriteFailedNoticeAndKeepsTheFile)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    EditorStoreNoticeBox notices;
    EditorPersonLabelStore store(dir.path(), notices);
    store.setLabels({EditorPersonLabel{.ordinal = 1}}, "/p/a.jpg", {});
    store.waitForIdle();
    const std::string before = readText(dir.path() / "EditorPersonLabels.json");

    EditorPersonLabel broken{.ordinal = 2};
    broken.anchor.areaFraction = std::numeric_limits<double>::quiet_NaN();
    bool completed = false;
    store.setLabels({broken}, "/p/b.jpg", [&completed] { completed = true; });
    store.waitForIdle();

    EXPECT_TRUE(completed);
    EXPECT_EQ(readText(dir.path() / "EditorPersonLabels.json"), before);
    const std::vector<EditorStoreNotice> pending = notices.pending();
    ASSERT_EQ(pending.size(), 1u);
    const auto* failed = std::get_if<EditorStoreNotice::WriteFailed>(&pending[0].kind);
    ASSERT_NE(failed, nullptr);
    EXPECT_NE(failed->detail.find("non-finite"), std::string::npos);
}
