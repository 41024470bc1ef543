/*
 * Drives the Locations settings tab through its own buttons, then reads back its labels, the
 * alerts it raised and the preferences store. The fixture builds the tab over a preferences file
 * in temporary user folders and answers the folder question from m_answer, so a test sets the
 * answer first and clicks afterwards. Where saving matters, a second Preferences is opened on the
 * same file to see what reached the disk. The last two tests make storing fail and pin down which
 * alerts appear and in what order.
 */
#include "app/settings/LocationsSettingsTab.h"

#include <fstream>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "app/applephotos/ApplePhotosCopyOut.h"
#include "app/applephotos/ApplePhotosDownloadFolder.h"
#include "app/export/CopyToDestinationService.h"
#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/settings/PreferenceDefaults.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

// Members are destroyed in reverse order of declaration, so the two services go before the
// preferences and the notice they were built from, and the temporary folders go last. Keep that
// order when adding a member.
class LocationsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs an application object before the first widget is built, so this comes ahead of
        // anything that makes a tab.
        testing::ensureApplication();
        m_preferences = std::make_unique<platform::Preferences>(m_folders.root() / "config" / "preferences.json");
        registerPreferenceDefaults(*m_preferences);
        m_copyTo = std::make_unique<CopyToDestinationService>(*m_preferences, m_notice);
        m_store = std::make_unique<CopyDestinationBookmarkStore>(*m_preferences);
        fs::create_directories(m_folders.root() / "Chosen");
        // canonical() throws for a path that does not exist, hence the folder is created first. It
        // also resolves symbolic links, so the string can be compared with the path the tab shows
        // even when the temporary root lies behind a link.
        m_chosen = fs::canonical(m_folders.root() / "Chosen").string();
    }

    std::unique_ptr<LocationsSettingsTab> makeTab()
    {
        LocationsSettingsTab::Services services{
            .copyTo = m_copyTo.get(),
            .copyDestinations = m_store.get(),
            .chooseFolder = [this](const QString& message, const QString& prompt, const std::optional<std::string>&) {
                // The question is recorded before the answer is given, so m_asked holds cancelled
                // questions too. Message and button text are joined, as in "Choose a folder… /
                // Choose", which lets one comparison cover both.
                m_asked.push_back(message + " / " + prompt);
                return m_answer;
            }};
        return std::make_unique<LocationsSettingsTab>(*m_preferences, std::move(services));
    }

    // The Copy To destination's "Set…" button, found by its accessible name.
    static QPushButton* copyToSet(LocationsSettingsTab& tab)
    {
        // The tab has more than one "Set…" button, so the visible text would not tell them apart.
        // A null result means the accessible name has changed, and callers assert on it before
        // clicking.
        for (QPushButton* button : tab.findChildren<QPushButton*>())
            if (button->accessibleName() == "Copy To Destination: Set\u2026")
                return button;
        return nullptr;
    }

    static std::string defaultFolder()
    {
        // Built from Qt's download location at the time of the call: a location of
        // /home/u/Downloads gives /home/u/Downloads/Ovelmere.
        return (fs::path(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString()) / "Ovelmere")
            .string();
    }

    testing::IsolatedUserFolders m_folders;
    std::unique_ptr<platform::Preferences> m_preferences;
    NoticeOnce m_notice;
    std::unique_ptr<CopyToDestinationService> m_copyTo;
    std::unique_ptr<CopyDestinationBookmarkStore> m_store;
    std::string m_chosen;
    // An empty answer stands for a cancelled folder question, and that is what a test gets until
    // it sets one.
    std::optional<std::string> m_answer{};
    QStringList m_asked;
};

TEST_F(LocationsFixture, TheApplePhotosFolderIsSetAndResetAndTheCopyOutFollowsIt)
{
    auto tab = makeTab();
    tab->show();
    EXPECT_EQ(tab->applePhotosValue()->text().toStdString(), defaultFolder());
    EXPECT_TRUE(tab->applePhotosDefaultNote()->isVisibleTo(tab.get()));
    EXPECT_FALSE(tab->applePhotosReset()->isEnabled());

    m_answer = m_chosen;
    tab->applePhotosSet()->click();
    EXPECT_EQ(m_asked.back(), "Choose a folder for edited copies of Apple Photos / Choose");
    EXPECT_EQ(tab->applePhotosValue()->text().toStdString(), m_chosen);
    EXPECT_FALSE(tab->applePhotosDefaultNote()->isVisibleTo(tab.get()));
    EXPECT_TRUE(tab->applePhotosReset()->isEnabled());
    // Opening the file afresh proves the bookmark was saved, which a look at m_preferences alone
    // could not.
    EXPECT_TRUE(platform::Preferences(m_preferences->file()).hasStoredValue(kApplePhotosDownloadDestinationKey));

    // A copy of a library original goes into the chosen folder.
    const fs::path original = m_folders.root() / "original.jpg";
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before the copy reads it.
    std::ofstream(original) << "pixels";
    const ApplePhotosCopyOutcome copied =
        copyOriginalOutToDownloadFolder(*m_preferences, original, "", "IMG_1.jpg", "ASSET-1");
    ASSERT_EQ(copied.kind, ApplePhotosCopyOutcome::Kind::copied) << copied.message;
    EXPECT_EQ(copied.path.parent_path().string(), m_chosen);

    tab->applePhotosReset()->click();
    EXPECT_EQ(tab->applePhotosValue()->text().toStdString(), defaultFolder());
    EXPECT_TRUE(tab->applePhotosDefaultNote()->isVisibleTo(tab.get()));
    EXPECT_FALSE(tab->applePhotosReset()->isEnabled());
    // Reset removes the key instead of storing the default path, so the file again holds no choice
    // at all.
    EXPECT_FALSE(platform::Preferences(m_preferences->file()).hasStoredValue(kApplePhotosDownloadDestinationKey));
}

TEST_F(LocationsFixture, AChosenFolderThatIsGoneFallsBackToTheDefault)
{
    const fs::path gone = m_folders.root() / "Gone";
    fs::create_directories(gone);
    // The folder must still exist here, because a bookmark cannot be made of a missing one. It is
    // removed only afterwards, and before the tab is built.
    ASSERT_TRUE(setApplePhotosDownloadFolder(*m_preferences, gone));
    fs::remove(gone);
    auto tab = makeTab();
    tab->show();
    EXPECT_EQ(tab->applePhotosValue()->text().toStdString(), defaultFolder());
    EXPECT_TRUE(tab->applePhotosDefaultNote()->isVisibleTo(tab.get()));
    EXPECT_FALSE(m_preferences->hasStoredValue(kApplePhotosDownloadDestinationKey)) << "the dead bookmark is dropped";
}

TEST_F(LocationsFixture, TheCopyToDefaultIsSetAndClearedOnlyAfterClear)
{
    auto tab = makeTab();
    tab->show();
    EXPECT_EQ(tab->copyToValue()->text(), "(not set)");
    EXPECT_FALSE(tab->copyToClear()->isEnabled());
    EXPECT_FALSE(tab->removableSet()->isEnabled()) << "no removable-import service here";
    EXPECT_EQ(tab->removableValue()->text(), "(not set)");

    // The same button is clicked with no answer and then with a folder, so the first click shows
    // that cancelling leaves the label alone.
    m_answer = std::nullopt;
    QPushButton* set = copyToSet(*tab);
    ASSERT_NE(set, nullptr);
    set->click();
    EXPECT_EQ(tab->copyToValue()->text(), "(not set)") << "cancelled: nothing changes";

    m_answer = m_chosen;
    set->click();
    EXPECT_EQ(m_asked.back(), "Choose a default destination for Copy To / Use This Folder");
    EXPECT_EQ(tab->copyToValue()->text().toStdString(), m_chosen);
    EXPECT_TRUE(tab->copyToClear()->isEnabled());

    {
        // The answerer is limited to this block, so its list of seen alerts holds just this
        // click's alert and the "Clear" answer below starts anew.
        testing::AlertAnswerer answers({"Cancel"});
        tab->copyToClear()->click();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "Clear saved Copy To default destination?");
    }
    EXPECT_EQ(tab->copyToValue()->text().toStdString(), m_chosen);
    EXPECT_TRUE(m_preferences->hasStoredValue(CopyToDestinationService::kDefaultKey));
    {
        testing::AlertAnswerer answers({"Clear"});
        tab->copyToClear()->click();
    }
    EXPECT_EQ(tab->copyToValue()->text(), "(not set)");
    EXPECT_FALSE(m_preferences->hasStoredValue(CopyToDestinationService::kDefaultKey));

    // No object name is given, so this takes whichever checkbox Qt finds first in the tab. Another
    // checkbox added to the tab could change which one that is.
    auto* organize = tab->findChild<QCheckBox*>();
    ASSERT_NE(organize, nullptr);
    // Two clicks turn the choice on and off again. The value ends as false, and hasStoredValue
    // tells that written false from a key that was never stored.
    organize->click();
    organize->click();
    EXPECT_FALSE(platform::Preferences(m_preferences->file()).boolValue("copyOrganizeByDate"));
    EXPECT_TRUE(platform::Preferences(m_preferences->file()).hasStoredValue("copyOrganizeByDate"));
}

TEST_F(LocationsFixture, ADefaultThatCannotBeKeptIsRefusedAndSaidSoOnEveryTry)
{
    auto tab = makeTab();
    tab->show();
    QPushButton* set = copyToSet(*tab);
    ASSERT_NE(set, nullptr);
    m_answer = (m_folders.root() / "Unmounted").string();  // no bookmark is made of a folder that is not there

    // One answer more than the two alerts expected. The counts below show which click raised which
    // alert.
    testing::AlertAnswerer answers({"OK", "OK", "OK"});
    set->click();  // the Copy To list notice, which says the default is unchanged too
    const size_t afterFirst = answers.seen().size();
    ASSERT_EQ(afterFirst, 1u);
    EXPECT_EQ(answers.seen()[0].title, "This folder wasn't added to your Copy To list");
    // The list notice is not shown twice in a run: the folder goes on to the default's own
    // setting, which cannot keep it either and says so.
    set->click();
    ASSERT_EQ(answers.seen().size(), afterFirst + 1);
    EXPECT_EQ(answers.seen().back().title, "This folder wasn't set as your default destination");
    EXPECT_EQ(tab->copyToValue()->text(), "(not set)");
    EXPECT_FALSE(m_preferences->hasStoredValue(CopyToDestinationService::kDefaultKey));
}

// Here the folder exists but saving fails, and one click brings both alerts, the list's first. The
// blocking folder takes the preferences file's own path, so nothing may be saved before it is
// created: create_directories fails where a regular file is in the way.
TEST_F(LocationsFixture, ADefaultNotSavedIsSaidSoAfterTheListNoticeOfTheSameSet)
{
    auto tab = makeTab();
    tab->show();
    QPushButton* set = copyToSet(*tab);
    ASSERT_NE(set, nullptr);
    // A folder where the preferences file belongs: neither the list nor the default can be saved.
    fs::create_directories(m_preferences->file() / "blocked");
    m_answer = m_chosen;

    testing::AlertAnswerer answers({"OK", "OK"});
    set->click();
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[0].title, "This folder wasn't added to your Copy To list");
    EXPECT_EQ(answers.seen()[1].title, "This folder wasn't set as your default destination");
    EXPECT_EQ(tab->copyToValue()->text(), "(not set)");
    // This asks the live preferences, not the file: after a failed save the value must not linger
    // in memory either.
    EXPECT_FALSE(m_preferences->hasStoredValue(CopyToDestinationService::kDefaultKey));
}

}  // namespace
}  // namespace ovelmere
