/*
 * Exercises the installation of an exported file, the identity and content readings it relies on,
 * and the check that a source photo is still the one that was opened. The installation tests work
 * in a temporary folder: they record the destination's identity, let `install` call back to write
 * a staging file, then check both the destination's text and the folder's full listing, so a
 * leftover staging entry shows up. Later tests cover the proof of size and hash, the comparison
 * and wording of identity changes, and the exact messages a user sees. Errors are told apart by
 * kind as well as by type, because the kinds carry different advice.
 */
#include "EditingCore/FileIO/AtomicExportFileWriter.h"

#include <chrono>
#include <future>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::editing {
namespace {

using testing::readText;
using testing::writeText;
using testing::folderNames;

namespace fs = std::filesystem;
using namespace AtomicExportFileWriter;
using testing::TempDir;

WriteOperation writing(const std::string& text)
{
    // The text is captured by value, since the returned operation runs after this function's
    // parameter may have gone.
    return [text](const fs::path& staging) { writeText(staging, text); };
}

ExistingFileIdentity identityOf(const fs::path& file)
{
    const IdentityReading reading = existingFileIdentity(file);
    // A failed reading is recorded but does not stop the test. The default identity returned then
    // makes the comparisons that follow meaningless, so look at this failure first.
    EXPECT_TRUE(reading.identity) << reading.failure.value_or("");
    return reading.identity.value_or(ExistingFileIdentity{});
}

TEST(AtomicInstall, InstallsANewFileAndLeavesNoStagingBehind)
{
    TempDir dir;
    std::string stagingSeen;
    const fs::path result = install(dir / "photo.jpg", false, std::nullopt, nullptr, [&](const fs::path& staging) {
        // The path is copied out because the staging file no longer exists once `install` returns.
        stagingSeen = staging.string();
        EXPECT_FALSE(fs::exists(dir / "photo.jpg"));  // never written in place
        writeText(staging, "pixels");
    });
    EXPECT_EQ(result, dir / "photo.jpg");
    EXPECT_EQ(readText(dir / "photo.jpg"), "pixels");
    // The staging name keeps the destination's extension, so a writer that picks its format by
    // extension behaves as it would on the final name.
    EXPECT_EQ(fs::path(stagingSeen).extension(), ".jpg");
    // Two steps up from the staging file is the destination's folder: the file sits in a staging
    // folder of its own there, and the listing below shows that this folder is removed too.
    EXPECT_EQ(fs::path(stagingSeen).parent_path().parent_path(), dir.path());
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"photo.jpg"});
}

TEST(AtomicInstall, ReplacesAnExistingFileOnlyWhileItIsTheOneChosen)
{
    TempDir dir;
    const fs::path target = dir / "photo.tif";
    writeText(target, "old");
    const ExistingFileIdentity chosen = identityOf(target);

    // A permission change alone is not a change of the file.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The identity was read before the permission change, so this passes only if the comparison
    // ignores the permissions and the status-change time that chmod updates.
    install(target, true, chosen, nullptr, writing("new"));
    EXPECT_EQ(readText(target), "new");
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"photo.tif"});

    // Rewritten by someone else since it was chosen: refused, their file stays.
    const ExistingFileIdentity chosenAgain = identityOf(target);
    // The new text has 26 bytes against 3, so the change shows in the size even if both writes
    // fall on the same timestamp.
    writeText(target, "someone else's longer text");
    bool wrote = false;
    try {
        install(target, true, chosenAgain, nullptr, [&](const fs::path& staging) { wrote = true, writeText(staging, "mine"); });
        FAIL() << "expected destinationChanged";
    } catch (const InstallationError& error) {
        EXPECT_EQ(error.kind(), InstallationError::Kind::destinationChanged);
        EXPECT_STREQ(error.what(), "photo.tif changed after the save destination was chosen. The existing file was left "
                                   "untouched; choose Save again.");
    }
    // The writer never ran, which means the identity is compared before any export work is spent.
    EXPECT_FALSE(wrote);
    EXPECT_EQ(readText(target), "someone else's longer text");
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"photo.tif"});
}

TEST(AtomicInstall, RefusesWhenTheDestinationAppearedOrVanishedSinceItWasChosen)
{
    TempDir dir;
    writeText(dir / "taken.jpg", "theirs");
    // The flag says that no file was there when the destination was chosen, so a file found now is
    // a conflict even without an identity to compare.
    EXPECT_THROW(install(dir / "taken.jpg", false, std::nullopt, nullptr, writing("mine")), InstallationError);
    EXPECT_EQ(readText(dir / "taken.jpg"), "theirs");

    // The opposite case: a file was expected but is gone. The export is refused and not quietly
    // created as a new file.
    EXPECT_THROW(install(dir / "gone.jpg", true, std::nullopt, nullptr, writing("mine")), InstallationError);
    EXPECT_FALSE(fs::exists(dir / "gone.jpg"));
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"taken.jpg"});
}

TEST(AtomicInstall, NeverOverwritesAFileThatAppearsDuringTheWrite)
{
    TempDir dir;
    const fs::path target = dir / "new.jpg";
    try {
        install(target, false, std::nullopt, nullptr, [&](const fs::path& staging) {
            writeText(staging, "mine");
            // The rival file is created inside the write callback, after the opening check has
            // found the name free. Only the final move can notice it, so that move must fail on an
            // existing name and not replace it.
            writeText(target, "arrived meanwhile");
        });
        FAIL() << "expected the move to fail";
    } catch (const std::system_error& error) {
        // The refusal comes from the system call as EEXIST, not from the earlier comparison of
        // identities.
        EXPECT_EQ(error.code().value(), EEXIST);
    }
    EXPECT_EQ(readText(target), "arrived meanwhile");
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"new.jpg"});
}

TEST(AtomicInstall, AFailedWriteOrApprovalLeavesTheDestinationAsItWas)
{
    // A local exception type shows that whatever a callback throws reaches the caller unchanged
    // and is not wrapped in an installation error.
    struct Failing : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    TempDir dir;
    const fs::path target = dir / "photo.jpg";
    writeText(target, "original");

    // The callback leaves a partly written staging file behind when it throws. The original text
    // and the single folder entry show that it was discarded.
    EXPECT_THROW(install(target, true, identityOf(target), nullptr,
                         [](const fs::path& staging) {
                             writeText(staging, "half");
                             throw Failing("encoder failed");
                         }),
                 Failing);
    EXPECT_EQ(readText(target), "original");
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"photo.jpg"});

    // The proof is copied here because `install` ends by throwing, and the values are checked only
    // afterwards.
    FileContentProof seen;
    EXPECT_THROW(install(target, true, identityOf(target),
                         [&](const FileContentProof& proof) {
                             seen = proof;
                             throw Failing("not approved");
                         },
                         writing("abc")),
                 Failing);
    // The approval sees what was really written: three bytes and the SHA-256 of "abc". It runs
    // after the write and before the destination is replaced, so throwing from it still prevents
    // the change.
    EXPECT_EQ(seen.byteCount, 3u);
    EXPECT_EQ(seen.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(readText(target), "original");
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"photo.jpg"});

    // The same approval, given, installs.
    install(target, true, identityOf(target), [](const FileContentProof&) {}, writing("abc"));
    EXPECT_EQ(readText(target), "abc");
}

TEST(AtomicInstall, NeverSwapsAFileInForAFolder)
{
    TempDir dir;
    fs::create_directory(dir / "album.jpg");
    // A file inside the folder makes the folder's survival visible: it would be lost if the folder
    // were removed or swapped out.
    writeText(dir / "album.jpg" / "inside.jpg", "keep");
    EXPECT_THROW(install(dir / "album.jpg", true, std::nullopt, nullptr, writing("x")), std::system_error);
    EXPECT_EQ(readText(dir / "album.jpg" / "inside.jpg"), "keep");
}

TEST(ContentProof, HashesRegularFilesAndRefusesEverythingElse)
{
    TempDir dir;
    writeText(dir / "empty", "");
    const FileContentProof empty = contentProof(dir / "empty");
    EXPECT_EQ(empty.byteCount, 0u);
    // An empty file is valid input and has the SHA-256 of zero bytes, so emptiness is not mistaken
    // for a failed reading.
    EXPECT_EQ(empty.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // That is 3145745 bytes. The 17 past a multiple of 1 MiB leave a short last piece, so the
    // count agrees only if the tail is included.
    std::string big(3 * 1024 * 1024 + 17, 'x');  // several chunks
    writeText(dir / "big", big);
    EXPECT_EQ(contentProof(dir / "big").byteCount, big.size());

    // The link leads to a readable regular file, so its refusal shows that the proof does not
    // follow links.
    fs::create_symlink(dir / "empty", dir / "link");
    fs::create_directory(dir / "folder");
    struct Case { const char* name; ContentProofError::Kind kind; const char* text; };
    const Case cases[] = {
        {"link", ContentProofError::Kind::unreadable, "Could not verify the contents of link."},
        {"folder", ContentProofError::Kind::notRegularFile, "folder is not a regular file and cannot be verified safely."},
        {"missing", ContentProofError::Kind::unreadable, "Could not verify the contents of missing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            contentProof(dir / c.name);
            ADD_FAILURE() << "expected an error";
        } catch (const ContentProofError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

// A FIFO is refused at once: the proof never waits for a writer to open its other end.
TEST(ContentProof, RefusesAFifoWithoutWaitingForAWriter)
{
    TempDir dir;
    const fs::path fifo = dir / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The proof runs on its own thread so that the test can give up on it. An exception is turned
    // into its kind, and an empty result means that the FIFO was accepted.
    auto proof = std::async(std::launch::async, [&fifo]() -> std::optional<ContentProofError::Kind> {
        try {
            contentProof(fifo);
        } catch (const ContentProofError& error) {
            EXPECT_STREQ(error.what(), "pipe.jpg is not a regular file and cannot be verified safely.");
            return error.kind();
        }
        return std::nullopt;
    });
    if (proof.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Open and close the writing end so that a blocked open returns and the thread ends.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // A non-blocking open for writing fails when no reader is there, and then there is nothing
        // to close.
        if (writer >= 0)
            ::close(writer);
        // The thread still refers to `fifo`, and the destructor of a future from std::async waits
        // anyway, so the thread has to finish before the test returns.
        proof.wait();
        FAIL() << "the content proof waited for a writer of the FIFO";
    }
    EXPECT_EQ(proof.get(), ContentProofError::Kind::notRegularFile);
}

TEST(FileIdentity, ComparesContentFieldsAndDescribesChanges)
{
    TempDir dir;
    const fs::path file = dir / "a.jpg";
    writeText(file, "abc");
    const ExistingFileIdentity before = identityOf(file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_EQ(identityOf(file), before);

    ExistingFileIdentity grown = before;
    // Both the entry and the file it resolves to change alike, as they do for a file that is not a
    // link. The description then merges them into one line without a suffix.
    grown.size = grown.resolvedSize = 5;
    EXPECT_EQ(grown.changeDescriptions(before), std::vector<std::string>{"size 3 \u2192 5"});

    // A link whose target was rewritten in place: only the resolved file changed.
    fs::create_symlink(file, dir / "link.jpg");
    const ExistingFileIdentity linkBefore = identityOf(dir / "link.jpg");
    writeText(file, "abcdefgh");
    const ExistingFileIdentity linkAfter = identityOf(dir / "link.jpg");
    const std::vector<std::string> changes = linkAfter.changeDescriptions(linkBefore);
    // An assertion, not an expectation, because `front` on an empty list is undefined.
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front(), "size (file) 3 \u2192 8");
    // The modification time may or may not have moved between two quick writes, so the number of
    // lines is left open and just their suffix is checked.
    for (const std::string& change : changes)
        EXPECT_NE(change.find("(file)"), std::string::npos) << change;

    // Only the directory entry differs between these two. The resolved fields are set to the same
    // values on both sides, so they add no line of their own.
    ExistingFileIdentity moved = before;
    moved.inode = 7;
    moved.modificationSeconds = 12;
    moved.modificationNanoseconds = 5;
    ExistingFileIdentity start = before;
    start.inode = 6;
    start.resolvedInode = 9;
    start.modificationSeconds = start.resolvedModificationSeconds = 12;
    start.modificationNanoseconds = start.resolvedModificationNanoseconds = 4;
    moved.resolvedInode = 9;
    moved.resolvedModificationSeconds = 12;
    moved.resolvedModificationNanoseconds = 4;
    // The nanoseconds are padded to nine digits: 12 s and 5 ns read 12.000000005, not 12.5.
    EXPECT_EQ(moved.changeDescriptions(start),
              (std::vector<std::string>{"file ID (entry) 6 \u2192 7", "modified time (entry) 12.000000004 \u2192 12.000000005"}));

    EXPECT_EQ(ExistingFileIdentity::fromJson(linkAfter.toJson()), linkAfter);
    // Equality ignores the status-change time, as the permission change above shows, so its round
    // trip needs a check of its own.
    EXPECT_EQ(ExistingFileIdentity::fromJson(linkAfter.toJson()).statusNanoseconds, linkAfter.statusNanoseconds);
    const FileContentProof proof{.byteCount = 3, .sha256 = "ab"};
    EXPECT_EQ(FileContentProof::fromJson(proof.toJson()), proof);

    const IdentityReading missing = existingFileIdentity(dir / "none");
    EXPECT_FALSE(missing.identity);
    EXPECT_EQ(missing.failure, "lstat failed: No such file or directory (errno 2)");
    EXPECT_TRUE(missing.missing);
    fs::create_symlink(dir / "none", dir / "dangling");
    // The link itself can be read, but the file behind it cannot, and that counts as missing just
    // like an absent entry.
    const IdentityReading dangling = existingFileIdentity(dir / "dangling");
    EXPECT_FALSE(dangling.identity);
    EXPECT_TRUE(dangling.missing) << "a link that leads nowhere leaves nothing to read";
}

TEST(VerifySource, NamesWhatChangedOrWhyItCouldNotBeRead)
{
    TempDir dir;
    const fs::path source = dir / "IMG_0001.CR3";
    writeText(source, "raw");
    const ExistingFileIdentity decoded = identityOf(source);
    EXPECT_NO_THROW(verifySourceUnchanged(source, decoded));

    writeText(source, "edited!");
    try {
        verifySourceUnchanged(source, decoded);
        FAIL() << "expected sourceDetailsChanged";
    } catch (const InstallationError& error) {
        EXPECT_EQ(error.kind(), InstallationError::Kind::sourceDetailsChanged);
        const std::string text = error.what();
        // Searching backwards from position 0 tests for a prefix. The text may go on with a
        // changed modification time, so the whole message cannot be compared.
        EXPECT_EQ(text.rfind("IMG_0001.CR3 changed outside Ovelmere after this editor opened it. The destination was left "
                             "untouched; reopen the photo before saving.\nWhat changed: size 3 \u2192 7",
                             0),
                  0u)
            << text;
    }

    // Gone: details that cannot be read, the failure in the system's words. A link whose photo
    // went away fails at its resolved file.
    fs::remove(source);
    fs::create_symlink(source, dir / "link.CR3");
    // The second value is the call expected to fail: `lstat` for the absent entry, `stat` for a
    // link that exists but leads nowhere.
    const std::pair<fs::path, const char*> gone[] = {{source, "lstat"}, {dir / "link.CR3", "stat"}};
    for (const auto& [path, call] : gone) {
        try {
            verifySourceUnchanged(path, decoded);
            FAIL() << "expected sourceDetailsUnreadable";
        } catch (const InstallationError& error) {
            EXPECT_EQ(error.kind(), InstallationError::Kind::sourceDetailsUnreadable);
            EXPECT_EQ(std::string(error.what()),
                      "Ovelmere couldn\u2019t read the file details of " + path.filename().string() +
                          " a second time while saving, so it didn\u2019t save the edited photo. The destination was "
                          "left untouched; choose Save again, and if this repeats or the photo was moved, reopen it "
                          "before saving.\nDetails: " +
                          call + " failed: No such file or directory (errno 2)");
        }
    }

    // Details that could not be read for another reason may read on another try.
    try {
        // This form takes a finished reading, so an input/output error can be tested without a
        // disk that fails.
        verifySourceIdentity({.failure = "stat failed: Input/output error (errno 5)"}, decoded, "IMG_0001.CR3");
        FAIL() << "expected sourceDetailsUnreadable";
    } catch (const InstallationError& error) {
        EXPECT_EQ(error.kind(), InstallationError::Kind::sourceDetailsUnreadable);
        EXPECT_NE(std::string(error.what()).find("IMG_0001.CR3 a second time while saving"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("choose Save again"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("\nDetails: stat failed: Input/output error (errno 5)"),
                  std::string::npos);
    }

    // With no differences to list, the message falls back to the plain one and does not end in an
    // empty "What changed" line.
    EXPECT_STREQ(InstallationError::sourceDetailsChanged("a.jpg", {}).what(), InstallationError::sourceChanged("a.jpg").what());
    try {
        // A reading with neither identity nor failure text still yields an explanation, and the
        // name shown is the one passed in.
        verifySourceIdentity({}, decoded, "Shown Name.jpg");
        FAIL();
    } catch (const InstallationError& error) {
        EXPECT_EQ(error.failure(), "the file details could not be read");
        EXPECT_EQ(error.name(), "Shown Name.jpg");
    }
}

}  // namespace
}  // namespace ovelmere::editing
