/*
 * Converts string and boolean arguments one after another, with m_message as the only failure
 * state: once it is set, later calls return defaults, and throwIfFailed turns it into an
 * exception.
 */
#include "boundary/ArgumentLifter.h"

namespace ovelmere::core::boundary {

std::string ArgumentLifter::liftString(const char* name, CoreBuffer buffer)
{
    if (failed()) {
        releaseUnread(buffer);
        return {};
    }
    try {
        return liftStringValue(buffer);
    } catch (const LiftFailure& failure) {
        // No release here: liftStringValue has already freed a valid buffer while unwinding.
        remember(name, failure.what());
        return {};
    }
}

bool ArgumentLifter::liftBool(const char* name, int8_t value)
{
    if (failed())
        return false;
    if (value != 0 && value != 1) {
        remember(name, "unexpected byte for Boolean");
        return false;
    }
    return value == 1;
}

void ArgumentLifter::throwIfFailed() const
{
    if (failed())
        throw LiftFailure(m_message);
}

void ArgumentLifter::remember(const char* name, const std::string& reason)
{
    // The fixed prefix keeps the message non-empty, which is what failed() tests.
    m_message = std::string("Failed to convert arg '") + name + "':\n" + reason;
}

void ArgumentLifter::releaseUnread(CoreBuffer buffer)
{
    releaseCoreBuffer(buffer);  // an invalid buffer is left alone
}

}  // namespace ovelmere::core::boundary
