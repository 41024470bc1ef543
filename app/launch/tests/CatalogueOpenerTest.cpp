#include "app/launch/CatalogueOpener.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

TEST(CatalogueTrouble, TheAlertSaysWhatIsWrongAndOffersOnlyWhatCanHelp)
{
    testing::TempDir folder;
    const std::filesystem::path catalogue = folder.path() / "catalogue.db";
    const CatalogueTrouble missing = diagnoseCatalogueTrouble(catalogue);
    EXPECT_FALSE(missing.mayBeSetAside) << "nothing is there to set aside";
    EXPECT_TRUE(catalogueFailureText(missing, {"b.zip"}).ends_with("then try opening it again."));

    std::ofstream(catalogue) << "not a database";
    const CatalogueTrouble damaged = diagnoseCatalogueTrouble(catalogue);
    ASSERT_TRUE(damaged.mayBeSetAside);
    const std::string text = catalogueFailureText(damaged, {"a.zip", "b.zip", "c.zip", "d.zip", "e.zip", "f.zip"});
    EXPECT_NE(text.find("\u201C" + catalogue.string() + "\u201D could not be read"), std::string::npos) << text;
    EXPECT_NE(text.find("Restore from Backup\u2026: a.zip, b.zip, c.zip, d.zip, e.zip and 1 more."), std::string::npos)
        << text;
    EXPECT_EQ(catalogueFailureText(damaged, {}).find("Restore from Backup"), std::string::npos);
}

TEST(CatalogueTrouble, SettingAsideMovesTheFileAndItsLogAndNeverReplacesAnEarlierOne)
{
    testing::TempDir folder;
    const std::filesystem::path catalogue = folder.path() / "catalogue.db";
    for (int round = 1; round <= 2; ++round) {
        std::ofstream(catalogue) << "round " << round;
        std::ofstream(catalogue.string() + ".wal") << "log " << round;
        const SetAsideCatalogue moved = setAsideDamagedCatalogue(catalogue, "2026-12-28 19.20.05");
        ASSERT_TRUE(moved.failure.empty()) << moved.failure;
        EXPECT_EQ(moved.movedTo.filename(), round == 1 ? "catalogue (damaged 2026-12-28 19.20.05).db"
                                                       : "catalogue (damaged 2026-12-28 19.20.05) 2.db");
        EXPECT_FALSE(std::filesystem::exists(catalogue));
        EXPECT_TRUE(std::filesystem::exists(moved.movedTo.string() + ".wal"));
    }
    std::ifstream first(folder.path() / "catalogue (damaged 2026-12-28 19.20.05).db");
    std::string kept;
    std::getline(first, kept);
    EXPECT_EQ(kept, "round 1");
}

}  // namespace
}  // namespace ovelmere
