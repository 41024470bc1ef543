// The incarnation token, the retained catalogue file and the rotations, on real files.
#include "catalogue_incarnation/CatalogueIncarnation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "OpenCatalogueFixture.h"
#include "catalogue/FileIdentity.h"
#include "platform/log/testing/LogLines.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core {
namespace {

using testing::OpenCatalogue;

// regex_match has to cover the whole text, so this means exactly 64 characters, with digits and
// the letters a to f in lower case only.
bool isLowerHexToken(const std::string& token)
{
    return std::regex_match(token, std::regex("[0-9a-f]{64}"));
}

class Incarnation : public OpenCatalogue {};

TEST_F(Incarnation, ANewCatalogueHasATokenThatStaysAcrossReopening)
{
    const CatalogueIncarnationResult first = catalogueIncarnation(coreRuntime().workers()).wait();
    // The error is read only when the assertion fails, which is when it has a value; on success
    // the streamed part is not evaluated.
    ASSERT_FALSE(first.error) << *first.error;
    EXPECT_TRUE(isLowerHexToken(first.incarnation));
    EXPECT_EQ(first.fileIdentity, catalogueFileIdentity(path()).value());

    // Opens the same file again. The token has to come from the file and not from the running
    // process, or it would change here.
    ASSERT_TRUE(coreRuntime().openCatalogue(path()).wait());
    EXPECT_EQ(catalogueIncarnation(coreRuntime().workers()).wait().incarnation, first.incarnation);

    // From here on the process catalogue is a second file, which has a token and a file identity
    // of its own.
    const std::string other = (folder() / "other/catalogue.db").string();
    ASSERT_TRUE(coreRuntime().openCatalogue(other).wait());
    const CatalogueIncarnationResult second = catalogueIncarnation(coreRuntime().workers()).wait();
    EXPECT_NE(second.incarnation, first.incarnation);
    EXPECT_EQ(second.fileIdentity, catalogueFileIdentity(other).value());
}

TEST_F(Incarnation, RotatesOnlyFromTheExpectedToken)
{
    const std::string before = catalogueIncarnation(coreRuntime().workers()).wait().incarnation;
    // This token is well formed but is not the stored one. The rotation is refused and the stored
    // token stays, so a caller with an outdated view cannot replace a newer token.
    const CatalogueIncarnationResult stale = rotateCatalogueIncarnation(coreRuntime().workers(), std::string(64, 'a')).wait();
    EXPECT_EQ(stale.error, "Catalogue incarnation changed before lifecycle rotation");
    EXPECT_EQ(catalogueIncarnation(coreRuntime().workers()).wait().incarnation, before);

    const CatalogueIncarnationResult rotated = rotateCatalogueIncarnation(coreRuntime().workers(), before).wait();
    ASSERT_FALSE(rotated.error) << *rotated.error;
    EXPECT_NE(rotated.incarnation, before);
    EXPECT_TRUE(isLowerHexToken(rotated.incarnation));
    EXPECT_EQ(catalogueIncarnation(coreRuntime().workers()).wait().incarnation, rotated.incarnation);
}

TEST_F(Incarnation, StoredTokensAreValidated)
{
    struct Case { std::string token; std::optional<std::string> error; };
    // One character short, then the right length with a letter that is not hex. Upper case is
    // accepted when stored, although newly made tokens are in lower case.
    const Case cases[] = {
        {std::string(63, 'a'), "Catalogue incarnation is invalid"},
        {std::string(63, 'a') + "g", "Catalogue incarnation is invalid"},
        {std::string(64, 'A'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // There is no WHERE because the table holds a single row, the one token of this catalogue.
        exec("UPDATE catalogue_incarnation SET token = ?", {c.token});
        EXPECT_EQ(catalogueIncarnation(coreRuntime().workers()).wait().error, c.error);
    }
    // A missing row gets a message of its own, different from the one for a token that cannot be
    // used.
    exec("DELETE FROM catalogue_incarnation");
    EXPECT_EQ(catalogueIncarnation(coreRuntime().workers()).wait().error,
              "Catalogue incarnation must contain exactly one authority");
}

TEST_F(Incarnation, FullRestoreRotatesOnceAndRebindsTheBackedUpScans)
{
    const CatalogueIncarnationResult current = catalogueIncarnation(coreRuntime().workers()).wait();
    // Both jobs carry the current token and differ only in the file identity recorded for them
    // below. That identity decides which of them the restore moves to the new token.
    exec("INSERT INTO scan_worklist_jobs(job_id,incarnation,payload) VALUES ('backed-up', ?, '{}'), ('other-file', ?, '{}')",
        {current.incarnation, current.incarnation});
    exec("INSERT INTO scan_worklist_state VALUES ('backed-up','catalogFileIdentity','1:2:3:4'), "
         "('other-file','catalogFileIdentity','9:9:9:9')");

    // The arguments are the expected token, the identity of the open file, the identity of the
    // file that was backed up, and an id for this restore.
    const CatalogueIncarnationResult first = restoreCatalogueIncarnation(coreRuntime().workers(), current.incarnation,
                                                                         current.fileIdentity, "1:2:3:4", "restore-1").wait();
    ASSERT_FALSE(first.error) << *first.error;
    EXPECT_NE(first.incarnation, current.incarnation);
    // This job recorded 1:2:3:4, the identity of the backed-up file, so it gets the new token and
    // the identity of the open file. The other recorded 9:9:9:9 and keeps its old token.
    EXPECT_EQ(value<std::string>("SELECT incarnation FROM scan_worklist_jobs WHERE job_id='backed-up'"), first.incarnation);
    EXPECT_EQ(value<std::string>("SELECT value FROM scan_worklist_state WHERE job_id='backed-up'"), current.fileIdentity);
    EXPECT_EQ(value<std::string>("SELECT incarnation FROM scan_worklist_jobs WHERE job_id='other-file'"), current.incarnation);

    // Repeats the call with the old token, which is no longer the stored one. The restore id is
    // known, so the token already issued comes back and no second rotation is made.
    const CatalogueIncarnationResult again = restoreCatalogueIncarnation(coreRuntime().workers(), current.incarnation,
                                                                         current.fileIdentity, "1:2:3:4", "restore-1").wait();
    EXPECT_EQ(again.incarnation, first.incarnation);
    // The same restore id with another starting token is refused, because that id already stands
    // for a rotation from a different one.
    EXPECT_EQ(restoreCatalogueIncarnation(coreRuntime().workers(), std::string(64, 'b'), current.fileIdentity,
                                          std::nullopt, "restore-1").wait()
                  .error,
              "The full restore already issued different catalogue authority");
    // This id is 65 characters long and is refused, although the token and the file identity are
    // right.
    EXPECT_EQ(restoreCatalogueIncarnation(coreRuntime().workers(), first.incarnation, current.fileIdentity,
                                          std::nullopt, std::string(65, 'x')).wait()
                  .error,
              "Full restore operation identity is unavailable");
    // The file identity given has to be that of the catalogue now open, even when the token is
    // current.
    EXPECT_EQ(
        restoreCatalogueIncarnation(coreRuntime().workers(), first.incarnation, "0:0:0:0", std::nullopt, "restore-2").wait()
            .error,
        "The open catalogue does not match the verified full-restore file");
}

TEST_F(Incarnation, AdditiveRestoreDerivesOneTokenAndCarriesUnfinishedImports)
{
    const CatalogueIncarnationResult current = catalogueIncarnation(coreRuntime().workers()).wait();
    // The same form that file imports store in work_binding: the token, a colon and the file
    // identity.
    const std::string binding = current.incarnation + ":" + current.fileIdentity;
    // The run has no finish time, so it counts as an unfinished import and has to follow the
    // catalogue to its new token.
    exec("INSERT INTO operation_log (id, kind, total_count, succeeded_count, skipped_count, failed_count, work_binding) "
         "VALUES (7, 'file_import', 0, 0, 0, 0, ?)",
        {binding});

    const CatalogueIncarnationResult rotated = rotateAdditiveRestoreIncarnation(
        coreRuntime().workers(), current.incarnation, current.fileIdentity, std::string(64, 'o')).wait();
    ASSERT_FALSE(rotated.error) << *rotated.error;
    // The new token is computed from the old token, the file identity and the restore id, so the
    // same three inputs always give the same one. That is why the repeated call below, still made
    // with the old token, returns an equal result.
    EXPECT_EQ(rotated.incarnation, additiveRestoreToken(current.incarnation, current.fileIdentity, std::string(64, 'o')));
    EXPECT_EQ(value<std::string>("SELECT work_binding FROM operation_log WHERE id = 7"),
        rotated.incarnation + ":" + current.fileIdentity);
    EXPECT_EQ(rotateAdditiveRestoreIncarnation(coreRuntime().workers(), current.incarnation, current.fileIdentity,
                                               std::string(64, 'o')).wait()
                  .incarnation,
              rotated.incarnation);

    // One character more than the id accepted above. The precise reason goes to the log, while the
    // caller gets a general message.
    platform::testing::startLogLines();
    const CatalogueIncarnationResult refused = rotateAdditiveRestoreIncarnation(
        coreRuntime().workers(), current.incarnation, current.fileIdentity, std::string(65, 'o')).wait();
    EXPECT_NE(platform::testing::takeLogLines().find("The saved details for this restore are incomplete."), std::string::npos);
    EXPECT_EQ(refused.error, "Could not confirm the library and its unfinished imports for this restore.");
}

TEST_F(Incarnation, AReplacedCatalogueFileBlocksEveryIncarnationOperation)
{
    const std::string copy = (folder() / "copy.db").string();
    // Copying and then renaming puts a file with the same content but another identity at the
    // path, while the open catalogue still has the old one. Writing over the file in place would
    // keep its identity and not trigger the refusal.
    std::filesystem::copy_file(path(), copy);
    std::filesystem::rename(copy, path());

    const CatalogueIncarnationResult result = catalogueIncarnation(coreRuntime().workers()).wait();
    EXPECT_EQ(result.error, "Catalogue file was replaced outside its owner; saved scan resume is refused");
    // A refused result carries neither token nor identity, so a caller that overlooks the error
    // has nothing to bind to.
    EXPECT_TRUE(result.incarnation.empty());
    EXPECT_TRUE(result.fileIdentity.empty());
}

TEST(CatalogueFileIdentity, NamesTheFileBehindThePath)
{
    ovelmere::testing::TempDir dir;
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before its identity is taken.
    std::ofstream(dir / "catalogue.db") << "x";
    std::filesystem::create_symlink(dir / "catalogue.db", dir / "link.db");
    // The link is followed to its target, so both paths give one identity.
    EXPECT_EQ(catalogueFileIdentity((dir / "link.db").string()).value(), catalogueFileIdentity((dir / "catalogue.db").string()).value());
    // An identity is four decimal numbers joined by colons, which is why the sample identities in
    // these tests look like 1:2:3:4.
    EXPECT_TRUE(std::regex_match(catalogueFileIdentity((dir / "catalogue.db").string()).value(), std::regex("\\d+:\\d+:\\d+:\\d+")));
    EXPECT_EQ(catalogueFileIdentity(dir.path().string()).error(), "Catalogue path is not a regular file");
    EXPECT_EQ(catalogueFileIdentity((dir / "missing").string()).error(), "Catalogue identity unavailable: No such file or directory");
}

}  // namespace
}  // namespace ovelmere::core
