/*
 * Builds the text with its line feed before taking the lock, so one write and one flush stay
 * together.
 */
#include "lib/Diagnostics.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace ovelmere::core {

void writeDiagnostic(std::string_view line)
{
    static std::mutex standardErrorLock;
    std::string text(line);
    text.push_back('\n');
    const std::lock_guard lock(standardErrorLock);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace ovelmere::core
