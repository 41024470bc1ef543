/*
 * Finds the file system options of a mount in mountinfo text and picks single values out of such a
 * comma-separated list. A line belongs to the mount when parseMountInfo turns it into an equal
 * entry, so matching follows the same rules as the mount table.
 */
#include "platform/volumes/MountOptions.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace ovelmere::platform {

std::string superOptionsIn(std::string_view mountInfoText, const MountEntry& mount)
{
    std::string found;
    size_t start = 0;
    while (start < mountInfoText.size()) {
        const size_t end = mountInfoText.find('\n', start);
        const size_t stop = end == std::string_view::npos ? mountInfoText.size() : end;
        const std::string_view line = mountInfoText.substr(start, stop - start);
        start = stop + 1;
        const std::vector<MountEntry> parsed = parseMountInfo(line);
        // A line that cannot be parsed gives an empty list and is passed over.
        if (parsed.size() != 1 || parsed.front() != mount)
            continue;
        // Every field before the " - " separator has its spaces escaped; after it come the
        // type, the source and the options.
        const size_t separator = line.find(" - ");
        if (separator == std::string_view::npos)
            continue;
        std::string_view rest = line.substr(separator + 3);
        for (int skipped = 0; skipped < 2; ++skipped) {
            const size_t space = rest.find(' ');
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
        // The loop goes on after a match, so a later equal line overwrites an earlier one.
        found = std::string(rest.substr(0, rest.find(' ')));
    }
    return found;
}

std::string mountSuperOptions(const MountEntry& mount)
{
    std::ifstream file("/proc/self/mountinfo");
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return superOptionsIn(text.str(), mount);
}

std::optional<std::string> mountOptionValue(std::string_view options, std::string_view name)
{
    std::optional<std::string> value;
    size_t start = 0;
    while (start <= options.size()) {
        // find gives npos, the largest size_t, after the last comma; min turns that into the end
        // of the text.
        const size_t end = std::min(options.find(',', start), options.size());
        const std::string_view option = options.substr(start, end - start);
        // Requiring '=' right after the name keeps "vers" from matching "version=3".
        if (option.size() > name.size() && option.starts_with(name) && option[name.size()] == '=')
            value = std::string(option.substr(name.size() + 1));
        start = end + 1;
    }
    return value;
}

}  // namespace ovelmere::platform
