/*
 * Checks the table of registered preference defaults, the lookups that turn stored raw values into
 * choices, and the handling of stored editors. Registering feeds several of these: it supplies the
 * value for a key that is not stored, tells the store which kind a state key has, and normalises
 * both editor keys. The tests therefore write a preferences file or set values, register, and read
 * back through the same object or a new one on the same file. Desktop entries and application
 * lists are made up by the tests, so installed applications play no part.
 */
#include "app/settings/PreferenceDefaults.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/settings/EditorChoices.h"
#include "app/settings/PreferenceEnums.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

TEST(RegisteredPreferenceDefaults, EveryKeyReadsItsDefaultInAnEmptyStore)
{
    testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    registerPreferenceDefaults(preferences);

    const std::vector<RegisteredDefault>& table = registeredPreferenceDefaults();
    // The exact count makes an added or dropped default fail here, so the number has to change
    // along with the table.
    ASSERT_EQ(table.size(), 35u);
    std::set<std::string> keys;
    for (const RegisteredDefault& entry : table) {
        SCOPED_TRACE(entry.key);
        // insert() reports false in its second field when the key was already in the set, which is
        // how a duplicate shows.
        EXPECT_TRUE(keys.insert(entry.key).second) << "each key once";
        EXPECT_EQ(preferences.value(entry.key), entry.value);
    }
    struct Case { const char* key; nlohmann::json value; };
    // The loop above compares the store with the table it was filled from, so a wrong value in the
    // table would pass it. These rows spell some defaults out and catch that.
    const Case cases[] = {
        {"showRawJpegPairsAsOne", true},          {"imagesPerPage", 50},
        {"browseThumbnailSide", 64.0},            {"browseColumns", "focalLength,aperture,shutter,iso"},
        {"resizedCustomFormat", "jpeg"},          {"editorSaveFormat", "jpegMax"},
        {"defaultJpegEditor", ""},                {"backupCollisionPolicy", "currentWins"},
        {"photosMediaTypeDefault", 2},            {"textSizePreference", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(preferences.value(c.key), c.value);
    }
    // The two ends are checked as a sample of the table's order.
    EXPECT_EQ(table.front().key, "showFileExtensions");
    EXPECT_EQ(table.back().key, "backupCollisionPolicy");
    EXPECT_TRUE(preferences.storedKeys().empty()) << "registering writes nothing";
}

TEST(RegisteredPreferenceDefaults, ARemovedValueReadsItsDefaultAgain)
{
    testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    registerPreferenceDefaults(preferences);
    preferences.setInteger("imagesPerPage", 200);
    preferences.setString("browseColumns", "iso");
    EXPECT_EQ(preferences.integerValue("imagesPerPage"), 200);
    // Removing is different from writing the default: the key leaves the store and the registered
    // value answers again, so 200 goes back to 50.
    preferences.remove("imagesPerPage");
    preferences.remove("browseColumns");
    EXPECT_EQ(preferences.integerValue("imagesPerPage"), 50);
    EXPECT_EQ(preferences.stringValue("browseColumns"), "focalLength,aperture,shutter,iso");
}

// What the launch does with the store: the state keys' kinds come with the defaults, so a flag, a
// list or a bookmark of the wrong kind is copied aside and named before an area writes over it.
TEST(RegisteredPreferenceDefaults, StateOfTheWrongKindIsCopiedAndNamedAtTheLaunch)
{
    testing::TempDir folder;
    // Eight state keys, four of them of the wrong kind: text where a flag, a list, a bookmark and
    // a number belong. The other four are sound and must come through untouched.
    const std::string stored = R"({"thumbnailBuildInProgress": "maybe", "copyImportUnfinishedRuns": "run-1",
        "copyToDefaultDestinationBookmark": "/media/card", "scanThroughputFilesPerSecond": "fast",
        "thumbnailStampBackfillLastID": 41, "searchIndexPassPending": true, "searchIndexWalkedVersion": "v3",
        "processingStatusLastResults": {}})";
    // The file has to be complete before Preferences opens it. The unnamed stream closes at the
    // end of this statement.
    std::ofstream(folder / "preferences.json") << stored;
    platform::Preferences preferences(folder / "preferences.json");
    registerPreferenceDefaults(preferences);
    EXPECT_FALSE(preferences.value("lastDismissedCloudNoticeCount").has_value()) << "no default answers for state";

    // Must follow the registering, which is where the store learns the kinds it compares the
    // values with.
    preferences.keepCopyOfMistypedValues();
    ASSERT_TRUE(preferences.loadProblem());
    // The bad keys are named in alphabetical order, not in the order of the file, where
    // thumbnailBuildInProgress comes first.
    EXPECT_NE(preferences.loadProblem()->find("\"copyImportUnfinishedRuns\", \"copyToDefaultDestinationBookmark\", "
                                              "\"scanThroughputFilesPerSecond\", \"thumbnailBuildInProgress\";"),
              std::string::npos)
        << *preferences.loadProblem();
    std::ifstream copy(folder / "preferences.json.mistyped");
    // The copy is compared as text with what was written, so it has to be the file as it was, not
    // the values written out anew.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), stored);
    // Once copied aside, the four mistyped keys no longer count as stored, while the sound four
    // remain, the empty object among them.
    EXPECT_EQ(preferences.storedKeys(), (std::vector<std::string>{"processingStatusLastResults", "searchIndexPassPending",
                                                                  "searchIndexWalkedVersion",
                                                                  "thumbnailStampBackfillLastID"}));
}

TEST(PreferenceEnums, TextSizeGivesItsScaleAndTheSettingsFont)
{
    struct Case { int64_t stored; double scale; double font; };
    // The font column is 13 times the scale: 13 × 1.25 = 16.25 and 13 × 1.55 = 20.15. The product
    // is compared with a small tolerance because it is a floating-point result.
    const Case cases[] = {
        {0, 1.1, 14.3}, {1, 1.25, 16.25}, {2, 1.4, 18.2}, {3, 1.55, 20.15},
        {4, 1.1, 14.3}, {-1, 1.1, 14.3},  // outside 0...3 reads as Small
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_DOUBLE_EQ(uiTextScaleForStored(c.stored), c.scale);
        EXPECT_NEAR(settingsBaseFontSize(uiTextScaleForStored(c.stored)), c.font, 1e-9);
    }
    // The strict lookup returns nothing for 4, while the lookup for stored values above turns the
    // same 4 into the Small scale.
    EXPECT_FALSE(textSizePreferenceFromRaw(4));
    EXPECT_EQ(displayName(TextSizePreference::extraLarge), "Extra Large");
}

TEST(PreferenceEnums, LookupsAcceptOnlyTheirRawValues)
{
    EXPECT_EQ(mediaTypeForStored(0), MediaTypePreference::stillsOnly);
    EXPECT_EQ(mediaTypeForStored(1), MediaTypePreference::videosOnly);
    // Two lookups treat 7 differently: mediaTypeForStored falls back to a usable choice, and
    // mediaTypePreferenceFromRaw reports that there is none.
    EXPECT_EQ(mediaTypeForStored(7), MediaTypePreference::both) << "any other value shows both";
    EXPECT_FALSE(mediaTypePreferenceFromRaw(7));
    EXPECT_EQ(dateOrderingFromRaw(2), DateOrdering::newestYearsOldestDates);
    EXPECT_FALSE(dateOrderingFromRaw(4));
    EXPECT_EQ(displayName(DateOrdering::oldestYearsNewestDates), "Oldest years, newest dates");

    struct Case { const char* stored; std::optional<BackupCollisionPolicyPreference> policy; };
    // The match is exact: another capital letter, a trailing space or an empty text gives no
    // policy, with no trimming and no fallback.
    const Case cases[] = {
        {"currentWins", BackupCollisionPolicyPreference::currentWins},
        {"ask", BackupCollisionPolicyPreference::ask},
        {"backupWins", BackupCollisionPolicyPreference::backupWins},
        {"CurrentWins", std::nullopt},
        {"ask ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(backupCollisionPolicyFromRaw(c.stored), c.policy);
    }
}

// Desktop entries in temporary XDG folders: $XDG_DATA_HOME/applications and one data dir.
class EditorEntriesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both variables are replaced, so a lookup sees the two temporary folders and not the
        // entries installed on the machine. The folders are created here because writing a file
        // does not create its parents.
        m_environment.set("XDG_DATA_HOME", (m_root / "home").string());
        m_environment.set("XDG_DATA_DIRS", (m_root / "system").string());
        fs::create_directories(m_root / "home" / "applications");
        fs::create_directories(m_root / "system" / "applications");
    }

    // Writes a small but complete entry that opens JPEG files and returns its path. The file name
    // doubles as the application's name.
    fs::path entry(const std::string& where, const std::string& name)
    {
        const fs::path file = m_root / where / "applications" / name;
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=viewer %f\n"
                            << "MimeType=image/jpeg;\n";
        return file;
    }

    testing::TempDir m_root;
    testing::ScopedEnvironment m_environment;
};

TEST_F(EditorEntriesFixture, AStoredEntryIdBecomesThePathOfTheOneEntryWithIt)
{
    const fs::path single = entry("home", "org.example.Single.desktop");
    entry("home", "org.example.Twice.desktop");
    entry("system", "org.example.Twice.desktop");
    testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");

    struct Case { std::string stored; std::string normalised; };
    // The suffix may be left out of an id. An id found in both folders becomes empty, since
    // neither entry is preferred, and so does one found in none. Only the absolute path is kept
    // without a lookup, even though nothing exists there.
    const std::vector<Case> cases = {
        {"org.example.Single.desktop", single.string()},
        {"org.example.Single", single.string()},
        {"org.example.Missing.desktop", ""},
        {"org.example.Twice.desktop", ""},
        {"/opt/editor/editor.desktop", "/opt/editor/editor.desktop"},  // a path stays as it is
        {"editors/org.example.Single.desktop", ""},  // not a path: looked up, and there is none
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The defaults are not registered yet, so the change seen in each round comes from
        // normalizeStoredEditor alone.
        preferences.setString("defaultJpegEditor", c.stored);
        normalizeStoredEditor(preferences, "defaultJpegEditor");
        EXPECT_EQ(preferences.stringValue("defaultJpegEditor"), c.normalised);
    }
    // At launch both keys are normalised, and what changed is in the file.
    preferences.setString("defaultRawEditor", "org.example.Single.desktop");
    // Registering does the normalising by itself here. The result is read through a new
    // Preferences, so it must have been saved and not just changed in memory.
    registerPreferenceDefaults(preferences);
    EXPECT_EQ(platform::Preferences(folder / "preferences.json").stringValue("defaultRawEditor"), single.string());
}

TEST(EditorChoices, RawEditorsAreTheApplicationsThatOpenEveryRawExtension)
{
    const auto app = [](const char* name) {
        return platform::DesktopApplication{.desktopFile = std::string("/apps/") + name + ".desktop", .name = name};
    };
    // Develop appears twice under nef and Paint twice under jpg, to show that repeats are dropped.
    // Viewer is missing from arw and Develop from orf, which narrows the later results.
    const std::map<std::string, std::vector<platform::DesktopApplication>> opening = {
        {"nef", {app("Develop"), app("Viewer"), app("Develop")}},
        {"cr2", {app("Viewer"), app("Develop")}},
        {"arw", {app("Develop")}},
        {"orf", {app("Viewer")}},
        {"jpg", {app("Paint"), app("Paint"), app("Viewer")}},
    };
    const ApplicationsForExtension lookup = [&](const std::string& extension) {
        const auto found = opening.find(extension);
        // An extension without a row gives an empty list, the same as one that no application
        // opens.
        return found == opening.end() ? std::vector<platform::DesktopApplication>{} : found->second;
    };
    const auto names = [](const std::vector<platform::DesktopApplication>& applications) {
        std::vector<QString> shown;
        for (const platform::DesktopApplication& application : applications)
            shown.push_back(application.name);
        return shown;
    };
    EXPECT_EQ(names(rawEditorCandidates({"nef", "cr2"}, lookup)), (std::vector<QString>{"Develop", "Viewer"}))
        << "in the first extension's order, each once";
    // Adding arw drops Viewer, which opens nef and cr2 but not arw.
    EXPECT_EQ(names(rawEditorCandidates({"nef", "cr2", "arw"}, lookup)), std::vector<QString>{"Develop"});
    EXPECT_TRUE(rawEditorCandidates({"nef", "arw", "orf"}, lookup).empty()) << "none opens them all";
    // With no extensions, every application would trivially open them all. The answer is an empty
    // list instead.
    EXPECT_TRUE(rawEditorCandidates({}, lookup).empty());
    EXPECT_EQ(names(jpegEditorCandidates(lookup)), (std::vector<QString>{"Paint", "Viewer"}));
}

}  // namespace
}  // namespace ovelmere
