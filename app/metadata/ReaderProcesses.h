#pragma once

#include <memory>
#include <string>
#include <variant>

#include "app/metadata/LaunchFailureStreak.h"
#include "app/metadata/MetadataReadOutcome.h"
#include "app/metadata/Reader.h"
#include "app/metadata/WorkerAdmission.h"
#include "app/metadata/WorkerExchange.h"

namespace ovelmere {

// The answer of starting a reader: the reader, or a failed outcome.
using ReaderStart = std::variant<std::shared_ptr<Reader>, MetadataReadOutcome>;

// Starts a worker over a new socket pair: its end on descriptors 0 and 1, /dev/null on
// 2 and no other descriptor of this process. The program is started with an argument
// list, never through a shell.
ReaderStart spawnReader(const std::string& workerPath, LaunchFailureStreak& streak);

enum class ReaderEnding { exited, notExited, unverified };

// Ends a reader a read has finished with: SIGTERM, then SIGKILL; a process that still
// runs becomes a survivor of the admission. Closes the reader's socket.
ReaderEnding endReader(Reader& reader, WorkerAdmission& admission, const MetadataReaderSettings& settings);

// The failure a cut-short exchange becomes once its worker has been dealt with.
MetadataReadOutcome failureFor(const CutShort& cut, ReaderEnding ending, LaunchFailureStreak& streak);

}  // namespace ovelmere
