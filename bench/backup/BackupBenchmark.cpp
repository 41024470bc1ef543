// BackupBenchmark [megabytes] [thumbnails]: writes a data set of about `megabytes` (default 1024)
// into a temporary folder - a compressible catalogue file and vector store, and `thumbnails`
// (default 20,000) incompressible thumbnail files - then times the backup archive writer over
// it (with thumbnails) and, when installed, `zip -r -q -n .png:.duckdb` (the same stored and deflated split) over the same files.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/backup/BackupArchiveWriter.h"
#include "app/backup/BackupInventory.h"
#include "platform/testing/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes exactly `bytes` bytes in blocks of 64 KiB and creates missing parent folders first. With
// `compressible`, a word is a small number repeated over its eight bytes plus one random byte, so
// most of the block is a pattern deflate can shorten; otherwise all 64 bits are random.
void writeFile(const std::filesystem::path& file, size_t bytes, bool compressible, std::mt19937_64& random)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    std::vector<uint64_t> block(8192);
    size_t left = bytes;
    while (left > 0) {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = compressible ? (i % 97) * 0x0101010101010101ull + (random() & 0xFF) : random();
        // The last block is cut to what is left: a 40,000-byte thumbnail is one write of 40,000
        // out of the 65,536 bytes prepared.
        const size_t count = std::min(left, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
        left -= count;
    }
}

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 1024;
    const size_t thumbnails = argc > 2 ? std::stoul(argv[2]) : 20000;
    ovelmere::testing::TempDir root;
    // The fixed seed gives the same file contents on each run with the same arguments, so timings
    // can be compared between runs.
    std::mt19937_64 random(42);
    const ovelmere::BackupLocations locations{.appData = root / "data/Ovelmere",
                                              .thumbnailCache = root / "cache/thumbnails",
                                              .preferencesFile = root / "config/preferences.json"};
    const size_t thumbnailBytes = 40'000;
    const size_t total = megabytes * 1'000'000;
    // The thumbnails come out of the total first. By default 1,024 MB less 20,000 * 40,000 bytes
    // (800 MB) leaves 224 MB: about 149 MB of catalogue and 75 MB of vectors. When the thumbnails
    // alone reach the total, half the total is used instead and the data set grows past the size
    // asked for.
    const size_t rest = total > thumbnails * thumbnailBytes ? total - thumbnails * thumbnailBytes : total / 2;
    writeFile(locations.appData / "catalogue.db", rest * 2 / 3, true, random);
    writeFile(locations.appData / "vector-store/vectors.duckdb", rest / 3, false, random);
    for (size_t i = 0; i < thumbnails; ++i) {
        char name[80];
        // Spreads the files over 256 folders: 255 goes to "ff/", 256 back to "00/". The name takes
        // 71 characters and its terminator, within the 80 of the buffer.
        std::snprintf(name, sizeof name, "%02zx/%064zx.png", i % 256, i);
        writeFile(locations.thumbnailCache / name, thumbnailBytes, false, random);
    }
    // The sync after this last file gets the new data written out before the clock starts, so that
    // its write-back does not compete with the timed archive.
    writeFile(locations.preferencesFile, 2000, true, random);
    ::sync();

    const ovelmere::BackupEnumeration inventory = ovelmere::enumerateBackupFiles(ovelmere::BackupMode::withThumbnails, locations);
    int64_t bytes = 0;
    // This sum is the numerator of both MB/s figures, so the two writers are rated against the
    // same amount of input.
    for (const auto& entry : inventory.files)
        bytes += entry.fileSize;
    std::printf("data set: %zu files, %.1f MB\n", inventory.files.size(), static_cast<double>(bytes) / 1e6);

    ovelmere::BackupCancellationFlag flag;
    const auto start = Clock::now();
    const ovelmere::BackupZipOutcome outcome = ovelmere::writeBackupArchive(
        inventory.files, "{}", std::nullopt, true, root / "out.zip.partial", root / "out.zip", {}, flag, root.path());
    const double ours = seconds(start);
    if (outcome.errorMessage) {
        std::fprintf(stderr, "%s\n", outcome.errorMessage->c_str());
        return 1;
    }
    std::printf("backup writer: %.2f s, %.1f MB/s, archive %.1f MB\n", ours, static_cast<double>(bytes) / 1e6 / ours,
                static_cast<double>(std::filesystem::file_size(root / "out.zip")) / 1e6);

    if (::access("/usr/bin/zip", X_OK) == 0) {
        // The clock starts before the fork, so the figure includes starting the zip process and
        // waiting for its exit.
        const auto zipStart = Clock::now();
        const pid_t child = ::fork();
        // The child leaves through _exit, which does not flush the copy of stdout's buffer it got
        // from the fork; a plain exit could print the earlier lines twice when the output goes to
        // a pipe.
        if (child == 0) {
            // The names given to zip are relative, hence the change of folder. Naming the three
            // data folders, not ".", keeps out.zip, which lies beside them, out of the second
            // archive.
            if (::chdir(root.path().c_str()) != 0)
                ::_exit(127);
            ::execl("/usr/bin/zip", "zip", "-r", "-q", "-n", ".png:.duckdb", "zip-out.zip", "data", "cache", "config", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const double theirs = seconds(zipStart);
        // The ratio is zip's time over the writer's: 12 s against 8 s prints 1.50, so above 1 the
        // backup writer was the faster.
        std::printf("zip -r -n .png:.duckdb: %.2f s, %.1f MB/s, archive %.1f MB; ratio %.2f\n", theirs,
                    static_cast<double>(bytes) / 1e6 / theirs,
                    static_cast<double>(std::filesystem::file_size(root / "zip-out.zip")) / 1e6, theirs / ours);
    }
    return 0;
}
