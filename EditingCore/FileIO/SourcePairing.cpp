/*
 * Turns a loose mix of files and folders into a sorted list of conversion sources, and finds the
 * RAW file lying beside a given photo. Collection runs in steps that depend on each other: gather
 * supported files, sort them by name, index the RAW files by stem, pair or list the others, add
 * the RAW files no JPEG took, then sort again. The ordering function serves both sorts. No state
 * outlives a call, so the pooled form just wraps the synchronous one.
 */
#include "EditingCore/FileIO/SourcePairing.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <system_error>

namespace ovelmere::editing::NegativeImageLoader {

namespace {

namespace fs = std::filesystem;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string fileName(const fs::path& file)
{
    return file.filename().string();
}

// Lower-cased file name without its extension (the text after the last dot).
std::string stemKey(const fs::path& file)
{
    std::string name = fileName(file);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

bool isJpeg(const fs::path& file)
{
    const std::string extension = lowercaseExtension(file);
    return extension == "jpg" || extension == "jpeg";
}

void gather(const fs::path& item, std::vector<fs::path>& out)
{
    std::error_code error;
    // The status follows symbolic links, so a link to a folder is listed like the folder itself.
    const fs::file_status status = fs::status(item, error);
    if (error || !fs::exists(status))
        return;
    if (!fs::is_directory(status)) {
        if (hasExtensionIn(item, supportedFileExtensions()))
            out.push_back(item);
        return;
    }
    // A listing that fails, at its start or part way, contributes nothing.
    std::vector<fs::path> listed;
    // The error is tested before the iterator is used, because a failed increment also ends the
    // iteration. Entries go to a separate list first, so a failure half way leaves `out`
    // untouched.
    for (fs::directory_iterator entries(item, error); !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& entry = entries->path();
        const std::string name = fileName(entry);
        if (!name.empty() && name.front() == '.')
            continue;
        if (hasExtensionIn(entry, supportedFileExtensions()))
            listed.push_back(entry);
    }
    if (!error)
        out.insert(out.end(), listed.begin(), listed.end());
}

void sortByFileName(std::vector<fs::path>& files)
{
    // Names that compare equal, such as "a1.jpg" and "A01.jpg", keep the order in which they were
    // gathered.
    std::stable_sort(files.begin(), files.end(),
                     [](const fs::path& a, const fs::path& b) { return compareFileNames(fileName(a), fileName(b)) < 0; });
}

}  // namespace

int compareFileNames(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            size_t startA = i, startB = j;
            // Leading zeros are skipped but the last digit stays, so "007" becomes "7" and "000"
            // becomes "0".
            while (startA + 1 < endA && a[startA] == '0')
                ++startA;
            while (startB + 1 < endB && b[startB] == '0')
                ++startB;
            const std::string_view digitsA = a.substr(startA, endA - startA);
            const std::string_view digitsB = b.substr(startB, endB - startB);
            // Without leading zeros the longer run is the larger number. "2" against "10" is
            // decided by 1 < 2 digits, and no conversion to an integer can overflow on a long run.
            if (digitsA.size() != digitsB.size())
                return digitsA.size() < digitsB.size() ? -1 : 1;
            if (const int order = digitsA.compare(digitsB); order != 0)
                return order < 0 ? -1 : 1;
            i = endA, j = endB;
            continue;
        }
        // The cast keeps bytes above 127 from reaching tolower as negative values, which it does
        // not accept.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i, ++j;
    }
    // One name is a prefix of the other here, and the shorter one sorts first.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

std::vector<SourcePair> collectImagePairsNow(const std::vector<fs::path>& items)
{
    std::vector<fs::path> gathered;
    for (const fs::path& item : items)
        gather(item, gathered);
    sortByFileName(gathered);

    // The key leaves out the folder, so files from different items can pair. The loop follows
    // sorted order: of IMG_1.CR2 and IMG_1.NEF, the NEF is the one kept.
    std::map<std::string, fs::path> rawByStem;
    for (const fs::path& file : gathered) {
        if (isRaw(file))
            rawByStem[stemKey(file)] = file;  // a later namesake replaces an earlier one
    }

    std::vector<SourcePair> result;
    std::set<std::string> usedRaw;
    for (const fs::path& file : gathered) {
        if (isJpeg(file)) {
            if (auto raw = rawByStem.find(stemKey(file)); raw != rawByStem.end()) {
                result.push_back({file, raw->second});
                // Recorded by full path and not by stem, so a RAW file that lost its place in the
                // map to a namesake is still listed alone below.
                usedRaw.insert(raw->second.string());
                continue;
            }
        }
        if (!isRaw(file))
            result.push_back({file, std::nullopt});
    }
    for (const fs::path& file : gathered) {
        if (isRaw(file) && !usedRaw.count(file.string()))
            result.push_back({file, std::nullopt});
    }
    // The unpaired RAW files were appended after everything else, so the list needs a second sort
    // to put them among the others.
    std::stable_sort(result.begin(), result.end(), [](const SourcePair& a, const SourcePair& b) {
        return compareFileNames(fileName(a.sourceURL), fileName(b.sourceURL)) < 0;
    });
    return result;
}

std::future<std::vector<SourcePair>> collectImagePairs(std::vector<fs::path> items)
{
    // The items are moved into the task because it may run after this function has returned.
    return runOnPool(false, [items = std::move(items)] { return collectImagePairsNow(items); });
}

std::optional<fs::path> rawSibling(const fs::path& file)
{
    if (isRaw(file))
        return std::nullopt;
    fs::path base = file;
    const std::string name = fileName(file);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        base.replace_filename(name.substr(0, dot));
    for (const std::string& extension : rawFileExtensions()) {
        std::string upper = extension;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        for (const std::string& candidateExtension : {upper, extension}) {
            fs::path candidate = base;
            // The extension is appended, not replaced: for "IMG.1.jpg" the base is "IMG.1", and
            // replacing its extension would lose the ".1".
            candidate += "." + candidateExtension;
            std::error_code error;
            // The overload with an error code makes a candidate that cannot be examined count as
            // absent instead of throwing.
            if (fs::exists(candidate, error))
                return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace ovelmere::editing::NegativeImageLoader
