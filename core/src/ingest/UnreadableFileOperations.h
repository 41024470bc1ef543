#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ingest/UnreadableFiles.h"

// The operations on the unreadable-file memory. Each takes the catalogue lock on the calling
// thread; a closed catalogue or a failed read answers 0 or an empty list with one line on
// standard error, so a broken memory never hides a file from a scan.
namespace ovelmere::core {

// Distinct paths written; the failure time is the current clock.
uint32_t recordUnreadableFiles(const std::vector<UnreadableFileRecord>& records);
// Every remembered path, sorted.
std::vector<std::string> rememberedUnreadablePaths();
// The probed paths that are still the same broken files.
std::vector<std::string> unreadableFilesMatching(const std::vector<UnreadableFileProbe>& probes);

}  // namespace ovelmere::core
