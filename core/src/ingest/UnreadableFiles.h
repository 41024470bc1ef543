#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// A file that could not be read, as the caller saw it when reading failed.
// `modifiedEpoch`: seconds since 1970.
using api::UnreadableFileRecord;

// A file the caller is about to read, to be checked against the remembered failures.
using api::UnreadableFileProbe;

struct RememberedUnreadable {
    uint64_t fileSize = 0;
    int64_t modifiedEpoch = 0;
};

using RememberedUnreadableMap = std::map<std::string, RememberedUnreadable>;

// Every readable row of unreadable_file by path. Unreadable rows are dropped and counted
// under "unreadable_file_table"; a failed statement answers
// "could not read unreadable_file: <error>".
Expected<RememberedUnreadableMap> readUnreadableFiles(Connection& connection);

// Deletes the rows of the paths, 500 per statement, inside the caller's transaction.
// Answers the rows deleted (at most 2^32 - 1) or the first failing chunk's error.
Expected<uint32_t> deleteUnreadablePathRows(Connection& connection, const std::vector<std::string>& paths);

// Forgets the paths in a transaction of its own. Failures only reach standard error:
// the caller's answer never depends on this step.
void forgetUnreadableAfterWrite(Connection& connection, const std::vector<std::string>& paths);

// True when `path` is remembered and not excluded.
bool unreadablePathToForget(const RememberedUnreadableMap& remembered, const std::set<std::string>& excluded,
                            const std::string& path);

// The step writers run after they committed a batch: forgets each of `paths` that is
// remembered, once, in input order. A failed read writes "<label>: forget skipped — <error>".
void forgetWrittenUnreadablePaths(Connection& connection, std::string_view label,
                                  const std::vector<std::string>& paths);

// Whole seconds since 1970; 0 for a clock before 1970.
int64_t unreadableFileNowSeconds();

// The probed paths, in first-probe order and each once, whose remembered size and
// modification time equal the last probe of that path. Empty paths are ignored; a size
// that does not fit a signed 64-bit value never matches.
Expected<std::vector<std::string>> unreadableFilesMatchingImpl(Connection& connection,
                                                               const std::vector<UnreadableFileProbe>& probes);

// Every remembered path, sorted by bytes.
Expected<std::vector<std::string>> rememberedUnreadablePathsImpl(Connection& connection);

// Remembers the records in one transaction, 200 per statement; a path already remembered
// keeps its first failure time. Records with an empty path or a size above 2^63 - 1 are
// dropped; a later record of a path replaces an earlier one in its place. Answers the
// number of distinct paths written, 0 on any failure (nothing written then).
uint32_t recordUnreadableFilesImpl(Connection& connection, const std::vector<UnreadableFileRecord>& records,
                                   int64_t failedAt);

}  // namespace ovelmere::core
