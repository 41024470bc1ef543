/*
 * Composes the names unreadable files are set aside under, and clears stale staging files out of a
 * folder. The naming half never looks at the disk, so a caller must check for itself whether a
 * name is taken and ask again with a higher attempt. The sweep puts directory entries through
 * name, age and limit checks and deletes only what passes them.
 */
#include "app/infrastructure/files/SetAsideFiles.h"

#include <sys/stat.h>

#include <ctime>

#include <QUuid>

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartialSuffix = ".png.partial";

// "2026-12-16T16-20-00Z": ISO 8601 in UTC without fractions, ":" written as "-".
std::string dateText(std::chrono::system_clock::time_point at)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &utc);
    return text;
}

// Hyphenated hexadecimal UUID text in either case, the nil UUID included (QUuid reads that one
// as null, like text that is no UUID at all).
bool isUuidText(const std::string& text)
{
    // QUuid also reads the form in braces, 38 characters long; the length check turns that away.
    if (text.size() != 36)
        return false;
    return !QUuid::fromString(QString::fromStdString(text)).isNull() || text == "00000000-0000-0000-0000-000000000000";
}

}  // namespace

std::string setAsideName(const std::string& fileName, std::chrono::system_clock::time_point at, int attempt)
{
    const fs::path name(fileName);
    const std::string stem = name.stem().string();
    std::string extension = name.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // Only the last extension moves to the end: "a.tar.gz" becomes "a.tar.unreadable-<date>.gz".
    std::string result = (stem.empty() ? fileName : stem) + ".unreadable-" + dateText(at);
    if (attempt >= 1)
        result += "-" + std::to_string(attempt + 1);
    if (!extension.empty())
        result += "." + extension;
    return result;
}

PartialFileSweep sweepStalePartialFiles(const fs::path& folder, std::chrono::system_clock::time_point now, size_t limit)
{
    if (limit < 1)
        return {.removed = 0, .examined = 0, .stoppedAtLimit = true};
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return {};
    PartialFileSweep sweep;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const fs::path entry = it->path();
        const std::string name = entry.filename().string();
        if (name.starts_with('.'))
            continue;
        ++sweep.examined;
        struct stat status {};
        // lstat reads a link itself and not its target, so the age below is the link's own.
        if (::lstat(entry.c_str(), &status) != 0)
            continue;
        if (!name.ends_with(kPartialSuffix))
            continue;
        const std::string stem = name.substr(0, name.size() - kPartialSuffix.size());
        if (!isUuidText(stem))
            continue;
        const auto modified = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec) +
                              std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  std::chrono::nanoseconds(status.st_mtim.tv_nsec));
        // A modification time in the future gives a negative age, so that file stays; exactly 60 s
        // is old enough.
        if (now - modified < std::chrono::seconds(60))
            continue;
        // Tested only when a further removable file turns up: with a limit of 2 and exactly two
        // stale files, both go and stoppedAtLimit stays false.
        if (sweep.removed >= limit) {
            sweep.stoppedAtLimit = true;
            return sweep;
        }
        if (fs::remove(entry, error))
            ++sweep.removed;
    }
    return sweep;
}

}  // namespace ovelmere
