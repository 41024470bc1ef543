#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

// What the fuzz targets and the seed writer agree on: how an input's first byte picks the
// record a boundary target reads, and the extension a worker request declares.

// The records the boundary targets read, in the namespace `R` of one side. An input is
// one byte (the index, modulo the count) and then the record's bytes.
#define OVELMERE_FUZZ_RECORDS(R)                                                                            \
    R::ScanWorklistOperation, R::ScanWorklistOutcome, R::ScanWorklistJob, R::ImageMetadata, R::ImageRecord, \
        R::OperationLogEntryInput, R::DirectoryComparisonResult, R::FileImportBatchResult, R::CullingSample,  \
        R::FaceObservationRecord, R::ImageRecordsPageResult, R::KeywordNode, std::vector<R::ImageMetadata>,   \
        std::vector<std::string>, std::optional<std::string>

namespace ovelmere::fuzz {

// Calls `visit.template operator()<T>()` for the `index`-th type of `Types` (a std::tuple).
template <typename Types, typename Visit, size_t... I>
void visitType(size_t index, Visit&& visit, std::index_sequence<I...>)
{
    ((index == I ? (visit.template operator()<std::tuple_element_t<I, Types>>(), 0) : 0), ...);
}

template <typename Types, typename Visit>
void visitType(size_t index, Visit&& visit)
{
    constexpr size_t count = std::tuple_size_v<Types>;
    visitType<Types>(index % count, std::forward<Visit>(visit), std::make_index_sequence<count>{});
}

// The extension a worker request declares, by an input's first byte. RAW extensions (and
// RAW containers under any extension) hand the bytes to LibRaw, whose own faults the worker's
// process isolation and CPU limit contain; they are fuzzed only when OVELMERE_FUZZ_RAW is
// set, so that a timed run judges our code.
inline constexpr std::array<std::string_view, 8> kStillExtensions{"jpg", "tif", "png", "heic", "webp", "gif", "", "jp2"};
inline constexpr std::array<std::string_view, 6> kRawExtensions{"dng", "nef", "cr2", "arw", "iiq", "raf"};

}  // namespace ovelmere::fuzz
