#pragma once

#include <stdexcept>
#include <string>

namespace ovelmere::core::boundary {

// A value in an argument buffer could not be read. The message is the reader's
// reason as callers see it after "Failed to convert arg '<name>':".
class LiftFailure : public std::runtime_error {
public:
    explicit LiftFailure(const std::string& message) : std::runtime_error(message) {}
};

// A failure inside an operation that the call guard reports with status code 2.
// Thrown with an empty text, the caller gets an empty error buffer.
class CoreFault : public std::runtime_error {
public:
    explicit CoreFault(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace ovelmere::core::boundary
