/*
 * Checks the barrier file that marks a catalogue replacement as pending: which contents are
 * accepted, how it is written and read back, and what is reported when a step fails. Failures are
 * provoked by handing in replacement functions for the write call and the folder flush, while the
 * rest runs on real files in a temporary folder. Reading has three outcomes: a barrier, a failure,
 * or neither when there is no file.
 */
#include "app/savedscan/ScanCatalogueInvalidationFile.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using ovelmere::testing::folderNames;
using ovelmere::testing::readText;
namespace Barriers = ovelmere::ScanCatalogueInvalidationFile;

namespace {

// Each call makes a new operation ID, so a test that compares with what it reads back must keep
// the barrier it wrote.
Barriers::Barrier sampleBarrier()
{
    return Barriers::Barrier{.schemaVersion = 1,
                             .operationID = QUuid::createUuid(),
                             .reason = "reset",
                             .priorBinding = {.incarnation = "inc-1", .fileIdentity = "file-1"}};
}

// A write that returns 0 sets no error and makes no progress. It has to count as a failure, since
// a loop that simply tried again would never end.
ssize_t writeNothing(int, const void*, size_t)
{
    return 0;
}

// A plain function pointer can't capture state, so the count of interruptions still to come lives
// here.
int interruptionsLeft = 0;
ssize_t interruptedWrite(int fd, const void* bytes, size_t count)
{
    if (interruptionsLeft > 0) {
        --interruptionsLeft;
        errno = EINTR;
        return -1;
    }
    // At most 3 bytes are taken at a time, so the writer must go on from where the last write
    // stopped.
    return ::write(fd, bytes, count > 3 ? 3 : count);  // short writes too
}

std::optional<Barriers::Failure> failingFlush(const fs::path&)
{
    return Barriers::posixError(EIO, "flush invalidation directory");
}

}  // namespace

TEST(ScanCatalogueInvalidationFile, ValidatesSchemaReasonAndPriorBinding)
{
    const std::string id = R"("operationID":"0E1B3C3A-8E0B-4F0D-9A4E-2B1F2C3D4E5F",)";
    const std::string prior = R"("priorBinding":{"incarnation":"i","fileIdentity":"f"})";
    // The pieces are joined as text, so `extra` has to bring its own comma at the end.
    auto barrier = [&](const std::string& schema, const std::string& reason, const std::string& extra = {}) {
        return "{\"schemaVersion\":" + schema + "," + id + "\"reason\":\"" + reason + "\"," + extra + prior + "}";
    };
    struct Case {
        const char* name;
        std::string json;
        bool decodes;  // false: a decoding error, not the validation error
        bool valid;
    };
    // Schema 2 is accepted only for a full restore with a staged file that isn't empty. Schema 1
    // tolerates a staged file, and unknown keys are ignored. An empty prior incarnation is
    // refused, but the word "unavailable" passes.
    const Case cases[] = {
        {"schema 1 reset", barrier("1", "reset"), true, true},
        {"schema 3", barrier("3", "reset"), true, false},
        {"schema 2 reset", barrier("2", "reset", R"("stagedFileIdentity":"s",)"), true, false},
        {"schema 2 without staged", barrier("2", "full restore"), true, false},
        {"schema 2 empty staged", barrier("2", "full restore", R"("stagedFileIdentity":"",)"), true, false},
        {"schema 2 full restore staged", barrier("2", "full restore", R"("stagedFileIdentity":"s",)"), true, true},
        {"schema 1 with staged", barrier("1", "reset", R"("stagedFileIdentity":"s",)"), true, true},
        {"unknown reason", barrier("1", "merge"), true, false},
        {"extra key", barrier("1", "additive restore", R"("later":[1,2],)"), true, true},
        {"empty prior incarnation",
         "{\"schemaVersion\":1," + id + R"("reason":"reset","priorBinding":{"incarnation":"","fileIdentity":"f"}})", true,
         false},
        {"unavailable prior incarnation",
         "{\"schemaVersion\":1," + id + R"("reason":"reset","priorBinding":{"incarnation":"unavailable","fileIdentity":"f"}})",
         true, true},
        {"missing operationID", R"({"schemaVersion":1,"reason":"reset",)" + prior + "}", false, false},
        {"schema as text", barrier("\"1\"", "reset"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Barriers::ReadResult result = Barriers::decode(c.json);
        EXPECT_EQ(result.barrier.has_value(), c.valid);
        if (c.valid)
            continue;
        ASSERT_TRUE(result.failure);
        // Contents that decode but break a rule fail in the binding domain with one fixed message.
        // A missing required key or a value of the wrong type fails earlier, in the file domain.
        if (c.decodes) {
            EXPECT_EQ(result.failure->domain, Barriers::Failure::Domain::binding);
            EXPECT_EQ(result.failure->code, 1);
            EXPECT_EQ(result.failure->description, "Catalog invalidation barrier is unsupported or incomplete.");
        } else {
            EXPECT_EQ(result.failure->domain, Barriers::Failure::Domain::file);
        }
    }
}

TEST(ScanCatalogueInvalidationFile, WritesAtomicallyAndReadsBack)
{
    ovelmere::testing::TempDir folder;
    const fs::path path = folder / "data" / Barriers::kFileName;

    // A missing file is the normal state with nothing pending, so it is neither a barrier nor a
    // failure.
    EXPECT_FALSE(Barriers::read(path).barrier);
    EXPECT_FALSE(Barriers::read(path).failure);

    Barriers::Barrier plain = sampleBarrier();
    ASSERT_FALSE(Barriers::write(plain, path));
    // The folder holds the final name alone, so the temporary file was renamed and not copied.
    EXPECT_EQ(folderNames(path.parent_path()), std::vector<std::string>{Barriers::kFileName});
    // Only the owner may read or write the barrier.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string text = readText(path);
    // The JSON is compact, and absent identities are left out instead of written as null.
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.find("stagedFileIdentity"), std::string::npos);
    EXPECT_EQ(text.find("sourceFileIdentity"), std::string::npos);
    // The ID is stored in upper case without braces, which is not how QUuid prints it by default.
    EXPECT_NE(text.find(plain.operationID.toString(QUuid::WithoutBraces).toUpper().toStdString()), std::string::npos);
    EXPECT_EQ(Barriers::read(path).barrier, plain);

    Barriers::Barrier staged = sampleBarrier();
    staged.schemaVersion = 2;
    staged.reason = "full restore";
    staged.stagedFileIdentity = "staged";
    staged.sourceFileIdentity = "source";
    ASSERT_FALSE(Barriers::write(staged, path));  // replaces the earlier file through the rename
    EXPECT_EQ(Barriers::read(path).barrier, staged);

    // Two interrupted calls are retried and the text then goes out in pieces of up to 3 bytes. The
    // count of 0 shows that the replacement was really used, and the equal barrier shows that no
    // bytes were lost or repeated.
    interruptionsLeft = 2;
    ASSERT_FALSE(Barriers::write(plain, path, {.write = &interruptedWrite}));
    EXPECT_EQ(interruptionsLeft, 0);
    EXPECT_EQ(Barriers::read(path).barrier, plain);
}

TEST(ScanCatalogueInvalidationFile, FailedWriteLeavesNoTemporaryFile)
{
    ovelmere::testing::TempDir folder;
    const fs::path path = folder / Barriers::kFileName;
    const auto failure = Barriers::write(sampleBarrier(), path, {.write = &writeNothing});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain, Barriers::Failure::Domain::posix);
    EXPECT_EQ(failure->description.rfind("Could not write invalidation barrier: ", 0), 0u) << failure->description;
    // The failed write removes its temporary file, and nothing appears under the final name
    // either.
    EXPECT_TRUE(folderNames(folder.path()).empty());
}

TEST(ScanCatalogueInvalidationFile, RemovalFailsWithoutFileAndOnlyWarnsWhenFlushFailsAfterUnlink)
{
    ovelmere::testing::TempDir folder;
    const fs::path path = folder / Barriers::kFileName;
    // Removing a barrier that isn't there is reported, not taken as success.
    const auto missing = Barriers::remove(path);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code, ENOENT);

    ASSERT_FALSE(Barriers::write(sampleBarrier(), path));
    // Once the file is unlinked, the removal counts as done, so the failed flush isn't returned.
    EXPECT_FALSE(Barriers::remove(path, {.flushDirectory = &failingFlush}));
    EXPECT_FALSE(fs::exists(path));

    // The same flush failure after an install is reported, with the barrier in place.
    const auto installed = Barriers::write(sampleBarrier(), path, {.flushDirectory = &failingFlush});
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->description, std::string("Could not flush invalidation directory: ") + std::strerror(EIO));
    // A failure from write doesn't mean that no barrier exists: the rename came before the flush.
    EXPECT_TRUE(fs::exists(path));
}

TEST(ScanCatalogueInvalidationFile, ABarrierBehindALinkIsNotRead)
{
    ovelmere::testing::TempDir folder;
    // The target is a valid barrier, so the link alone is what makes the read fail.
    ASSERT_FALSE(Barriers::write(sampleBarrier(), folder / "elsewhere.json"));
    fs::create_symlink(folder / "elsewhere.json", folder / Barriers::kFileName);
    const auto reading = Barriers::read(folder / Barriers::kFileName);
    EXPECT_FALSE(reading.barrier);
    ASSERT_TRUE(reading.failure);
    // ELOOP is what open gives for a symbolic link under O_NOFOLLOW. It comes back as a failure,
    // so a link isn't mistaken for a missing barrier.
    EXPECT_EQ(reading.failure->code, ELOOP);
}
