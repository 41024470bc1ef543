/*
 * Puts missing, damaged, forbidden and locked catalogue files in temporary folders and checks what
 * the launch code says and does about them. Each state goes through diagnoseCatalogueTrouble,
 * whose result carries an explanation and flags for what may be set aside; catalogueFailureText
 * turns that result and a list of backup names into the alert. The last tests move real files
 * aside and back and read them again to show that nothing was overwritten. The catalogue's log is
 * the file at its path plus ".wal".
 */
#include "app/launch/CatalogueOpener.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Drops, on this thread, the capabilities that let root read and write any file, so that file
// permissions apply as they do to a person's account; gives them back when it goes.
class FilePermissionsApply {
public:
    FilePermissionsApply()
    {
        // Pid 0 means the calling thread, and version 3 of the interface spreads its 64 capability
        // bits over two structs, hence the arrays of two.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, m_kept) != 0)
            return;
        __user_cap_data_struct dropped[2] = {m_kept[0], m_kept[1]};
        // Both capabilities have numbers below 32, so their bits sit in the first struct. Only the
        // effective set loses them; they stay in the permitted set, from which the destructor can
        // raise them again.
        dropped[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &header, dropped) == 0;
    }
    ~FilePermissionsApply()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // When reading or dropping failed, nothing was changed and m_kept may hold no real values,
        // so it must not be written back.
        if (m_dropped)
            ::syscall(SYS_capset, &header, m_kept);
    }

private:
    __user_cap_data_struct m_kept[2]{};
    bool m_dropped = false;
};

// Tries a real open, which the kernel judges by the effective capabilities that
// FilePermissionsApply changes. Without O_CREAT a missing file also gives false.
bool opensForChange(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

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
    // Six backups against a list that names five: the rest is given as a count, 6 - 5 = 1 more.
    const std::string text = catalogueFailureText(damaged, {"a.zip", "b.zip", "c.zip", "d.zip", "e.zip", "f.zip"});
    EXPECT_NE(text.find("\u201C" + catalogue.string() + "\u201D could not be read"), std::string::npos) << text;
    EXPECT_NE(text.find("Restore from Backup\u2026: a.zip, b.zip, c.zip, d.zip, e.zip and 1 more."), std::string::npos)
        << text;
    EXPECT_EQ(catalogueFailureText(damaged, {}).find("Restore from Backup"), std::string::npos);
}

TEST(CatalogueTrouble, AFileOvelmereMayNotReadOrChangeIsNamedAndNeverOfferedToBeSetAside)
{
    struct Case {
        const char* what;
        const char* chmodded;  // catalogue.db, its log or the folder
        std::filesystem::perms mode;
        const char* named;     // the path the text names, relative to the folder
        const char* says;
    };
    // Each case takes away one thing: writing to the catalogue, access to the log, or writing in
    // the folder. The folder keeps its execute bit, without which the files inside could not be
    // reached at all.
    const Case cases[] = {
        {"catalogue", "catalogue.db", std::filesystem::perms::owner_read, "catalogue.db",
         "does not have permission to read and change its catalog file"},
        {"log", "catalogue.db.wal", std::filesystem::perms::none, "catalogue.db.wal",
         "which holds the latest changes to its catalog"},
        {"folder", ".", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec, "",
         "does not have permission to write in the folder of its catalog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir folder;
        const std::filesystem::path catalogue = folder.path() / "catalogue.db";
        std::ofstream(catalogue) << "catalogue";
        std::ofstream(catalogue.string() + ".wal") << "changes";
        const std::filesystem::path chmodded = folder.path() / c.chmodded;
        std::filesystem::permissions(chmodded, c.mode);
        CatalogueTrouble trouble;
        bool applies = false;
        {
            // The capabilities are dropped for this block alone, and the diagnosis has to run
            // inside it: with them, root would read and write the files in spite of their modes.
            FilePermissionsApply permissions;
            // Opening a directory with O_RDWR fails whatever its mode, so opensForChange would
            // prove nothing for the folder. AT_EACCESS makes the check use the effective ids, as a
            // real write would.
            applies = std::string(c.what) == "folder"
                          ? ::faccessat(AT_FDCWD, folder.path().c_str(), W_OK, AT_EACCESS) != 0
                          : !opensForChange(chmodded);
            if (applies)
                trouble = diagnoseCatalogueTrouble(catalogue);
        }
        // Access comes back before the skip, which returns from the test, and before fileText,
        // which would read a log of mode none as empty.
        std::filesystem::permissions(chmodded, std::filesystem::perms::owner_all);
        if (!applies)
            GTEST_SKIP() << "file permissions do not apply to this process, even without its override capabilities";
        // Joining an empty name would add a trailing separator to the folder's path, and the
        // quoted text would no longer match.
        const std::filesystem::path named = std::string(c.named).empty() ? folder.path() : folder.path() / c.named;
        EXPECT_NE(trouble.explanation.find("\u201C" + named.string() + "\u201D"), std::string::npos)
            << trouble.explanation;
        EXPECT_NE(trouble.explanation.find(c.says), std::string::npos) << trouble.explanation;
        EXPECT_EQ(trouble.explanation.find("damaged"), std::string::npos) << trouble.explanation;
        EXPECT_FALSE(trouble.mayBeSetAside);
        EXPECT_FALSE(trouble.logMayBeSetAside);
        EXPECT_EQ(catalogueFailureText(trouble, {"a.zip"}).find("Set Aside"), std::string::npos);
        EXPECT_EQ(fileText(catalogue), "catalogue");
        EXPECT_EQ(fileText(catalogue.string() + ".wal"), "changes");
    }
}

TEST(CatalogueTrouble, ACatalogueAnotherProgramHoldsIsSaidToBeInUse)
{
    testing::TempDir folder;
    const std::filesystem::path catalogue = folder.path() / "catalogue.db";
    std::ofstream(catalogue) << "catalogue";
    // The lock an open database holds, taken by another process: this one's own locks never conflict.
    int locked[2];
    // The first pipe carries the child's answer about the lock, the second tells the child to end.
    int release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(catalogue.c_str(), O_RDWR);
        // Zeroed l_start and l_len with SEEK_SET cover the whole file, however long it grows.
        // F_SETLK returns at once instead of waiting, so a lock that cannot be had is answered
        // with 'n'.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const char answer = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!::write(locked[1], &answer, 1);
        // Holds the lock until the parent writes its byte. Leaving through _exit then skips the
        // exit handlers and destructors that belong to the parent's test run.
        char done;
        (void)!::read(release[0], &done, 1);
        ::_exit(0);
    }
    char answer = 'n';
    // Blocks until the child has tried the lock, so the diagnosis cannot run too early.
    ASSERT_EQ(::read(locked[0], &answer, 1), 1);
    const CatalogueTrouble held = diagnoseCatalogueTrouble(catalogue);
    (void)!::write(release[1], "x", 1);
    ::waitpid(holder, nullptr, 0);
    for (const int fd : {locked[0], locked[1], release[0], release[1]})
        ::close(fd);
    // Checked only after the child is reaped and the pipes are closed, because a failing ASSERT
    // returns at once.
    ASSERT_EQ(answer, 'y');
    EXPECT_NE(held.explanation.find("\u201C" + catalogue.string() + "\u201D is in use by another program"),
              std::string::npos)
        << held.explanation;
    EXPECT_FALSE(held.mayBeSetAside);
    EXPECT_FALSE(held.logMayBeSetAside) << "the log of an open database is never moved";

    EXPECT_FALSE(diagnoseCatalogueTrouble(catalogue).logMayBeSetAside) << "no log is there";
    std::ofstream(catalogue.string() + ".wal") << "changes";
    // The child's lock ended with its process, which waitpid saw finish, so the same file is now
    // free and both it and its new log may be moved.
    const CatalogueTrouble released = diagnoseCatalogueTrouble(catalogue);
    EXPECT_TRUE(released.mayBeSetAside);
    EXPECT_TRUE(released.logMayBeSetAside);
}

TEST(CatalogueTrouble, ALogSetAsideKeepsEveryEarlierOneAndGoesBackOnlyToAnEmptyPlace)
{
    testing::TempDir folder;
    const std::filesystem::path catalogue = folder.path() / "catalogue.db";
    const std::filesystem::path log = catalogue.string() + ".wal";
    std::vector<std::filesystem::path> setAside;
    for (int round = 1; round <= 2; ++round) {
        std::ofstream(log) << "log " << round;
        // Both rounds pass the same time, so the second meets a name that is taken and gets " 2"
        // before the extensions.
        const SetAsideCatalogue moved = setAsideCatalogueLog(catalogue, "2026-12-28 19.20.05");
        ASSERT_TRUE(moved.failure.empty()) << moved.failure;
        EXPECT_EQ(moved.movedTo.filename(), round == 1 ? "catalogue (unreadable 2026-12-28 19.20.05).db.wal"
                                                       : "catalogue (unreadable 2026-12-28 19.20.05) 2.db.wal");
        EXPECT_FALSE(std::filesystem::exists(log));
        setAside.push_back(moved.movedTo);
    }
    EXPECT_EQ(fileText(setAside[0]), "log 1");
    EXPECT_EQ(catalogueLogSetAsideText(setAside[1]),
              "Ovelmere could not read the latest changes to the catalog, so it opened without them; the file that "
              "holds them is kept as \u201C" + setAside[1].string() + "\u201D.");

    // A new log now stands in the place, so putting the old one back has to fail with a message
    // and leave both files unchanged.
    std::ofstream(log) << "made since";
    EXPECT_FALSE(putBackCatalogueLog(catalogue, setAside[0]).empty());
    EXPECT_EQ(fileText(log), "made since");
    EXPECT_EQ(fileText(setAside[0]), "log 1");
    std::filesystem::remove(log);
    EXPECT_EQ(putBackCatalogueLog(catalogue, setAside[0]), "");
    EXPECT_EQ(fileText(log), "log 1");

    EXPECT_FALSE(setAsideCatalogueLog(folder.path() / "absent.db", "2026-12-28 19.20.05").failure.empty());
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
    // Reads the file under the name without a number: had the second round replaced the first, it
    // would hold "round 2".
    std::ifstream first(folder.path() / "catalogue (damaged 2026-12-28 19.20.05).db");
    std::string kept;
    std::getline(first, kept);
    EXPECT_EQ(kept, "round 1");
}

}  // namespace
}  // namespace ovelmere
