/*
 * Decides, before anything is copied, which relative path each photo gets at the destination and
 * which photos are there already. Records are put in a fixed order, gathered into groups that
 * count as one photo, and given a base path; names taken in the catalogue or on the disk then
 * raise the version number of that path. The versioned names built at the end are the ones the
 * scan reads back on a later run, so both must keep the same pattern. The catalogue is asked
 * first, and its answer goes into one blocking step that does the disk work.
 */
#include "app/export/CopyPlanner.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include <QString>

#include "app/cloud/CaptureDateText.h"
#include "app/export/SourceFile.h"
#include "app/export/SourceMetadata.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere::CopyPlanner {

namespace fs = std::filesystem;
using coreapi::ImageRecord;

namespace {

const char* const kMonthNames[] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};

// Names compare as the destination's file system does when it ignores case: full case folding.
std::string folded(const std::string& text)
{
    // The result serves as a key only; paths are built from the names as they stand.
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toCaseFolded().toStdString();
}

bool hasCapture(const ImageRecord& record)
{
    return record.captureDatetime && !record.captureDatetime->empty();
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::optional<int64_t> parseInteger(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    int64_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        // The bound keeps value * 10 + 9 inside int64_t, so a number that is too long gives
        // nullopt instead of overflowing.
        if (!isDigit(text[i]) || value > (INT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -value : value;
}

// (directory, name) of a "/" separated relative path.
std::pair<std::string, std::string> splitPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

void mergeInto(VersionTable& table, const VersionTable& other)
{
    for (const auto& [path, version] : other) {
        // Where both tables know a path, the higher version stays, so merging in either order
        // gives the same table.
        auto [entry, inserted] = table.emplace(path, version);
        if (!inserted)
            entry->second = std::max(entry->second, version);
    }
}

std::optional<int64_t> fileSize(const fs::path& file)
{
    struct stat facts {};
    if (::stat(file.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return std::nullopt;
    return facts.st_size;
}

// Whether two files hold the same bytes; false when either cannot be read.
bool sameContents(const fs::path& a, const fs::path& b)
{
    auto first = SourceFile::open(a);
    auto second = SourceFile::open(b);
    auto* x = std::get_if<SourceFile>(&first);
    auto* y = std::get_if<SourceFile>(&second);
    if (!x || !y || x->size() != y->size())
        return false;
    std::vector<char> left(1 << 20), right(1 << 20);
    for (;;) {
        const ssize_t got = ::read(x->descriptor(), left.data(), left.size());
        if (got < 0)
            return false;
        // The first file has ended; the second must end here too, which one more read of a byte
        // shows.
        if (got == 0)
            return ::read(y->descriptor(), right.data(), 1) == 0;
        // A read may give fewer bytes than asked for, so the second file is read until it has
        // matched the length of this block.
        ssize_t filled = 0;
        while (filled < got) {
            const ssize_t more = ::read(y->descriptor(), right.data() + filled, static_cast<size_t>(got - filled));
            if (more <= 0)
                return false;
            filled += more;
        }
        if (std::memcmp(left.data(), right.data(), static_cast<size_t>(got)) != 0)
            return false;
    }
}

}  // namespace

// Photos with a capture date come first, newest first, then by creation time, and the path settles
// ties. The order matters later: the first record of a group stands for it, and of two groups with
// one base path the earlier gets the lower version.
void orderRecords(std::vector<ImageRecord>& records)
{
    std::stable_sort(records.begin(), records.end(), [](const ImageRecord& a, const ImageRecord& b) {
        const bool aHas = hasCapture(a);
        const bool bHas = hasCapture(b);
        if (aHas != bHas)
            return aHas;
        // Compared as text, which follows time as long as the texts share the year-first form.
        if (aHas && *a.captureDatetime != *b.captureDatetime)
            return *a.captureDatetime > *b.captureDatetime;
        if (a.createdTimestamp != b.createdTimestamp)
            return a.createdTimestamp > b.createdTimestamp;
        return a.filePath < b.filePath;
    });
}

std::vector<TupleGroup> tupleGroups(const std::vector<ImageRecord>& ordered, bool organizeByDate)
{
    std::vector<TupleGroup> groups;
    std::map<std::string, size_t> indexByKey;
    // Equal size, name and capture text make one group, so the same IMG_1.CR2 found in two folders
    // becomes one photo with two copies. Without a capture date the path is the key, and different
    // paths never join. The leading c or p keeps the two kinds of key apart.
    for (const ImageRecord& record : ordered) {
        // The NUL separators keep one field's text from running into the next.
        const std::string key = hasCapture(record)
                                    ? std::string("c") + std::to_string(record.fileSize) + '\0' + record.fileName +
                                          '\0' + *record.captureDatetime
                                    : std::string("p") + record.filePath;
        auto [entry, inserted] = indexByKey.emplace(key, groups.size());
        if (inserted)
            groups.push_back({.copies = {}, .basePath = relativePath(record, organizeByDate)});
        groups[entry->second].copies.push_back(record);
    }
    return groups;
}

// "2024:05:17 14:03:22" is cut at the space and split at the colons into 2024, 5 and 17. A date
// written with dashes stays one piece and gives nullopt. The ranges of the numbers are not checked
// here.
std::optional<Day> captureDay(const std::string& captureText)
{
    if (captureText.size() < 10)
        return std::nullopt;
    const std::string datePart = captureText.substr(0, captureText.find(' '));
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= datePart.size()) {
        const size_t colon = datePart.find(':', start);
        const std::string piece = datePart.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!piece.empty())
            pieces.push_back(piece);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (pieces.size() != 3)
        return std::nullopt;
    const auto year = parseInteger(pieces[0]);
    const auto month = parseInteger(pieces[1]);
    const auto day = parseInteger(pieces[2]);
    if (!year || !month || !day)
        return std::nullopt;
    return Day{*year, *month, *day};
}

std::string relativePath(const ImageRecord& record, bool organizeByDate)
{
    if (!organizeByDate)
        return record.fileName;
    if (hasCapture(record)) {
        // The month is tested because it indexes kMonthNames. 2024:05:17 gives "2024/05_may/17/"
        // before the file name; a text that fails falls through to Undated.
        if (const std::optional<Day> day = captureDay(*record.captureDatetime); day && day->month >= 1 && day->month <= 12) {
            char folders[96];
            std::snprintf(folders, sizeof folders, "%04lld/%02lld_%s/%02lld/", static_cast<long long>(day->year),
                          static_cast<long long>(day->month), kMonthNames[day->month - 1],
                          static_cast<long long>(day->day));
            return folders + record.fileName;
        }
    }
    return "Undated/" + record.fileName;
}

std::optional<int64_t> versionNumber(const std::string& existing, const std::string& planned)
{
    if (existing == planned)
        return 0;
    // "02_version_IMG_1.CR2" against the planned "IMG_1.CR2" gives 2, and the planned name itself
    // gives 0. The length is compared first, so both leading characters exist when they are read.
    const std::string marker = "_version_";
    if (existing.size() == 2 + marker.size() + planned.size() && isDigit(existing[0]) && isDigit(existing[1]) &&
        existing.compare(2, marker.size(), marker) == 0 && existing.compare(2 + marker.size(), planned.size(), planned) == 0)
        return (existing[0] - '0') * 10 + (existing[1] - '0');
    return std::nullopt;
}

// Strips the prefixes copyGroups puts on and returns the plain name with the next version number
// to use: "IMG_1.CR2" gives 1, "001_dupe_IMG_1.CR2" also 1, and "02_version_001_dupe_IMG_1.CR2"
// gives 3.
std::pair<std::string, int64_t> splitVersionedCopyName(const std::string& name)
{
    auto isDupe = [](const std::string& text) {
        return text.size() >= 9 && isDigit(text[0]) && isDigit(text[1]) && isDigit(text[2]) &&
               text.compare(3, 6, "_dupe_") == 0;
    };
    if (name.size() >= 12 && isDigit(name[0]) && isDigit(name[1]) && name.compare(2, 9, "_version_") == 0) {
        std::string rest = name.substr(11);
        if (isDupe(rest))
            rest = rest.substr(9);
        return {rest, (name[0] - '0') * 10 + (name[1] - '0') + 1};
    }
    if (isDupe(name))
        return {name.substr(9), 1};
    return {name, 1};
}

DestinationScan destinationVersions(const std::vector<TupleGroup>& groups, const fs::path& destination)
{
    // Paths are gathered by folder so that each folder is listed once, however many photos go into
    // it.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> pathsByDirectory;  // dir -> (path, folded name)
    for (const TupleGroup& group : groups) {
        const auto [directory, name] = splitPath(group.basePath);
        pathsByDirectory[directory].emplace_back(group.basePath, folded(name));
    }
    DestinationScan scan;
    for (const auto& [directory, paths] : pathsByDirectory) {
        const fs::path folder = directory.empty() ? destination : destination / directory;
        DIR* listing = ::opendir(folder.c_str());
        // A folder that cannot be opened, such as one not made yet, adds no versions.
        if (!listing)
            continue;
        std::map<std::string, std::pair<int64_t, std::vector<std::string>>> byBase;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string entryName = entry->d_name;
            if (entryName == "." || entryName == "..")
                continue;
            // Folded only for matching; entryName keeps its own spelling because
            // identicalAtDestination builds paths from it. A folder holding img_1.cr2 and
            // 01_version_IMG_1.CR2 gives the planned IMG_1.CR2 version 2 and both entries.
            const auto [base, number] = splitVersionedCopyName(folded(entryName));
            auto& slot = byBase[base];
            slot.first = std::max(slot.first, number);
            slot.second.push_back(entryName);
        }
        ::closedir(listing);
        for (const auto& [path, foldedName] : paths) {
            const auto found = byBase.find(foldedName);
            if (found == byBase.end())
                continue;
            auto& version = scan.versions[path];
            version = std::max(version, found->second.first);
            scan.entries[path] = found->second.second;
        }
    }
    return scan;
}

bool matchesAtDestination(const fs::path& file, const ImageRecord& record)
{
    // The checks run from cheap to dear: the size, the capture text, then the bytes. A file that
    // cannot be read counts as no match, so the photo stays in the plan instead of being left out.
    if (!hasCapture(record))
        return false;
    const std::optional<int64_t> size = fileSize(file);
    if (!size || static_cast<uint64_t>(*size) != record.fileSize)
        return false;
    const std::optional<std::string> captured = exifCaptureDateText(file);
    if (!captured || *captured != *record.captureDatetime)
        return false;
    // Size and capture second alone would take two shots of one burst (uncompressed RAWs of one
    // camera all have one size) for the same photo, and the second would never be copied.
    return sameContents(file, record.filePath);
}

IdenticalCheck identicalAtDestination(std::vector<TupleGroup> groups, const fs::path& destination,
                                      const std::map<std::string, std::vector<std::string>>& entries)
{
    IdenticalCheck check;
    std::map<std::string, std::optional<int64_t>> sizes;  // read once per relative path, failures too
    for (TupleGroup& group : groups) {
        const ImageRecord& first = group.copies.front();
        // Only the first copy of a group is compared, first with the planned path and then with
        // the other names the scan found for it.
        bool matched = matchesAtDestination(destination / group.basePath, first);
        if (!matched && hasCapture(first)) {
            const auto [directory, name] = splitPath(group.basePath);
            const auto listed = entries.find(group.basePath);
            if (listed != entries.end()) {
                for (const std::string& entryName : listed->second) {
                    if (entryName == name)
                        continue;
                    const std::string relative = directory.empty() ? entryName : directory + "/" + entryName;
                    auto [cached, fresh] = sizes.emplace(relative, std::nullopt);
                    if (fresh)
                        cached->second = fileSize(destination / relative);
                    if (cached->second && static_cast<uint64_t>(*cached->second) == first.fileSize &&
                        matchesAtDestination(destination / relative, first)) {
                        matched = true;
                        break;
                    }
                }
            }
        }
        if (matched) {
            // Keeps the base name taken, so another photo planned for the same path gets version 1
            // or higher.
            check.marks[group.basePath] = 1;
            check.skippedSources.push_back(first.filePath);
        } else {
            check.kept.push_back(std::move(group));
        }
    }
    return check;
}

std::vector<CopyGroup> copyGroups(const std::vector<TupleGroup>& groups, const VersionTable& versions, CopyMode mode)
{
    // Keyed by the folded path, so base paths that differ only in case share one counter and do
    // not compete for one name where the file system ignores case.
    std::map<std::string, int64_t> working;
    for (const auto& [path, version] : versions) {
        auto [entry, inserted] = working.emplace(folded(path), version);
        if (!inserted)
            entry->second = std::max(entry->second, version);
    }
    std::vector<CopyGroup> result;
    result.reserve(groups.size());
    for (const TupleGroup& group : groups) {
        // Each group takes the current number and leaves the next one behind. Two groups for a
        // free IMG_1.CR2 become IMG_1.CR2 and 01_version_IMG_1.CR2.
        int64_t& counter = working[folded(group.basePath)];
        const int64_t version = counter;
        counter = version + 1;
        const auto [directory, name] = splitPath(group.basePath);
        // Without duplicates there is one output for a group, though all its copies remain
        // candidates as the source.
        const size_t count = mode == CopyMode::withoutDuplicates ? 1 : group.copies.size();
        CopyGroup out;
        for (size_t j = 0; j < count; ++j) {
            std::string slot = name;
            if (j >= 1) {
                char prefix[16];
                std::snprintf(prefix, sizeof prefix, "%03d_dupe_", static_cast<int>(std::min<size_t>(j, 999)));
                slot = prefix + slot;
            }
            // The version goes in front of the duplicate number, the order splitVersionedCopyName
            // expects: 02_version_001_dupe_IMG_1.CR2.
            if (version >= 1) {
                char prefix[16];
                std::snprintf(prefix, sizeof prefix, "%02d_version_", static_cast<int>(std::min<int64_t>(version, 99)));
                slot = prefix + slot;
            }
            out.destinationRelativePaths.push_back(directory.empty() ? slot : directory + "/" + slot);
        }
        for (const ImageRecord& record : group.copies)
            out.candidates.push_back(record.filePath);
        result.push_back(std::move(out));
    }
    return result;
}

std::string derivativeName(const std::string& name, const std::string& suffix, const std::string& extension)
{
    // IMG_1.CR2 with the suffix web and the extension jpg gives IMG_1_web.jpg. A leading dot does
    // not start an extension, so .scan gives .scan_web.jpg.
    const size_t dot = name.rfind('.');
    const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    return stem + "_" + suffix + "." + extension;
}

QCoro::Task<VersionTable> catalogueVersions(std::vector<TupleGroup> groups, fs::path destination)
{
    std::set<std::string> basePaths;
    for (const TupleGroup& group : groups)
        basePaths.insert(group.basePath);
    VersionTable versions;
    for (const std::string& basePath : basePaths) {
        const std::string planned = splitPath(basePath).second;
        auto reading = coreapi::getBrowsePage((destination / basePath).string(), planned);
        const std::vector<ImageRecord> family = co_await reading;
        std::optional<int64_t> highest;
        // Records with other names are passed over. value_or starts from the number itself, so
        // version 0 is enough to set highest.
        for (const ImageRecord& record : family)
            if (const std::optional<int64_t> number = versionNumber(record.fileName, planned))
                highest = std::max(highest.value_or(*number), *number);
        // One past the highest: IMG_1.CR2 and 03_version_IMG_1.CR2 in the catalogue give 4. A path
        // without an entry here is left to what the disk scan finds.
        if (highest)
            versions[basePath] = *highest + 1;
    }
    co_return versions;
}

Plan planNow(std::vector<ImageRecord> records, const fs::path& destination, bool organizeByDate, CopyMode mode,
             const VersionTable& catalogued)
{
    orderRecords(records);
    std::vector<TupleGroup> groups = tupleGroups(records, organizeByDate);
    DestinationScan scan = destinationVersions(groups, destination);
    // The higher of the catalogue and the disk counts, so a name is passed over if either knows
    // it.
    VersionTable merged = catalogued;
    mergeInto(merged, scan.versions);
    Plan plan;
    if (mode == CopyMode::withoutDuplicates) {
        IdenticalCheck check = identicalAtDestination(std::move(groups), destination, scan.entries);
        groups = std::move(check.kept);
        // Marks go in after the check and before copyGroups, which reads them as names in use.
        mergeInto(merged, check.marks);
        plan.identicalAtDestinationSkipped = static_cast<int64_t>(check.skippedSources.size());
        plan.identicalAtDestinationFiles = std::move(check.skippedSources);
    }
    plan.groups = copyGroups(groups, merged, mode);
    return plan;
}

QCoro::Task<Plan> plan(std::vector<ImageRecord> records, fs::path destination, bool organizeByDate, CopyMode mode)
{
    // A sorted copy serves the catalogue question; planNow sorts and groups the untouched records
    // itself.
    std::vector<ImageRecord> ordered = records;
    orderRecords(ordered);
    auto asking = catalogueVersions(tupleGroups(ordered, organizeByDate), destination);
    VersionTable catalogued = co_await asking;
    auto planning = runOnBlockingMetadataQueue(
        [records = std::move(records), destination, organizeByDate, mode, catalogued = std::move(catalogued)] {
            return planNow(records, destination, organizeByDate, mode, catalogued);
        });
    co_return co_await planning;
}

}  // namespace ovelmere::CopyPlanner
