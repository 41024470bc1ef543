#include "app/export/StagedWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QUuid>

#include "platform/files/FileMoves.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

FileWriteError writeError(int code, const std::string& action)
{
    return {.code = code, .readSide = false, .description = "Could not " + action + ": " + std::strerror(code)};
}

bool pathExists(const fs::path& path)
{
    struct stat facts {};
    return ::lstat(path.c_str(), &facts) == 0;
}

std::optional<dev_t> deviceOf(const fs::path& path)
{
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0)
        return std::nullopt;
    return facts.st_dev;
}

fs::path folderOf(const fs::path& destination)
{
    return destination.has_parent_path() ? destination.parent_path() : fs::path(".");
}

std::set<std::string> namesIn(const fs::path& folder, bool& listed)
{
    std::set<std::string> names;
    listed = false;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return names;
    listed = true;
    while (const dirent* entry = ::readdir(directory))
        names.insert(entry->d_name);
    ::closedir(directory);
    return names;
}

void removeTree(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Places `from` at `to`: replacing only when allowed and something is there; otherwise a file
// that is there by now keeps its place (EEXIST).
platform::SysStatus install(const fs::path& from, const fs::path& to, bool replaceAllowed)
{
    if (replaceAllowed && pathExists(to))
        return platform::moveReplacing(from, to);
    return platform::moveNoReplace(from, to);
}

// Folders swept by this process, so that each is listed once, not once per file.
std::mutex sweptMutex;
std::set<std::string> sweptFolders;

void sweepOnce(const fs::path& folder)
{
    {
        std::lock_guard lock(sweptMutex);
        if (!sweptFolders.insert(folder.string()).second)
            return;
    }
    StagedWrite::sweepLeftovers(folder);
}

}  // namespace

void StagedWrite::sweepLeftovers(const fs::path& folder)
{
    bool listed = false;
    const std::string prefix = kStagingPrefix;
    for (const std::string& name : namesIn(folder, listed)) {
        if (name.rfind(prefix, 0) != 0)
            continue;
        const std::string rest = name.substr(prefix.size());
        const size_t dash = rest.find('-');
        if (dash == std::string::npos || dash == 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(rest.c_str(), &end, 10);
        if (end != rest.c_str() + dash || pid <= 0)
            continue;
        if (pid == ::getpid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
            continue;  // its writer still runs
        struct stat facts {};
        if (::lstat((folder / name).c_str(), &facts) == 0 && S_ISDIR(facts.st_mode))
            removeTree(folder / name);
    }
}

StagedWrite::StagingFolders::~StagingFolders()
{
    for (const auto& [folder, staging] : m_folders)
        if (staging)
            removeTree(*staging);
}

std::optional<fs::path> StagedWrite::StagingFolders::forFolder(const fs::path& folder)
{
    std::lock_guard lock(m_mutex);
    const auto known = m_folders.find(folder.string());
    if (known != m_folders.end())
        return known->second;
    std::optional<fs::path>& staging = m_folders[folder.string()];
    std::string pattern = (folder / (kStagingPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        return std::nullopt;
    const fs::path made(buffer.data());
    const std::optional<dev_t> stagingDevice = deviceOf(made);
    const std::optional<dev_t> destinationDevice = deviceOf(folder);
    if (!stagingDevice || !destinationDevice || *stagingDevice != *destinationDevice) {
        removeTree(made);
        return std::nullopt;
    }
    staging = made;
    return staging;
}

StagedWrite::Outcome StagedWrite::write(const fs::path& destination, std::optional<bool> destinationExistedWhenChosen,
                                        const Body& body)
{
    StagingFolders staging;
    return write(destination, destinationExistedWhenChosen, body, staging);
}

StagedWrite::Outcome StagedWrite::write(const fs::path& destination, std::optional<bool> destinationExistedWhenChosen,
                                        const Body& body, StagingFolders& staging)
{
    const bool replaceAllowed = !destinationExistedWhenChosen.has_value();
    const bool existedAtStart = pathExists(destination);
    if (!replaceAllowed && existedAtStart)
        return {.stagedWriteUsed = true, .result = Result::destinationOccupied};

    const fs::path folder = folderOf(destination);
    sweepOnce(folder);
    const std::optional<fs::path> stagingFolder = staging.forFolder(folder);
    if (!stagingFolder)
        return writeBesideDestination(destination, destinationExistedWhenChosen, body);

    const std::string extension = destination.extension().string();
    const fs::path stagingFile =
        *stagingFolder / (QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + extension);
    Outcome outcome{.stagedWriteUsed = true};
    if (std::optional<FileWriteError> failed = body(stagingFile)) {
        outcome.error = std::move(failed);
    } else if (platform::SysStatus flushed = platform::fsyncFile(stagingFile); !flushed.ok()) {
        outcome.error = writeError(flushed.error, "flush \"" + stagingFile.string() + "\"");
    } else if (platform::SysStatus placed = install(stagingFile, destination, replaceAllowed && existedAtStart);
               !placed.ok()) {
        if (placed.error == EEXIST)
            outcome.result = Result::destinationOccupied;
        else
            outcome.error = writeError(placed.error, placed.action);
    } else {
        // The folder is not flushed here: a move lost to a power cut leaves no file at the final
        // name, never a partial one. Callers that place many files flush each folder once.
        outcome.result = Result::written;
        return outcome;
    }
    removeTree(stagingFile);
    return outcome;
}

StagedWrite::PendingFile::PendingFile(PendingFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_destination(std::move(other.m_destination))
{
}

StagedWrite::PendingFile& StagedWrite::PendingFile::operator=(PendingFile&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_destination = std::move(other.m_destination);
    }
    return *this;
}

StagedWrite::PendingFile::~PendingFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);  // unnamed: the file system frees it
}

StagedWrite::Outcome StagedWrite::writeNew(const fs::path& destination, const DescriptorBody& body,
                                           StagingFolders& staging)
{
    std::variant<Outcome, PendingFile> begun = beginNew(destination, body, staging);
    if (Outcome* ended = std::get_if<Outcome>(&begun))
        return *ended;
    return finishNew(std::move(std::get<PendingFile>(begun)));
}

std::variant<StagedWrite::Outcome, StagedWrite::PendingFile>
StagedWrite::beginNew(const fs::path& destination, const DescriptorBody& body, StagingFolders& staging)
{
    if (pathExists(destination))
        return Outcome{.stagedWriteUsed = true, .result = Result::destinationOccupied};
    const fs::path folder = folderOf(destination);
    sweepOnce(folder);
    PendingFile file(platform::openUnnamedFile(folder, 0644), destination);
    if (file.descriptor() < 0) {
        // No unnamed files here (or the folder cannot take one): the staging folder's route, whose
        // own attempt reports what is wrong.
        return write(destination, false, [&body](const fs::path& path) -> std::optional<FileWriteError> {
            const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (out < 0)
                return writeError(errno, "create \"" + path.string() + "\"");
            std::optional<FileWriteError> failed = body(out);
            if (::close(out) != 0 && !failed)
                return writeError(errno, "close \"" + path.string() + "\"");
            return failed;
        }, staging);
    }
    if (std::optional<FileWriteError> failed = body(file.descriptor()))
        return Outcome{.stagedWriteUsed = true, .error = std::move(failed)};
    return file;
}

StagedWrite::Outcome StagedWrite::finishNew(PendingFile file)
{
    Outcome outcome{.stagedWriteUsed = true};
    if (platform::SysStatus flushed = platform::fsyncDescriptor(file.descriptor(), file.destination()); !flushed.ok()) {
        outcome.error = writeError(flushed.error, flushed.action);
    } else if (platform::SysStatus named = platform::nameUnnamedFile(file.descriptor(), file.destination());
               !named.ok()) {
        if (named.error == EEXIST)
            outcome.result = Result::destinationOccupied;
        else
            outcome.error = writeError(named.error, named.action);
    } else {
        // As on the staging route, the folder is flushed by the callers, once for many files.
        outcome.result = Result::written;
    }
    return outcome;
}

StagedWrite::Outcome StagedWrite::writeBesideDestination(const fs::path& destination,
                                                         std::optional<bool> destinationExistedWhenChosen,
                                                         const Body& body)
{
    const bool replaceAllowed = !destinationExistedWhenChosen.has_value();
    if (!replaceAllowed && pathExists(destination))
        return {.stagedWriteUsed = false, .result = Result::destinationOccupied};
    const fs::path folder = folderOf(destination);
    const fs::path partial = destination.string() + ".partial";
    std::error_code ignored;
    fs::remove(partial, ignored);
    bool listed = false;
    const std::set<std::string> before = namesIn(folder, listed);

    auto cleanUp = [&] {
        fs::remove(partial, ignored);
        if (!listed)
            return;
        const std::string hiddenPrefix = "." + partial.filename().string() + "-";
        bool relisted = false;
        for (const std::string& name : namesIn(folder, relisted))
            if (name.rfind(hiddenPrefix, 0) == 0 && !before.contains(name))
                removeTree(folder / name);
    };

    Outcome outcome{.stagedWriteUsed = false};
    if (std::optional<FileWriteError> failed = body(partial)) {
        cleanUp();
        outcome.error = std::move(failed);
        return outcome;
    }
    if (platform::SysStatus flushed = platform::fsyncFile(partial); !flushed.ok()) {
        cleanUp();
        outcome.error = writeError(flushed.error, "flush \"" + partial.string() + "\"");
        return outcome;
    }
    if (platform::SysStatus placed = install(partial, destination, replaceAllowed); !placed.ok()) {
        cleanUp();
        if (placed.error == EEXIST)
            outcome.result = Result::destinationOccupied;
        else
            outcome.error = writeError(placed.error, placed.action);
        return outcome;
    }
    outcome.result = Result::written;
    return outcome;
}

}  // namespace ovelmere
