#include "support/Diagnostics.h"

namespace ovelmere::core {

void writeDiagnostic(std::string_view line, platform::LogLevel level)
{
    if (!platform::logLevelEnabled(level))
        return;
    static const platform::Logger core(std::string(platform::kAppLogSubsystem), "Core");
    core.write(level, line);
}

}  // namespace ovelmere::core
