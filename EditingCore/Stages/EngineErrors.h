#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace ovelmere::editing {

// Range-mask sampling failures.
enum class RangeMaskSampleError { insufficientSupport, clipped, tooDark, nonFinite, regionTooSmall, regionUnreadable };
// Film-base sampling failures, and a stored sample that cannot be applied.
enum class FilmBaseSampleError { rectangleTooSmall, clipped, uneven, tooDense, invalidStoredSample };
// Failures of the engine's render and analysis entries (short labels, no final full stop).
enum class EngineError { renderFailed, analysisFailed };
// Failures of the dehaze evaluation: its analysis (invalidExtent, evidenceRenderFailed) and its
// render step (the other three).
enum class DehazeError { invalidExtent, evidenceRenderFailed, missingEvidence, mismatchedEvidence, kernelUnavailable };

// The fixed English text of each case, shown to the user as it stands.
std::string_view errorDescription(RangeMaskSampleError error);
std::string_view errorDescription(FilmBaseSampleError error);
std::string_view errorDescription(EngineError error);
std::string_view errorDescription(DehazeError error);

// Any failure an engine entry reports.
using EngineFailure = std::variant<EngineError, FilmBaseSampleError, RangeMaskSampleError, DehazeError>;
std::string_view errorDescription(const EngineFailure& failure);

// The value of an engine entry or the failure it reports instead.
template <typename T>
struct EngineResult {
    std::optional<T> value{};
    std::optional<EngineFailure> error{};  // set exactly when value is empty

    EngineResult() = default;
    EngineResult(T result) : value(std::move(result)) {}
    EngineResult(EngineFailure failure) : error(failure) {}
    EngineResult(EngineError failure) : error(EngineFailure{failure}) {}
    EngineResult(FilmBaseSampleError failure) : error(EngineFailure{failure}) {}
    EngineResult(RangeMaskSampleError failure) : error(EngineFailure{failure}) {}
    EngineResult(DehazeError failure) : error(EngineFailure{failure}) {}

    bool ok() const { return value.has_value(); }
};

}  // namespace ovelmere::editing
