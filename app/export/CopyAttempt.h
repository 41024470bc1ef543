#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/export/CopyService.h"
#include "app/export/StagedWrite.h"

namespace ovelmere {

// An attempt up to its copy written without a name: `file` is set while the copy waits for its
// flush and its name, else `attempt` is the outcome. Copyable, so that it can cross a future.
struct PreparedCopy {
    CopyService::Attempt attempt{};
    std::shared_ptr<StagedWrite::PendingFile> file{};
    int64_t bytes = 0;  // the size of the copy waiting
};

// One attempt of a copy up to its file written without a name: passes over a source not whole
// on the disk, creates the folder, refuses an occupied destination and writes the copy (placing
// it at once through the staging folder where the file system makes no unnamed files). Blocks;
// any thread.
PreparedCopy prepareCopyAttempt(const std::filesystem::path& source, const std::filesystem::path& destination,
                                StagedWrite::StagingFolders& staging);

// While set, called on the copy queue at the start of every prepareCopyAttempt with its
// destination, so that a test can hold a copy while it is being written.
void setCopyWriteHookForTesting(std::function<void(const std::filesystem::path& destination)> hook);

// The rest of a prepared attempt: flushes the copy and names it without replacing anything.
// Blocks; any thread.
CopyService::Attempt finishCopyAttempt(StagedWrite::PendingFile& file, const std::filesystem::path& source);

}  // namespace ovelmere
