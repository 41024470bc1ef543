/*
 * Decides whether an earlier copy of a library original can be used again, and otherwise places a
 * new one under a free name. Each copy carries a JSON label in an extended attribute, and the
 * folder with its labels is the only state kept between calls. resolve runs first: it lists the
 * folder, sweeps old staging files, collects names that are variants of the wanted one and
 * compares their labels. publish then fills a staging file, labels it and moves it to the name
 * resolve chose. That name is not reserved, so if it gets taken in between, the move is refused
 * and publish reports a failure.
 */
#include "app/applephotos/AppleCopyOutIdentity.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QString>
#include <nlohmann/json.hpp>

#include "platform/files/ContentFile.h"
#include "platform/files/FileMoves.h"

namespace ovelmere::AppleCopyOutIdentity {

namespace {

constexpr size_t kMaxLabelBytes = 4096;
constexpr std::time_t kStaleStagingSeconds = 86400;
const char* const kStagingPrefix = ".qxcopyout-";
const char* const kStagingSuffix = ".partial";
const char* const kCopyFailed = "Couldn\u2019t copy the original out of the Apple Photos library: ";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool startsWith(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Goes through QString so that letters beyond ASCII are folded too, which a bytewise tolower on
// UTF-8 would not do.
std::string lowercased(const std::string& name)
{
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toStdString();
}

// "NNN_dupe_" at the start of a name, as the copy service numbers duplicates.
bool hasDupePrefix(const std::string& name)
{
    // The prefix is 9 characters long; asking for 10 guarantees that a name is left once it is cut
    // off.
    return name.size() >= 10 && isDigit(name[0]) && isDigit(name[1]) && isDigit(name[2])
        && name.compare(3, 6, "_dupe_") == 0;
}

// An empty optional means the folder could not be opened, which resolve treats differently from an
// empty folder.
std::optional<std::vector<std::string>> listNames(const std::filesystem::path& folder)
{
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(directory);
    return names;
}

// Looks at the entry itself, so a symbolic link counts as present even when its target is gone.
std::optional<struct stat> statNoFollow(const std::filesystem::path& path)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return status;
}

// Copies from the descriptor's current position to the end of the file. After a false return
// publish reads errno at once, so no call that may change errno belongs between the two.
bool copyInto(const platform::ContentFile& source, int out)
{
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(source.descriptor(), buffer.data(), buffer.size());
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        // write may take fewer bytes than offered: if 65536 were read and 40000 accepted, the next
        // turn offers the remaining 25536 from offset 40000.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, buffer.data() + written, static_cast<size_t>(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            written += put;
        }
    }
}

// The name keeps its spelling on disk, because matching is done on lower-cased text but the file
// must be opened by its real name. Version 0 stands for the plain name.
struct Candidate {
    std::string name;
    int version = 0;
};

}  // namespace

std::string Payload::jsonData() const
{
    const nlohmann::json object = {
        {"v", version},         {"uuid", uuid},           {"srcBytes", srcBytes}, {"srcPath", srcPath},
        {"copyBytes", copyBytes}, {"copyMtime", copyMtime}, {"written", written},
    };
    // With the replace handler, a path that is not valid UTF-8 gets replacement characters; the
    // default handler would throw here.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Payload> Payload::fromJson(const std::string& data)
{
    if (data.size() > kMaxLabelBytes)
        return std::nullopt;
    // Exceptions are switched off, so malformed text comes back as a discarded value and is
    // refused below.
    const nlohmann::json object = nlohmann::json::parse(data, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    // Accepts whole and floating-point numbers, cutting off the fraction: 12.0 gives 12. The
    // version check below is stricter and refuses 1.0.
    const auto number = [&](const char* key) -> std::optional<int64_t> {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_number())
            return std::nullopt;
        return found->is_number_float() ? static_cast<int64_t>(found->get<double>()) : found->get<int64_t>();
    };
    const auto version = object.find("v");
    if (version == object.end() || !version->is_number_integer() || version->get<int64_t>() != 1)
        return std::nullopt;
    const auto uuid = object.find("uuid");
    if (uuid == object.end() || !uuid->is_string() || uuid->get<std::string>().empty())
        return std::nullopt;
    const auto srcPath = object.find("srcPath");
    if (srcPath == object.end() || !srcPath->is_string())
        return std::nullopt;
    const auto srcBytes = number("srcBytes");
    const auto copyBytes = number("copyBytes");
    const auto copyMtime = number("copyMtime");
    const auto written = number("written");
    if (!srcBytes || !copyBytes || !copyMtime || !written)
        return std::nullopt;
    return Payload{1, uuid->get<std::string>(), *srcBytes, srcPath->get<std::string>(), *copyBytes, *copyMtime,
                   *written};
}

// Asks for the attribute's size first and then fetches it. A missing, empty or oversized label
// gives an empty result, as does one that grows between the two calls, since it no longer fits the
// buffer. One that shrinks is handled by the resize.
std::optional<Payload> readLabel(const std::filesystem::path& file)
{
    const ssize_t size = ::lgetxattr(file.c_str(), kLabelAttribute, nullptr, 0);
    if (size < 1 || static_cast<size_t>(size) > kMaxLabelBytes)
        return std::nullopt;
    std::string buffer(static_cast<size_t>(size), '\0');
    const ssize_t got = ::lgetxattr(file.c_str(), kLabelAttribute, buffer.data(), buffer.size());
    if (got < 1)
        return std::nullopt;
    buffer.resize(static_cast<size_t>(got));
    return Payload::fromJson(buffer);
}

// Reads the label back and compares every field, so success means readLabel will accept it later.
// A very long source path can push the JSON over kMaxLabelBytes; readLabel then refuses it and
// this returns false.
bool writeLabel(const Payload& payload, const std::filesystem::path& file)
{
    const std::string data = payload.jsonData();
    if (::lsetxattr(file.c_str(), kLabelAttribute, data.data(), data.size(), 0) != 0)
        return false;
    const auto readBack = readLabel(file);
    return readBack && *readBack == payload;
}

std::optional<int> versionNumber(const std::string& name, const std::string& baseName)
{
    static const std::string marker = "_version_";
    // The exact length leaves room for two digits and the marker only: "03_version_a.jpg" with
    // base "a.jpg" has 5 + 9 + 2 = 16 characters and gives 3.
    if (!endsWith(name, baseName) || name.size() != baseName.size() + marker.size() + 2)
        return std::nullopt;
    if (name.compare(2, marker.size(), marker) != 0 || !isDigit(name[0]) || !isDigit(name[1]))
        return std::nullopt;
    return (name[0] - '0') * 10 + (name[1] - '0');
}

// Strips a version prefix and then a duplicate prefix, in that order. "02_version_001_dupe_a.jpg"
// loses 11 and then 9 characters and gives stem "a.jpg" with count 3; "001_dupe_a.jpg" gives count
// 1. The count is one above the number in the name, and resolve subtracts it again.
LogicalName logicalName(const std::string& name)
{
    if (name.size() >= 12 && isDigit(name[0]) && isDigit(name[1]) && name.compare(2, 9, "_version_") == 0) {
        std::string stem = name.substr(11);
        if (hasDupePrefix(stem))
            stem = stem.substr(9);
        if (!stem.empty())
            return {stem, (name[0] - '0') * 10 + (name[1] - '0') + 1};
    }
    if (hasDupePrefix(name))
        return {name.substr(9), 1};
    return {name, 1};
}

// Version 0 is the bare name; 1 gives "01_version_a.jpg". The two-digit padding is what
// versionNumber and logicalName expect, which ties the format to kMaxVersion staying below 100.
std::string versionedName(int version, const std::string& baseName)
{
    if (version == 0)
        return baseName;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d_version_", version);
    return prefix + baseName;
}

// Dropping everything but letters, digits and hyphens keeps path separators out of the file name:
// "X/L0/001" becomes "XL0001". The cut at 40 bounds the name's length.
std::string stagingToken(const std::string& assetUUID)
{
    std::string token;
    for (char c : assetUUID)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-')
            token += c;
    return token.substr(0, 40);
}

// The process id and eight random hex digits keep simultaneous copies of one asset apart. Prefix
// and suffix must stay in step with sweepStaleStagingFiles, which finds leftovers by them.
std::string stagingName(const std::string& assetUUID)
{
    static const char* hex = "0123456789abcdef";
    std::random_device random;
    std::uniform_int_distribution<int> pick(0, 15);
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix += hex[pick(random)];
    return kStagingPrefix + stagingToken(assetUUID) + "-" + std::to_string(::getpid()) + "-" + suffix
        + kStagingSuffix;
}

void sweepStaleStagingFiles(const std::filesystem::path& folder, const std::vector<std::string>& listing,
                            std::time_t now)
{
    for (const std::string& name : listing) {
        if (!startsWith(name, kStagingPrefix) || !endsWith(name, kStagingSuffix))
            continue;
        const auto status = statNoFollow(folder / name);
        // Only files untouched for more than a day go, so a copy still being written by another
        // process is left alone. A failed unlink is ignored and tried again on the next sweep.
        if (status && now - status->st_mtime > kStaleStagingSeconds)
            ::unlink((folder / name).c_str());
    }
}

// Returns Reuse for a matching labelled copy, Write for a free name or Saturated when the numbers
// have run out. It changes nothing in the folder except removing stale staging files.
Resolution resolve(const std::filesystem::path& folder, const std::string& fileName, const std::string& assetUUID,
                   std::time_t now)
{
    const std::string base = lowercased(fileName);
    std::vector<Candidate> candidates;
    if (const auto listing = listNames(folder)) {
        sweepStaleStagingFiles(folder, *listing, now);
        for (const std::string& name : *listing) {
            const std::string entry = lowercased(name);
            if (entry == base) {
                candidates.push_back({name, 0});
            } else if (const auto version = versionNumber(entry, base)) {
                candidates.push_back({name, *version});
            } else if (const LogicalName logical = logicalName(entry); logical.stem == base) {
                // Reached by names with a duplicate prefix: "001_dupe_a.jpg" counts as version 0
                // of "a.jpg", and "02_version_001_dupe_a.jpg" as version 2.
                candidates.push_back({name, logical.count - 1});
            }
        }
    } else {
        // Without a listing, each possible name is probed directly. This finds only the exact
        // spelling of fileName and no names with a duplicate prefix.
        for (int i = 0; i <= kMaxVersion; ++i) {
            const std::string name = versionedName(i, fileName);
            if (statNoFollow(folder / name))
                candidates.push_back({name, i});
        }
    }
    // The lowest version is tried first, so the plain name wins when several copies carry the same
    // asset's label. Equal versions keep their listing order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& l, const Candidate& r) { return l.version < r.version; });

    for (const Candidate& candidate : candidates) {
        const std::filesystem::path path = folder / candidate.name;
        const auto label = readLabel(path);
        if (!label || label->uuid != assetUUID)
            continue;
        // A copy with its recorded time but another size is not taken: with copyMtime 500 and
        // copyBytes 100, a file of time 500 and size 60 is passed over, while one of time 700 and
        // size 60 is reused.
        const auto status = statNoFollow(path);
        if (!status)
            continue;
        // A copy edited since it was placed is the user's working copy: it is reused as it stands.
        if (status->st_mtime != label->copyMtime || status->st_size == label->copyBytes)
            return Reuse{path};
    }

    const bool plainTaken =
        std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.version == 0; });
    if (!plainTaken)
        return Write{folder / fileName};
    // Counts on from the highest number and leaves gaps alone: versions 0, 1 and 3 lead to 4. A
    // highest version of 99 gives 100, which is over the limit.
    int largest = 0;
    for (const Candidate& candidate : candidates)
        largest = std::max(largest, candidate.version);
    const int next = largest + 1;
    if (next > kMaxVersion) {
        std::cout << "[TRACE AppleCopyOut versionCounterCap] requested=" << next << " clamped=" << kMaxVersion
                  << " leaf='" << fileName << "'" << std::endl;
        return Saturated{fileName};
    }
    return Write{folder / versionedName(next, fileName)};
}

PublishResult publish(const std::filesystem::path& sourcePath, const std::filesystem::path& folder,
                      const std::filesystem::path& target, int64_t expectedBytes, const std::string& assetUUID,
                      std::time_t now)
{
    // Staging in the destination folder keeps the final move within one directory, and readers
    // never see a half-written file under the target name.
    const std::filesystem::path staging = folder / stagingName(assetUUID);
    bool copied = false;
    int copyError = 0;
    const platform::ContentFile source = platform::ContentFile::open(sourcePath);
    if (source.ok()) {
        // O_EXCL and O_NOFOLLOW make the open fail if anything, even a link, already has the
        // staging name.
        const int out = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out >= 0) {
            copied = copyInto(source, out);
            copyError = copied ? 0 : errno;
            // Some file systems report a failed write only on close, so an error here voids the
            // copy. An earlier copy error is kept, as it names the first cause.
            if (::close(out) != 0 && copied) {
                copied = false;
                copyError = errno;
            }
        } else {
            copyError = errno;
        }
    } else {
        // An error code of 0 would make strerror describe a success, so EINVAL takes its place.
        copyError = source.error() != 0 ? source.error() : EINVAL;
    }
    if (!copied) {
        ::unlink(staging.c_str());
        if (::access(sourcePath.c_str(), R_OK) != 0)
            return {.failure = std::string(kCopyFailed) + "Ovelmere could not read the original."};
        return {.failure = std::string(kCopyFailed) + std::strerror(copyError)};
    }

    // expectedBytes was measured before copying, so an original that grew from 1000 to 1200 bytes
    // meanwhile is refused here. A value of -1 matches no size.
    const auto status = statNoFollow(staging);
    if (!status || static_cast<int64_t>(status->st_size) != expectedBytes) {
        ::unlink(staging.c_str());
        return {.failure = std::string(kCopyFailed) + "the copy came out the wrong size. Nothing was written."};
    }
    // The modification time is read after the last write and close. Adding the attribute does not
    // alter it, so a different time seen later by resolve means the contents were changed after
    // labelling.
    const Payload label{1, assetUUID, expectedBytes, sourcePath.string(), expectedBytes,
                        static_cast<int64_t>(status->st_mtime), static_cast<int64_t>(now)};
    // The label goes on before the move, so a copy never appears at its target without it unless
    // labelling failed. Such a failure is only logged, and the copy is still published.
    if (!writeLabel(label, staging))
        std::cout << "[applePhotos copyOut] identity label could not be written at " << staging.string()
                  << " \u2014 this copy will not be reused" << std::endl;

    const platform::SysStatus moved = platform::moveNoReplace(staging, target);
    if (!moved.ok()) {
        ::unlink(staging.c_str());
        return {.failure = std::string("Couldn\u2019t put the copy in place: ") + std::strerror(moved.error)};
    }
    return {.published = target};
}

}  // namespace ovelmere::AppleCopyOutIdentity
