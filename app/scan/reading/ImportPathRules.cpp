/*
 * Decides from names and positions alone whether a folder is trash, a package or the application's
 * worklist folder; the paths being judged are never opened. The trash rules split a path into
 * components, work out how many of them merely name a removable volume, and judge those that
 * follow. Package rules look at extensions, and worklist rules compare normalised paths. The
 * context supplies the mount roots and the worklist folder. Names are lower-cased into small stack
 * buffers, so the length checks before each lookup must stay in step with the tables.
 */
#include "app/scan/reading/ImportPathRules.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "platform/files/AppFolders.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {
namespace {

// This sizes the buffer and also cuts off longer extensions before the lookup, so a longer entry
// added to the table would never match until this is raised.
constexpr size_t kLongestPackageExtension = 20;  // "migratedphotolibrary"

const std::unordered_set<std::string_view>& packageExtensions()
{
    // Entries must be lower case, because names are lower-cased before they are looked up.
    static const std::unordered_set<std::string_view> set{
        "photoslibrary", "aplibrary", "photolibrary", "migratedphotolibrary", "lrlibrary", "lrdata", "lrplugin",
        "app", "framework", "bundle", "xcodeproj", "xcworkspace", "playground", "pkg"};
    return set;
}

const std::unordered_set<std::string_view>& skippedFolderNames()
{
    static const std::unordered_set<std::string_view> set{"#recycle", "@recycle", "$recycle.bin", ".trash",
                                                         ".trashes", "network trash folder"};
    return set;
}

constexpr size_t kLongestSkippedName = 20;  // "network trash folder"

bool isTopLevelSkippedName(std::string_view lowerName)
{
    return lowerName == "recycler" || lowerName == "recycled";
}

char lowerAscii(char c)
{
    // Changes ASCII letters alone and ignores the locale, so the bytes of multi-byte UTF-8
    // characters pass through untouched.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Lower-cases a short name into `buffer`, which holds at least kLongestSkippedName bytes.
std::string_view loweredInto(std::string_view text, char* buffer)
{
    // There is no bounds check: callers compare the length with their buffer first. The returned
    // view points into that buffer and lasts no longer than it does.
    for (size_t i = 0; i < text.size(); ++i)
        buffer[i] = lowerAscii(text[i]);
    return {buffer, text.size()};
}

bool startsWithTrashPrefix(std::string_view name)
{
    constexpr std::string_view prefix = ".trash-";
    if (name.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(name[i]) != prefix[i])
            return false;
    return true;
}

// A folder name skipped wherever it is, or (with `atVolumeTop`) one skipped at the top of a volume.
bool isSkippedName(std::string_view name, bool atVolumeTop)
{
    // Comes before the length limit because anything may follow the prefix: ".Trash-1000" matches,
    // and so does a name with a much longer ending.
    if (startsWithTrashPrefix(name))
        return true;
    if (name.size() > kLongestSkippedName)
        return false;
    char buffer[kLongestSkippedName];
    const std::string_view lower = loweredInto(name, buffer);
    return skippedFolderNames().contains(lower) || (atVolumeTop && isTopLevelSkippedName(lower));
}

// The components of a path as views into it.
std::vector<std::string_view> componentViews(std::string_view path)
{
    // The views point into the caller's text, which must outlive them.
    std::vector<std::string_view> parts;
    parts.reserve(16);
    size_t start = 0;
    while (start < path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        // Leading, doubled and trailing slashes give an empty stretch, which is dropped: "/a//b/"
        // yields "a" and "b".
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The extension of a file name: after the last dot, not for a name starting with its only dot
// (".trash") or ending in one.
std::string_view extensionOf(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return name.substr(dot + 1);
}

bool isAtOrBelow(const std::string& path, const std::string& folder)
{
    // An empty folder matches nothing, which is how a context without a worklist folder is
    // handled. The slash test keeps "/data/Lists2" from counting as below "/data/Lists".
    return !folder.empty() && path.starts_with(folder) &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// The number of components that name a removable volume (its mount root and its own name), or
// 0 when the path does not lie on one. The most specific mount root wins: "/media/ann/CARD" is
// the volume CARD under "/media/ann", not the volume "ann" under "/media".
template <typename Component>
size_t removableVolumeDepth(const std::vector<Component>& components, const ImportPathContext& context)
{
    size_t best = 0;
    for (const std::vector<std::string>& root : context.removableRoots)
        if (root.size() >= best && components.size() > root.size() &&
            std::equal(root.begin(), root.end(), components.begin(),
                       [](const std::string& a, const Component& b) { return std::string_view(a) == b; }))
            best = root.size() + 1;
    return best;
}

}  // namespace

ImportPathContext ImportPathContext::make(const std::vector<std::string>& removableRoots,
                                          const std::string& worklistFolder)
{
    ImportPathContext context;
    // An empty root would have no components and so match every path, turning each path's first
    // folder into a volume name.
    for (const std::string& root : removableRoots)
        if (!root.empty())
            context.removableRoots.push_back(pathComponents(root));
    context.worklistRoot = worklistFolder.empty() ? std::string() : normalizedAbsolutePath(worklistFolder);
    return context;
}

const ImportPathContext& ImportPathContext::system()
{
    // Built at the first call and kept for the life of the process, so roots that appear later are
    // not seen. The worklist folder is not stored; the flag has it looked up at each test.
    static const ImportPathContext context = [] {
        ImportPathContext made = make(platform::removableMountRoots(), {});
        made.worklistFollowsDataFolder = true;
        return made;
    }();
    return context;
}

std::vector<std::string> pathComponents(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string normalizedAbsolutePath(const std::string& path)
{
    if (!path.starts_with('/'))
        return path;
    std::vector<std::string> kept;
    for (std::string& part : pathComponents(path)) {
        if (part == ".")
            continue;
        // Works on the text alone: ".." removes the name before it even where that name is a
        // symbolic link leading elsewhere. At the top there is nothing to remove, so "/a/../../b"
        // gives "/b".
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    if (kept.empty())
        return "/";
    std::string result;
    for (const std::string& part : kept)
        result += "/" + part;
    return result;
}

bool componentIsSkippedFolder(const std::vector<std::string>& components, size_t index,
                              const ImportPathContext& context)
{
    // An index past the end is answered with false rather than read.
    if (index >= components.size())
        return false;
    const size_t volumeDepth = removableVolumeDepth(components, context);
    if (index < volumeDepth)
        return false;
    // On the boot disk the depth is 0, so "/recycled" is at the top and skipped, while in
    // "/home/ann/recycled" the name has index 2 and is kept.
    return isSkippedName(components[index], index == volumeDepth);
}

bool pathHasSkippedFolder(const std::string& path, bool excludingLast, const ImportPathContext& context)
{
    const std::vector<std::string_view> components = componentViews(path);
    size_t judged = components.size();
    // The guard keeps the unsigned count from wrapping round for a path without components. With
    // the last one excluded, "/home/.Trash" is not skipped, but "/home/.Trash/a.jpg" is.
    if (excludingLast && judged > 0)
        --judged;
    const size_t volumeDepth = removableVolumeDepth(components, context);
    for (size_t index = volumeDepth; index < judged; ++index)
        if (isSkippedName(components[index], index == volumeDepth))
            return true;
    return false;
}

bool nameHasPackageExtension(std::string_view name)
{
    const std::string_view extension = extensionOf(name);
    // The upper limit is what makes the buffer below large enough.
    if (extension.empty() || extension.size() > kLongestPackageExtension)
        return false;
    char buffer[kLongestPackageExtension];
    return packageExtensions().contains(loweredInto(extension, buffer));
}

std::string scanWorklistsRootPath()
{
    return normalizedAbsolutePath((platform::applicationDataFolder() / "ScanWorklists").string());
}

bool isInsideScanWorklists(const std::string& path, const ImportPathContext& context)
{
    // Most walk paths never name the folder; the literal test spares them the normalisation.
    if (path.find("ScanWorklists") == std::string::npos)
        return false;
    const std::string root = context.worklistFollowsDataFolder ? scanWorklistsRootPath() : context.worklistRoot;
    // The path is normalised before comparing, so one that enters the folder and leaves it again
    // through ".." counts as outside.
    return isAtOrBelow(normalizedAbsolutePath(path), root);
}

bool pathLiesInsidePackage(const std::string& path, const ImportPathContext& context)
{
    if (isInsideScanWorklists(path, context))
        return true;
    size_t start = 0;
    // Looks at every component, the last included, and cuts them as views so that no strings are
    // built.
    while (start < path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (end > start && nameHasPackageExtension(std::string_view(path).substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

bool shouldDescend(const std::string& directory, const DirectoryEntryFacts* facts, const ImportPathContext& context)
{
    if (isInsideScanWorklists(directory, context))
        return false;
    // Without facts the decision rests on the path alone, and a symbolic link is not noticed here.
    if (facts && (facts->isSymbolicLink || facts->isPackage))
        return false;
    const std::vector<std::string_view> components = componentViews(directory);
    // The file system's root has no name to judge and may be entered.
    if (components.empty())
        return true;
    const size_t last = components.size() - 1;
    const size_t volumeDepth = removableVolumeDepth(components, context);
    // A mount root or volume name lies before the volume's depth and is not judged as trash: with
    // the root "/media", the path "/media/ann" has last 1 and depth 2.
    if (last >= volumeDepth && isSkippedName(components[last], last == volumeDepth))
        return false;
    // Just the last name is tested, so a folder deep inside a package passes. A walk is covered
    // because it was refused at the package itself; for an arbitrary path, use
    // pathLiesInsidePackage().
    return !nameHasPackageExtension(components.back());
}

}  // namespace ovelmere
