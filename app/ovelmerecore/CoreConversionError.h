#pragma once

#include <stdexcept>
#include <string>

namespace ovelmere::coreapi {

// Every failure on the application's side of the core boundary. Each kind
// describes itself with a fixed text; a core fault carries the core's message.
class CoreConversionError : public std::exception {
public:
    enum class Kind {
        bufferOverflow,
        incompleteData,
        unexpectedOptionalTag,
        unexpectedEnumCase,
        unexpectedNullPointer,  // no call of the boundary raises it
        unexpectedCallStatusCode,
        unexpectedCallError,
        unexpectedStaleHandle,
        corePanic,
    };

    explicit CoreConversionError(Kind kind, std::string faultMessage = {});

    Kind kind() const { return m_kind; }
    // The description text of the kind, or the core's message for corePanic.
    const std::string& description() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

    static CoreConversionError corePanic(std::string message) { return CoreConversionError(Kind::corePanic, std::move(message)); }

private:
    Kind m_kind;
    std::string m_description;
};

}  // namespace ovelmere::coreapi
