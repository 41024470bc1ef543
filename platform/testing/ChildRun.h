#pragma once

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

}  // namespace ovelmere::testing
