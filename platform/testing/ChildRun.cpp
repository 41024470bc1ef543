/*
 * Starts the running test program a second time with a narrowed test filter and one added
 * environment variable, waits for it and turns the raw wait status into a ChildEnd.
 */
#include "platform/testing/ChildRun.h"

#include <cerrno>
#include <stdexcept>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace ovelmere::testing {

std::string ChildEnd::describe() const
{
    return exited ? "exited " + std::to_string(exitCode) : "killed by signal " + std::to_string(signal);
}

ChildEnd runThisProgramAsChild(const std::string& filter, const std::string& variable, const std::string& value)
{
    std::string setting = variable + "=" + value;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    // The list holds pointers, not copies, so `setting` has to live until the spawn has returned;
    // the null after it ends the list.
    environment.push_back(setting.data());
    environment.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filterArgument = "--gtest_filter=" + filter;
    char* arguments[] = {program.data(), filterArgument.data(), nullptr};
    pid_t child = 0;
    if (const int error = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.data()); error != 0)
        throw std::runtime_error("cannot start the child test program: error " + std::to_string(error));
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR alone leads to another
    // wait.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("cannot wait for the child test program");
    return WIFEXITED(status) ? ChildEnd{true, WEXITSTATUS(status), 0} : ChildEnd{false, 0, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace ovelmere::testing
