#include "support/Diagnostics.h"

namespace ovelmere::core {

void writeDiagnostic(std::string_view line, platform::LogLevel level)
{
    if (!platform::logLevelEnabled(level))
        return;
    // Never destroyed: the catalogue worker may still write a line while the process ends.
    static const platform::Logger& core = *new platform::Logger(std::string(platform::kAppLogSubsystem), "Core");
    core.write(level, line);
}

}  // namespace ovelmere::core
