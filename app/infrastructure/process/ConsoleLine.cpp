/*
 * Writes console lines through one shared logger.
 */
#include "app/infrastructure/process/ConsoleLine.h"

#include <string>

namespace ovelmere {

void printConsoleLine(std::string_view line, platform::LogLevel level)
{
    if (!platform::logLevelEnabled(level))
        return;
    // Built once, on the first line that passes the level check; C++ makes this initialization
    // thread-safe.
    static const platform::Logger console(std::string(platform::kAppLogSubsystem), "Console");
    console.write(level, line);
}

}  // namespace ovelmere
