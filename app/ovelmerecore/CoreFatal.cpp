/*
 * Formats the message and its source position into one fault entry, logs it, then aborts.
 */
#include "app/ovelmerecore/CoreFatal.h"

#include <cstdlib>
#include <string>

#include "platform/log/Logger.h"

namespace ovelmere::coreapi {

void coreFatalError(std::string_view message, std::string_view file, int line)
{
    const std::string text =
        "Fatal error: " + std::string(message) + " (" + std::string(file) + ":" + std::to_string(line) + ")";
    platform::Logger(std::string(platform::kAppLogSubsystem), "core").fault(text);  // also standard error
    // Abort runs no exit handlers or static destructors, so logging comes first.
    std::abort();
}

}  // namespace ovelmere::coreapi
