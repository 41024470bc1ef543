#pragma once

#include <string>
#include <utility>

#include "boundary/CoreCodec.h"
#include "boundary/LiftFailure.h"

namespace ovelmere::core::boundary {

// Lifts an entry point's arguments in declared order and remembers the first
// that fails; later arguments are not read, but every buffer is still taken
// over and released. Values after a failure are default values, never used.
class ArgumentLifter {
public:
    template <typename T>
    T lift(const char* name, CoreBuffer buffer)
    {
        if (failed()) {
            releaseUnread(buffer);
            return T{};
        }
        try {
            return liftValue<T>(buffer);
        } catch (const LiftFailure& failure) {
            remember(name, failure.what());
            return T{};
        }
    }

    std::string liftString(const char* name, CoreBuffer buffer);
    bool liftBool(const char* name, int8_t value);

    bool failed() const { return !m_message.empty(); }
    // "Failed to convert arg '<name>':" a line break and the reason.
    const std::string& message() const { return m_message; }
    void throwIfFailed() const;

private:
    void remember(const char* name, const std::string& reason);
    static void releaseUnread(CoreBuffer buffer);

    std::string m_message;
};

}  // namespace ovelmere::core::boundary
