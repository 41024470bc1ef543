/*
 * Follows a desktop entry all the way to a running program: an Exec line is split, its field codes
 * are filled in with one file, the applications for an extension are listed, and one is launched.
 * The tests that touch the disk build their entries and scripts below the root of an
 * IsolatedUserFolders. Where a launch succeeds, a shell script records the arguments it got and
 * the test waits for that record, because the program runs apart from the test. Where a launch
 * must fail, the returned status alone is examined.
 */
#include "platform/desktop/DesktopApplications.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <sys/stat.h>

#include <QStringList>
#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

using namespace ovelmere;
using namespace ovelmere::platform;

namespace {

// Polls with a generous limit: the launched program runs on its own.
bool waitUntil(const std::function<bool()>& done)
{
    // The steady clock keeps the limit at 30 seconds even if the system time is set meanwhile. The
    // condition is tested before the time, so one that already holds returns true without a sleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so it is closed at the end of this statement, before a caller
    // marks the file executable or runs it.
    std::ofstream(path) << text;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    // A file that cannot be opened reads as an empty string, so the comparison in the test fails
    // instead of this throwing.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(DesktopApplications, SplitsExecLinesByTheQuotingRules)
{
    struct Case {
        std::string line;
        // No value means the line is refused, which differs from an empty vector: an empty line is
        // valid and holds no arguments.
        std::optional<std::vector<std::string>> arguments;
    };
    // In the third line the backslashes inside the double quotes escape the quotes and the dollar
    // sign, so sh receives echo "$1" as a single argument. Two spaces in a row make no empty
    // argument, and field codes pass through unexpanded at this stage.
    const Case cases[] = {
        {"viewer %f", std::vector<std::string>{"viewer", "%f"}},
        {"\"/opt/My Viewer/bin\"  --open %U", std::vector<std::string>{"/opt/My Viewer/bin", "--open", "%U"}},
        {R"(sh -c "echo \"\$1\"" %f)", std::vector<std::string>{"sh", "-c", "echo \"$1\"", "%f"}},
        {"viewer \"unbalanced", std::nullopt},
        {"", std::vector<std::string>{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(splitExecLine(c.line), c.arguments);
    }
}

TEST(DesktopApplications, PutsTheFileIntoTheArgumentVectorAsOneArgument)
{
    // The spaces, quotes and semicolon would break this name into pieces if it were ever joined
    // into a command line and split again.
    const std::string file = "/photos/My \"best\" shot; rm -rf ~.jpg";
    struct Case {
        std::vector<std::string> exec;
        std::vector<std::string> arguments;
    };
    // The file is passed once, however many codes ask for it: %F takes it and the %u after it adds
    // nothing. %c is replaced inside its argument, %i leaves no argument here, and %% becomes one
    // percent sign. An entry with no file code gets the file at the end.
    const Case cases[] = {
        {{"viewer", "%f"}, {"viewer", file}},
        {{"viewer", "%F", "%u"}, {"viewer", file}},
        {{"viewer", "--name=%c", "%i", "%U"}, {"viewer", "--name=Viewer", file}},
        {{"viewer"}, {"viewer", file}},
        {{"viewer", "100%%"}, {"viewer", "100%", file}},
    };
    for (const Case& c : cases) {
        DesktopApplication application;
        application.name = QStringLiteral("Viewer");
        application.exec = c.exec;
        EXPECT_EQ(execArguments(application, file), c.arguments);
    }
}

TEST(DesktopApplications, ListsTheDefaultFirstThenDeclaringEntriesAndLeavesRemovedOnesOut)
{
    ovelmere::testing::IsolatedUserFolders folders;
    ovelmere::testing::ScopedEnvironment environment;
    // The system folder stays listed: the MIME database lives there.
    environment.set("XDG_DATA_DIRS", (folders.root() / "system").string() + ":/usr/share");
    // Keeps the machine's own system-wide mimeapps.list from changing the defaults or removals
    // under test.
    environment.set("XDG_CONFIG_DIRS", (folders.root() / "etc").string());
    const auto apps = folders.root() / "system" / "applications";
    auto entry = [](const std::string& name, const std::string& types) {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + " %f\nMimeType=" + types + "\n";
    };
    // Each entry tests one rule: Zeta and Alpha declare JPEG, Gone does too but is removed by the
    // list below, PngOnly lacks the type, and Hidden declares it but is switched off.
    writeFile(apps / "zeta.desktop", entry("Zeta", "image/jpeg;"));
    writeFile(apps / "alpha.desktop", entry("Alpha", "image/jpeg;image/png;"));
    writeFile(apps / "gone.desktop", entry("Gone", "image/jpeg;"));
    writeFile(apps / "pngonly.desktop", entry("PngOnly", "image/png;"));
    writeFile(apps / "hidden.desktop", entry("Hidden", "image/jpeg;") + "Hidden=true\n");
    // Editor declares no type, so only its role as the default can bring it into the list. Its
    // subfolder becomes part of its id, which is why the default is written as
    // vendor-editor.desktop.
    writeFile(apps / "vendor" / "editor.desktop", entry("Editor", ""));
    // XDG_CONFIG_HOME must be set by now, since a std::string cannot be built from a null pointer.
    std::string local = std::getenv("XDG_CONFIG_HOME");
    writeFile(std::filesystem::path(local) / "mimeapps.list",
              "[Default Applications]\nimage/jpeg=vendor-editor.desktop\n[Removed Associations]\nimage/jpeg=gone.desktop;\n");

    QStringList names;
    // Entries installed in /usr/share may be listed as well, so only those below the test's root
    // are compared.
    for (const DesktopApplication& application : applicationsForExtension("JPG"))
        if (application.desktopFile.string().starts_with(folders.root().string()))
            names << application.name;
    EXPECT_EQ(names, (QStringList{"Editor", "Alpha", "Zeta"}));
    EXPECT_TRUE(applicationsForExtension("").empty());
    EXPECT_TRUE(applicationsForExtension("...").empty());
    const auto namesOf = [](const std::vector<DesktopApplication>& applications) {
        QStringList all;
        for (const DesktopApplication& application : applications)
            all << application.name;
        return all;
    };
    EXPECT_EQ(namesOf(applicationsForExtension(".JPG")), namesOf(applicationsForExtension("jpg")));

    // An entry found by its id is appended once, last, whether or not it was listed.
    writeFile(apps / "com.quenmoor.Vantelle.desktop", entry("Vantelle", ""));
    // This entry declares no types, so it can be found by its id but not by what it opens.
    const std::optional<DesktopApplication> companion = applicationWithDesktopId(kVantelleDesktopId);
    ASSERT_TRUE(companion);
    EXPECT_EQ(companion->name, "Vantelle");
    EXPECT_FALSE(applicationWithDesktopId("absent.desktop"));
    const std::vector<DesktopApplication> offered = appendingApplication(applicationsForExtension("jpg"), *companion);
    EXPECT_EQ(offered.back().name, "Vantelle");
    EXPECT_EQ(appendingApplication(offered, *companion).size(), offered.size());

    // An entry's id is its path inside an applications folder; a file elsewhere has none.
    EXPECT_EQ(desktopIdOf(apps / "vendor" / "editor.desktop"), "vendor-editor.desktop");
    EXPECT_EQ(desktopIdOf(apps / "alpha.desktop"), "alpha.desktop");
    EXPECT_FALSE(desktopIdOf(folders.root() / "Desktop" / "alpha.desktop"));
    EXPECT_FALSE(desktopIdOf(apps / "alpha.txt"));
}

TEST(DesktopApplications, NormalisesAnExtensionByItsDotsAndCase)
{
    // Dots at both ends are dropped and the letters lowered, so "..Nef." gives "nef". Dots alone
    // leave nothing, and an extension like that lists no applications in the test above.
    const std::pair<const char*, const char*> cases[] = {{".JPG", "jpg"}, {"jpg", "jpg"}, {"..Nef.", "nef"}, {"...", ""}, {"", ""}};
    for (const auto& [given, normalized] : cases)
        EXPECT_EQ(normalizedExtension(given), normalized) << given;
}

TEST(DesktopApplications, StartsTheApplicationWithAFileNameOfSpacesAndQuotesAsOneArgument)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const auto script = folders.root() / "record args.sh";
    const auto record = folders.root() / "received.txt";
    // The script prints its argument count, then each argument on a line of its own. It writes to
    // a .part file and renames it, so the record appears complete; waiting for mere existence
    // would otherwise let the test read it half written.
    writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record.string() + ".part\"\nmv \"" +
                          record.string() + ".part\" \"" + record.string() + "\"\n");
    ::chmod(script.c_str(), 0755);
    const auto desktop = folders.root() / "recorder.desktop";
    // The script's path contains a space, so without these quotes it would be split into a program
    // and an extra argument.
    writeFile(desktop, "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" + script.string() + "\" %f\n");
    const std::optional<DesktopApplication> application = readDesktopEntry(desktop);
    ASSERT_TRUE(application);

    // A shell would run the $(touch x) and strip the quotes; the name must arrive untouched.
    const std::string photo = (folders.root() / "My \"best\" shot $(touch x); 'n'.jpg").string();
    ASSERT_TRUE(launchDesktopApplication(*application, photo));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(record); }));
    // The leading 1 is the argument count, which shows that the name was not split.
    EXPECT_EQ(readFile(record), "1\n" + photo + "\n");
}

TEST(DesktopApplications, AnEntryWhoseProgramIsAFieldCodeIsNoApplication)
{
    ovelmere::testing::IsolatedUserFolders folders;
    // In each line the first argument holds a field code, whether bare, quoted or attached to
    // other text, so the program to run would depend on the file.
    for (const std::string exec : {"%f", "%U --new", "\"%f\" --view", "viewer%u"}) {
        const auto desktop = folders.root() / "field.desktop";
        writeFile(desktop, "[Desktop Entry]\nType=Application\nName=Field\nExec=" + exec + "\n");
        EXPECT_FALSE(readDesktopEntry(desktop)) << exec;
    }
    // The counterpart: field codes after the program are allowed, even inside another argument.
    const auto desktop = folders.root() / "viewer.desktop";
    writeFile(desktop, "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer --title=%c %f\n");
    EXPECT_TRUE(readDesktopEntry(desktop));
}

TEST(DesktopApplications, AChosenProgramOpensTheFileAsItsOneArgumentAndOtherFilesAreNoApplication)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const auto script = folders.root() / "count args";
    const auto record = folders.root() / "counted.txt";
    writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + record.string() + ".part\"\nmv \"" + record.string() +
                          ".part\" \"" + record.string() + "\"\n");
    writeFile(folders.root() / "notes.txt", "not a program");
    EXPECT_FALSE(applicationAtPath(folders.root() / "notes.txt"));
    EXPECT_FALSE(applicationAtPath(script));  // not executable yet
    ::chmod(script.c_str(), 0755);
    const std::optional<DesktopApplication> program = applicationAtPath(script);
    ASSERT_TRUE(program);
    // No desktop entry supplies a name here, so the file name serves as one.
    EXPECT_EQ(program->name, "count args");

    const std::string photo = (folders.root() / "a $HOME `b` \"c\".jpg").string();
    ASSERT_TRUE(launchDesktopApplication(*program, photo));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(record); }));
    EXPECT_EQ(readFile(record), "1\n" + photo + "\n");
}

TEST(DesktopApplications, ALaunchThatCannotStartSaysWhy)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const auto root = folders.root();
    writeFile(root / "not executable", "#!/bin/sh\n");
    // The script is executable but names an interpreter that does not exist, so exec reports a
    // missing file although the script itself is there.
    writeFile(root / "orphan script", "#!" + (root / "no shell").string() + "\n");
    ::chmod((root / "orphan script").c_str(), 0755);
    struct Case {
        std::string exec;
        std::string reason;  // after "The program \"<program>\" could not be started: "
    };
    // The bare name has no slash and is looked up in the search path. A folder is refused with the
    // same reason as a file without execute permission.
    const Case cases[] = {
        {(root / "gone" / "viewer").string(), "No such file or directory."},
        {"ovelmere-no-such-viewer", "No such file or directory."},
        {(root / "not executable").string(), "Permission denied."},
        {root.string(), "Permission denied."},
        // Found and executable, refused only by exec: the launcher's own words, with the cause.
        {(root / "orphan script").string(), "No such file or directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        // The entry is built directly, without reading a desktop file, and the photo is never
        // created: the failure must concern the program.
        const DesktopApplication application{.desktopFile = root / "viewer.desktop", .exec = {c.exec, "%f"}};
        const LaunchStatus status = launchDesktopApplication(application, (root / "photo.jpg").string());
        EXPECT_FALSE(status);
        // Start and end are checked separately because the launcher's own words may stand between
        // them.
        EXPECT_TRUE(status.error.starts_with("The program \"" + c.exec + "\" could not be started: ")) << status.error;
        EXPECT_TRUE(status.error.ends_with(c.reason)) << status.error;
    }
}
