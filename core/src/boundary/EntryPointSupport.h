#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "boundary/CoreCodec.h"
#include "boundary/CoreFuture.h"
#include "boundary/Operation.h"

namespace ovelmere::core::boundary {

// Starts the body at the first poll (never in the entry point) and then polls
// the operation it gave; `toKind` turns the body's result into the value of the
// future's kind (lowering a record into a buffer, a bool into a byte).
template <typename Kind, typename Result>
class BodyOperation final : public Operation<Kind> {
public:
    BodyOperation(std::function<OperationPtr<Result>()> start, std::function<Kind(Result&&)> toKind)
        : m_start(std::move(start)), m_toKind(std::move(toKind))
    {
    }

    PollOutcome<Kind> poll(const Waker& waker) override
    {
        if (!m_body)
            m_body = std::exchange(m_start, nullptr)();
        PollOutcome<Result> outcome = m_body->poll(waker);
        if (!outcome)
            return std::nullopt;
        if (auto* failure = std::get_if<OperationFailure>(&*outcome))
            return std::variant<Kind, OperationFailure>(std::move(*failure));
        return std::variant<Kind, OperationFailure>(m_toKind(std::get<Result>(std::move(*outcome))));
    }

private:
    std::function<OperationPtr<Result>()> m_start;
    std::function<Kind(Result&&)> m_toKind;
    OperationPtr<Result> m_body;
};

// Finishes at its first poll with code 2 and a message (an argument that could
// not be lifted).
template <typename Kind>
class FailedOperation final : public Operation<Kind> {
public:
    explicit FailedOperation(std::string message) : m_message(std::move(message)) {}
    PollOutcome<Kind> poll(const Waker&) override
    {
        return std::variant<Kind, OperationFailure>(OperationFailure{.code = 2, .message = m_message});
    }

private:
    std::string m_message;
};

template <typename Kind>
CoreFutureHandle failedFuture(std::string message)
{
    return makeFutureHandle<Kind>(std::make_unique<FailedOperation<Kind>>(std::move(message)));
}

template <typename Kind, typename Result>
CoreFutureHandle bodyFuture(std::function<OperationPtr<Result>()> start, std::function<Kind(Result&&)> toKind)
{
    return makeFutureHandle<Kind>(std::make_unique<BodyOperation<Kind, Result>>(std::move(start), std::move(toKind)));
}

// Result conversions of the entry points.
template <typename T>
T sameValue(T&& value)
{
    return std::move(value);
}

inline int8_t boolByte(bool&& value)
{
    return value ? 1 : 0;
}

template <typename T>
CoreBuffer bufferOf(T&& value)
{
    return lowerValue<T>(value);
}

inline CoreBuffer bufferOfString(std::string&& value)
{
    return lowerStringValue(value);
}

}  // namespace ovelmere::core::boundary
