#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ovelmere::core::boundary {

class Waker;

// The outcome of an operation that failed inside the core: a status code (1, 2
// or 3) and the message that goes into the error buffer.
struct OperationFailure {
    int8_t code = 2;
    std::string message{};
};

// What one poll of an operation gives: nothing yet (it handed its waker to
// whatever it waits for), a value, or a failure.
template <typename T>
using PollOutcome = std::optional<std::variant<T, OperationFailure>>;

// The body of one asynchronous operation bound to its arguments. The future
// polls it on the polling thread, one poll at a time; when it returns nothing it
// must arrange for the waker to be woken once it can make progress. An
// exception thrown by poll finishes it with code 2 and the exception's text.
template <typename T>
class Operation {
public:
    virtual ~Operation() = default;
    virtual PollOutcome<T> poll(const Waker& waker) = 0;
};

template <typename T>
using OperationPtr = std::unique_ptr<Operation<T>>;

// Finishes in its first poll with `value`.
template <typename T>
class ReadyOperation final : public Operation<T> {
public:
    explicit ReadyOperation(T value) : m_value(std::move(value)) {}
    PollOutcome<T> poll(const Waker&) override { return std::variant<T, OperationFailure>(std::move(m_value)); }

private:
    T m_value;
};

// Runs `work` in its first poll, on the polling thread, and finishes with its
// result: for bodies that never wait.
template <typename T>
class InlineOperation final : public Operation<T> {
public:
    explicit InlineOperation(std::function<T()> work) : m_work(std::move(work)) {}
    PollOutcome<T> poll(const Waker&) override { return std::variant<T, OperationFailure>(m_work()); }

private:
    std::function<T()> m_work;
};

template <typename T>
OperationPtr<T> readyOperation(T value)
{
    return std::make_unique<ReadyOperation<T>>(std::move(value));
}

template <typename T>
OperationPtr<T> inlineOperation(std::function<T()> work)
{
    return std::make_unique<InlineOperation<T>>(std::move(work));
}

}  // namespace ovelmere::core::boundary
