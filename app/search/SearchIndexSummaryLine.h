#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

namespace ovelmere::search {

// The operation log's one-line account of a finished build: title, indexed count, what was left
// out, the index's size and the time taken, joined by " · ".
std::string searchIndexSummaryLine(const SearchIndexSummary& summary, std::optional<uint64_t> vectorCount,
                                   std::optional<int64_t> onDiskBytes, double elapsedSeconds);

// The bytes of the regular files under the vector store's folder; nothing when it cannot be
// read or holds no file. Blocking.
std::optional<int64_t> imageEmbeddingsOnDiskBytes(const std::filesystem::path& vectorStoreFolder);
// "<application data>/vector-store", where the catalogue keeps its vectors.
std::filesystem::path vectorStoreFolder();

}  // namespace ovelmere::search
