#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/export/CopyFailureRecord.h"

namespace ovelmere {

// Every file the copy and export services put into a user's folder goes through here: the
// bytes go to a staging file in a hidden folder beside the destination (same device, so
// placing it is a rename), and only a complete, flushed file is moved into place. Where no
// staging folder can be used the file is written beside the destination as "<name>.partial"
// and moved from there. Neither route replaces an existing file unless the caller allows it;
// a killed process leaves at most a hidden staging folder or a ".partial" file, never a
// partial file under a final name. No state; any thread; the body runs on the calling thread.
class StagedWrite {
public:
    StagedWrite() = delete;

    enum class Result { written, destinationOccupied, failed };

    struct Outcome {
        bool stagedWriteUsed = false;  // false: the ".partial" route was taken (or refused before writing)
        Result result = Result::failed;
        std::optional<FileWriteError> error{};  // with `failed`
    };

    // Writes the complete new file at exactly the path it is given; an error abandons the write.
    using Body = std::function<std::optional<FileWriteError>(const std::filesystem::path& file)>;
    // Writes the complete content into the new, empty file open for writing (the descriptor stays
    // the caller's); an error abandons the write.
    using DescriptorBody = std::function<std::optional<FileWriteError>(int descriptor)>;

    // Staging folders shared by many writes, one per destination folder, made on first use and
    // removed with the set; each write still stages its own file and removes it when abandoned.
    // Spares a batch of copies a folder made and removed per file. Any thread.
    class StagingFolders {
    public:
        StagingFolders() = default;
        StagingFolders(const StagingFolders&) = delete;
        StagingFolders& operator=(const StagingFolders&) = delete;
        ~StagingFolders();

        // The staging folder for files placed in `folder`; none when none can be made there or
        // it would lie on another device (the ".partial" route then serves that folder).
        std::optional<std::filesystem::path> forFolder(const std::filesystem::path& folder);

    private:
        std::mutex m_mutex;
        std::map<std::string, std::optional<std::filesystem::path>> m_folders;
    };

    // `destinationExistedWhenChosen`: false means nothing may be at the destination (a file
    // there makes the write `destinationOccupied` and is left untouched); absent means an
    // existing file is replaced atomically. The body is called at most once.
    static Outcome write(const std::filesystem::path& destination, std::optional<bool> destinationExistedWhenChosen,
                         const Body& body);
    // The same, staging in the set's folder for the destination's folder.
    static Outcome write(const std::filesystem::path& destination, std::optional<bool> destinationExistedWhenChosen,
                         const Body& body, StagingFolders& staging);

    // The same for a body that writes through a descriptor: where the file system makes files
    // without a name, the file is written as one in the destination's folder, flushed, and named
    // there without replacing anything, so that neither a staging file nor a rename is needed
    // and a killed process leaves nothing at all; elsewhere as `write` with the set. Never
    // replaces: `destinationExistedWhenChosen` false.
    static Outcome writeNew(const std::filesystem::path& destination, const DescriptorBody& body,
                            StagingFolders& staging);

    // A file written without a name, waiting to be flushed and named by `finishNew`; dropped
    // without that, it is freed and nothing is left. Move only.
    class PendingFile {
    public:
        PendingFile(int descriptor, std::filesystem::path destination)
            : m_descriptor(descriptor), m_destination(std::move(destination))
        {
        }
        PendingFile(PendingFile&& other) noexcept;
        PendingFile& operator=(PendingFile&& other) noexcept;
        PendingFile(const PendingFile&) = delete;
        PendingFile& operator=(const PendingFile&) = delete;
        ~PendingFile();

        int descriptor() const { return m_descriptor; }
        const std::filesystem::path& destination() const { return m_destination; }

    private:
        int m_descriptor = -1;
        std::filesystem::path m_destination{};
    };

    // `writeNew` in two halves, so that many files can be written before their flushes: the
    // outcome where the write ended in the first half (occupied, failed, or placed through the
    // staging folder), else the file waiting for `finishNew`, which flushes and names it.
    static std::variant<Outcome, PendingFile> beginNew(const std::filesystem::path& destination,
                                                       const DescriptorBody& body, StagingFolders& staging);
    static Outcome finishNew(PendingFile file);

    // As `write`, always through the ".partial" route.
    static Outcome writeBesideDestination(const std::filesystem::path& destination,
                                          std::optional<bool> destinationExistedWhenChosen, const Body& body);

    // Removes the staging folders that processes no longer running left in `folder`.
    // `write` does this once per folder and process before its first write there.
    static void sweepLeftovers(const std::filesystem::path& folder);

    // The prefix of staging folder names: ".ovelmere-staging-<pid>-".
    static constexpr const char* kStagingPrefix = ".ovelmere-staging-";
};

}  // namespace ovelmere
