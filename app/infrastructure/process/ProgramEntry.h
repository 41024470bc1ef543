#pragma once

#include <filesystem>
#include <functional>

#include <QString>

namespace ovelmere {

class SingleInstanceLease;

// What the program entry does after the lease decision; tests replace the pieces.
struct ProgramEntrySteps {
    // Creates the application object and runs it while the lease is held; its status is returned.
    std::function<int(SingleInstanceLease& lease, const std::filesystem::path& lockFile)> runApplication{};
    std::function<bool(const std::filesystem::path& lockFile)> activateOtherInstance{};
    std::function<void(const QString& title, const QString& body)> showAlert{};
    // Runs before the lease, so before anything is made in the application data folder (an
    // interrupted restore is settled there); false ends the launch with status 0.
    std::function<bool()> settleBeforeLease{};
};

// The modal alert shown when the launch stops before any window exists.
void showStartupAlert(const QString& title, const QString& body);

// Takes the single-instance lease and runs the application, or brings the running instance
// forward, or says why it cannot start. 0 for every path without an error, 1 when the lease
// could not be taken safely. A refused launch never creates the application object.
// Needs a QApplication; the console safety is armed before it.
int runProgramEntry(ProgramEntrySteps steps);

}  // namespace ovelmere
