#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace ovelmere::testing {

// How a child test program ended.
struct ChildEnd {
    bool exited = false;  // else killed by `signal`
    int exitCode = 0;
    int signal = 0;

    bool exitedCleanly() const { return exited && exitCode == 0; }
    // "exited 0", "exited 3", "killed by signal 11"
    std::string describe() const;
};

// Runs this test program again, running only the tests `filter` names, with `variable` set to
// `value` in its environment, and waits for it to end.
ChildEnd runThisProgramAsChild(const std::string& filter, const std::string& variable, const std::string& value);

// Leaves a mark file for the parent to find.
inline void markFile(const std::filesystem::path& file)
{
    std::ofstream(file) << "1";
}

// In a child: marks how work handed over as its program ends came out, `done` where it was
// fulfilled within five seconds, `refused` where its promise broke, neither where it still waits.
template <typename T>
void markHowItEnded(std::future<T>& outcome, const std::filesystem::path& done, const std::filesystem::path& refused)
{
    if (outcome.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        return;
    try {
        outcome.get();
        markFile(done);
    } catch (const std::future_error&) {
        markFile(refused);
    }
}

}  // namespace ovelmere::testing
