#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/metadata/LaunchFailureStreak.h"
#include "app/metadata/MetadataReadOutcome.h"
#include "app/metadata/MetadataReaderSettings.h"
#include "app/metadata/OpenFileSampler.h"
#include "app/metadata/ReaderPool.h"
#include "app/metadata/WorkerAdmission.h"
#include "app/metadata/WorkerExchange.h"

namespace ovelmere {

// File facts a caller saw earlier; absent fields are not compared, except size and
// modification date, without which nothing matches.
struct ExpectedFileAttributes {
    std::optional<int64_t> systemNumber{};       // device
    std::optional<uint64_t> systemFileNumber{};  // inode
    std::optional<int64_t> size{};
    std::optional<double> modificationDate{};    // seconds since 1970
};

// The identity of a file at one look.
struct StatSnapshot {
    int64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const StatSnapshot&) const = default;
};

// The application's one way to read image properties: through worker processes behind
// the reader slots. The shared parts (admission, pool, streak, sampler) live in the
// application object and are handed in; one reader serves every thread.
class ImageMetadataReader {
public:
    using Outcome = MetadataReadOutcome;
    using Failure = MetadataReadFailure;

    // The worker program beside the running program.
    static std::filesystem::path defaultWorkerPath();

    ImageMetadataReader(std::filesystem::path workerPath, const MetadataReaderSettings& settings,
                        WorkerAdmission& admission, ReaderPool& pool, LaunchFailureStreak& streak,
                        OpenFileSampler& sampler);

    // Blocks the calling thread (never the main thread) for one read: at worst the slot
    // wait, two exchanges and the waits for workers to end. Any number of threads may
    // call at once; a later coroutine wrapper runs it on a blocking-work thread.
    Outcome readProperties(const std::filesystem::path& file,
                           const std::optional<ExpectedFileAttributes>& expected = std::nullopt);

    static bool attributesMatch(const ExpectedFileAttributes& expected, const StatSnapshot& snapshot);

private:
    Outcome readWithoutDownloads(const std::filesystem::path& file, const std::optional<ExpectedFileAttributes>& expected);
    Outcome readOnce(const std::filesystem::path& file, const std::optional<ExpectedFileAttributes>& expected);
    Outcome readAdmitted(const std::filesystem::path& file, const StatSnapshot& first);
    Outcome readDescriptor(const std::filesystem::path& file, int descriptor, const StatSnapshot& first);
    Outcome classify(const Exchange& exchange, const std::shared_ptr<Reader>& reader,
                     const std::filesystem::path& file, int descriptor, const StatSnapshot& first);

    std::filesystem::path m_workerPath;
    const MetadataReaderSettings& m_settings;
    WorkerAdmission& m_admission;
    ReaderPool& m_pool;
    LaunchFailureStreak& m_streak;
    OpenFileSampler& m_sampler;
};

}  // namespace ovelmere
