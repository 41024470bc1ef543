/*
 * Runs the companion lookup against desktop entries and programs written to a temporary folder,
 * then checks when a photo is offered for opening. The lookup test goes through real files and a
 * narrowed PATH. The second test replaces the callbacks with small lambdas, so it needs no
 * installed program.
 */
#include "app/fileimport/common/CompanionApplication.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/desktop/DesktopApplications.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

void writeProgram(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    // The script is not run by these tests; the execute bit is what the lookup checks.
    fs::permissions(path, fs::perms::owner_all);
}

void writeEntry(const fs::path& folder, const std::string& body)
{
    fs::create_directories(folder);
    // The body lands in the main group, so a case that needs its keys elsewhere has to open
    // another group first.
    std::ofstream(folder / platform::kVantelleDesktopId) << "[Desktop Entry]\nType=Application\nName=Vantelle\n" << body;
}

TEST(CompanionApplication, InstalledWhenAnEntryNamesAnExistingProgram)
{
    ovelmere::testing::TempDir dir;
    const fs::path program = dir.path() / "bin" / "vantelle";
    writeProgram(program);
    // A file created through a stream has no execute bit, which makes this one exist and still
    // fail.
    const fs::path notExecutable = dir.path() / "bin" / "plain";
    std::ofstream(notExecutable) << "x";
    // Put back when the test ends: later tests run shell scripts.
    ovelmere::testing::ScopedEnvironment environment;
    // With a single folder on PATH, the bare name can resolve only to the program written above.
    environment.set("PATH", (dir.path() / "bin").string());

    struct Case { const char* name; std::string entry; std::optional<fs::path> program; };
    const Case cases[] = {
        {"absolute program with a field code", "Exec=" + program.string() + " %F\n", program},
        {"quoted program", "Exec=\"" + program.string() + "\"\n", program},
        {"bare name on the PATH", "Exec=vantelle %f\n", program},
        {"program gone", "Exec=" + (dir.path() / "gone").string() + "\n", std::nullopt},
        {"not executable", "Exec=" + notExecutable.string() + "\n", std::nullopt},
        {"hidden entry", "Exec=" + program.string() + "\nHidden=true\n", std::nullopt},
        {"TryExec that is missing", "TryExec=/nowhere/vantelle\nExec=" + program.string() + "\n", std::nullopt},
        {"Exec in another group only", "[Desktop Action New]\nExec=" + program.string() + "\n", std::nullopt},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps one entry from answering for the next.
        const fs::path folder = dir.path() / ("apps" + std::to_string(index++));
        writeEntry(folder, c.entry);
        // The "empty" folder is never created, so each case also shows that the search passes over
        // a folder without the entry.
        EXPECT_EQ(companionAppProgram({dir.path() / "empty", folder}), c.program);
    }
    EXPECT_EQ(companionAppProgram({dir.path() / "empty"}), std::nullopt) << "no entry: not installed";

    // The user's own entry hides the system's.
    writeEntry(dir.path() / "user", "Exec=/nowhere/vantelle\n");
    writeEntry(dir.path() / "system", "Exec=" + program.string() + "\n");
    // The first entry names a program that does not exist. The search ends there all the same and
    // does not reach the working one.
    EXPECT_EQ(companionAppProgram({dir.path() / "user", dir.path() / "system"}), std::nullopt);
}

TEST(CompanionApplication, OfferedOnlyForANegativeOfAKindItTakesWhileInstalled)
{
    // Captured by reference, so setting it to true later changes the answer of the same query.
    bool installed = false;
    const CompanionQuery query{
        .takesExtension = [](const std::string& extension) { return extension == "jpg" || extension == "dng"; },
        .isNegative = [](int64_t id) { return id == 1; },
        .program = [&installed] { return installed ? std::optional<fs::path>("/usr/bin/vantelle") : std::nullopt; },
    };
    coreapi::ImageRecord negative{.id = 1, .filePath = "/p/roll.JPG"};
    coreapi::ImageRecord noExtension{.id = 1, .filePath = "/p/roll"};
    coreapi::ImageRecord storedExtension{.id = 1, .filePath = "/p/roll", .fileExtension = ".DNG"};
    coreapi::ImageRecord positive{.id = 2, .filePath = "/p/beach.jpg"};

    EXPECT_FALSE(canOpenInCompanionApp(negative, query)) << "not installed";
    installed = true;
    EXPECT_TRUE(canOpenInCompanionApp(negative, query));
    EXPECT_TRUE(canOpenInCompanionApp(storedExtension, query));
    // Id 1 is in the index and the program is installed, so the missing extension alone decides.
    // In the next check it is the index alone, as id 2 is a jpg.
    EXPECT_FALSE(canOpenInCompanionApp(noExtension, query)) << "whatever the index says";
    EXPECT_FALSE(canOpenInCompanionApp(positive, query));
}

}  // namespace
}  // namespace ovelmere
