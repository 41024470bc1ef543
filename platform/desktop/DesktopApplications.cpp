/*
 * Finds the desktop applications that can open a type of file and starts one of them on a file. A
 * lookup widens a MIME type to its ancestors, gathers desktop ids from the mimeapps.list files,
 * then scans the applications folders for entries declaring one of the types. Both steps build
 * their results with readDesktopEntry, whose split Exec line execArguments later fills in for
 * launchDesktopApplication. Environment variables and files are read anew on each call, and the
 * order of the folders decides which of several entries with one id is used.
 */
#include "platform/desktop/DesktopApplications.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace ovelmere::platform {

namespace fs = std::filesystem;

namespace {

constexpr size_t kEntryLimitBytes = 1 << 20;

// A desktop entry or mimeapps.list is read through a descriptor of the resolved file, and only
// when it is a regular file of sensible size.
std::optional<std::string> readSmallTextFile(const fs::path& file)
{
    std::error_code error;
    // Entries may be symbolic links, which O_NOFOLLOW below would refuse, so the link is resolved
    // first. O_NOFOLLOW then refuses a final component that has turned into a link since.
    const fs::path resolved = fs::canonical(file, error);
    if (error)
        return std::nullopt;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const int descriptor = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat facts {};
    std::string text;
    // The checks are made on the open descriptor, so they describe the very file that is read even
    // if the path is replaced meanwhile.
    if (::fstat(descriptor, &facts) == 0 && S_ISREG(facts.st_mode) && static_cast<size_t>(facts.st_size) <= kEntryLimitBytes) {
        char buffer[8192];
        ssize_t count = 0;
        // The file may grow after fstat, so the text's own size is checked as well; it can pass
        // the limit by one buffer at most.
        while ((count = ::read(descriptor, buffer, sizeof buffer)) > 0 && text.size() <= kEntryLimitBytes)
            text.append(buffer, static_cast<size_t>(count));
        ::close(descriptor);
        return text;
    }
    ::close(descriptor);
    return std::nullopt;
}

std::string trimmed(const std::string& text)
{
    // '\r' is among the blanks so that files with CRLF line ends parse the same; getline has
    // already taken the '\n'.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The groups of an ini-like file: group name → key → value (the first of a repeated key wins).
std::map<std::string, std::map<std::string, std::string>> parseGroups(const std::string& text)
{
    std::map<std::string, std::map<std::string, std::string>> groups;
    std::string group;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        // A later group of the same name adds to the earlier one, since both use the same map
        // entry.
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t equals = line.find('=');
        // Lines before the first group header belong to no group and are skipped.
        if (equals == std::string::npos || group.empty())
            continue;
        // Only the first '=' divides the line, so "Exec=app --mode=full" keeps "app --mode=full"
        // as its value. emplace leaves an existing key alone, which makes the first one win.
        groups[group].emplace(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
    }
    return groups;
}

// The string escapes of a desktop entry value: \s \n \t \r \\; a backslash before anything
// else stays, for the Exec quoting rules that follow.
std::string unescapeValue(const std::string& value)
{
    std::string out;
    for (size_t index = 0; index < value.size(); ++index) {
        // A backslash that ends the value has nothing to escape and is kept.
        if (value[index] != '\\' || index + 1 == value.size()) {
            out += value[index];
            continue;
        }
        const char next = value[++index];
        switch (next) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // Both characters are kept, so `\$` reaches splitExecLine unchanged, while `\\$` arrives
        // there as `\$` and becomes a plain `$` inside quotes.
        default: out += '\\'; out += next; break;
        }
    }
    return out;
}

std::vector<std::string> splitList(const std::string& value)
{
    std::vector<std::string> items;
    std::string item;
    for (char character : value) {
        if (character == ';') {
            // Blank items are dropped, so "a.desktop; ;b.desktop;" gives two ids. The check after
            // the loop picks up a last item without a closing semicolon.
            if (!trimmed(item).empty())
                items.push_back(trimmed(item));
            item.clear();
        } else {
            item += character;
        }
    }
    if (!trimmed(item).empty())
        items.push_back(trimmed(item));
    return items;
}

std::vector<std::string> splitEnvironmentPath(const char* value, const char* fallback)
{
    std::vector<std::string> parts;
    // A variable that is set but empty counts as unset and takes the fallback.
    std::string text = value && *value ? value : fallback;
    std::string part;
    // The added colon ends the last part, so it is stored by the same branch as the others. Empty
    // parts, as in "/a::/b", are skipped.
    for (char character : text + ":") {
        if (character == ':') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += character;
        }
    }
    return parts;
}

fs::path homeFolder(const char* variable, const char* fallbackBelowHome)
{
    if (const char* value = std::getenv(variable); value && *value)
        return value;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / fallbackBelowHome;
}

// mimeapps.list files, most important first.
std::vector<fs::path> mimeAppsLists()
{
    // The order matters to applicationsForMimeType, where a removal in one list holds back
    // associations in the lists after it.
    std::vector<fs::path> lists{homeFolder("XDG_CONFIG_HOME", ".config") / "mimeapps.list"};
    for (const std::string& folder : splitEnvironmentPath(std::getenv("XDG_CONFIG_DIRS"), "/etc/xdg"))
        lists.push_back(fs::path(folder) / "mimeapps.list");
    for (const fs::path& folder : applicationFolders())
        lists.push_back(folder / "mimeapps.list");
    return lists;
}

// Every entry below the applications folders by desktop id; the first folder holding an id wins.
std::vector<std::pair<std::string, fs::path>> allDesktopFiles()
{
    std::vector<std::pair<std::string, fs::path>> files;
    std::set<std::string> seen;
    for (const fs::path& folder : applicationFolders()) {
        std::error_code error;
        fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
        // A folder that does not exist or cannot be opened is passed over, and the search goes on
        // with the others.
        if (error)
            continue;
        std::vector<std::pair<std::string, fs::path>> here;
        for (auto it = walk; it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (error)
                break;
            const fs::path& path = it->path();
            if (path.extension() != ".desktop")
                continue;
            // The id comes from the path below the folder: kde/view.desktop has the id
            // "kde-view.desktop".
            std::string id = fs::relative(path, folder, error).generic_string();
            std::replace(id.begin(), id.end(), '/', '-');
            here.emplace_back(id, path);
        }
        // Directory order is unspecified, so each folder's entries are sorted by id to give the
        // same result on every run. Sorting one folder at a time keeps the more important folders
        // in front.
        std::sort(here.begin(), here.end());
        for (auto& entry : here)
            if (seen.insert(entry.first).second)
                files.push_back(std::move(entry));
    }
    return files;
}

std::optional<fs::path> desktopFileForId(const std::string& id)
{
    for (const fs::path& folder : applicationFolders()) {
        // "a-b-c.desktop" may live at a/b-c.desktop; try the plain file first, then the folder forms.
        std::string relative = id;
        while (true) {
            std::error_code error;
            if (fs::is_regular_file(folder / relative, error))
                return folder / relative;
            const size_t dash = relative.find('-');
            if (dash == std::string::npos)
                break;
            // Each pass turns the first remaining dash into a folder: a-b-c.desktop, then
            // a/b-c.desktop, then a/b/c.desktop. The loop ends when no dash is left, and the next
            // applications folder starts again from the plain id.
            relative[dash] = '/';
        }
    }
    return std::nullopt;
}

// The errno that starting `program` would meet, found as the launch finds it (a bare name on
// PATH); 0 when it is an executable file.
int programError(const std::string& program)
{
    std::string path = program;
    // A name containing a slash is taken as a path and is not looked up on PATH.
    if (program.find('/') == std::string::npos) {
        const QString found = QStandardPaths::findExecutable(QFile::decodeName(QByteArray::fromStdString(program)));
        if (found.isEmpty())
            return ENOENT;
        path = QFile::encodeName(found).toStdString();
    }
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0)
        return errno;
    // This must come before the access check, because a folder usually has execute permission too
    // and would pass it.
    if (!S_ISREG(facts.st_mode))
        return EACCES;  // what exec says of a folder or a device
    if (::access(path.c_str(), X_OK) != 0)
        return errno;
    return 0;
}

// The type and its ancestors, most specific first.
std::vector<std::string> typeAndAncestors(const std::string& mimeType)
{
    // The type itself always comes first, even when Qt's MIME database does not know it and so can
    // add no ancestors.
    std::vector<std::string> types{mimeType};
    const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromStdString(mimeType));
    if (type.isValid())
        for (const QString& ancestor : type.allAncestors())
            types.push_back(ancestor.toStdString());
    return types;
}

}  // namespace

std::optional<std::vector<std::string>> splitExecLine(const std::string& value)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inQuotes = false;
    // Kept apart from `current`, which may be empty for a real argument: `app ""` gives two
    // arguments, the second one empty.
    bool hasArgument = false;
    for (size_t index = 0; index < value.size(); ++index) {
        const char character = value[index];
        if (inQuotes) {
            if (character == '"') {
                inQuotes = false;
            } else if (character == '\\' && index + 1 < value.size() &&
                       std::string_view("\"`$\\").find(value[index + 1]) != std::string_view::npos) {
                current += value[++index];
            } else {
                current += character;
            }
        } else if (character == '"') {
            // Quotes only switch the mode and do not end an argument, so `a"b c"d` becomes the
            // single argument `ab cd`.
            inQuotes = true;
            hasArgument = true;
        } else if (character == ' ' || character == '\t') {
            if (hasArgument)
                arguments.push_back(current);
            current.clear();
            hasArgument = false;
        } else {
            current += character;
            hasArgument = true;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (hasArgument)
        arguments.push_back(current);
    return arguments;
}

std::optional<DesktopApplication> readDesktopEntry(const fs::path& file)
{
    const std::optional<std::string> text = readSmallTextFile(file);
    if (!text)
        return std::nullopt;
    const auto groups = parseGroups(*text);
    const auto found = groups.find("Desktop Entry");
    if (found == groups.end())
        return std::nullopt;
    const auto& keys = found->second;
    auto value = [&keys](const std::string& key) {
        const auto it = keys.find(key);
        return it == keys.end() ? std::string{} : it->second;
    };
    if (value("Type") != "Application" || value("Hidden") == "true" || value("Exec").empty())
        return std::nullopt;
    // The value's own escapes must be undone before the quoting rules apply; the other way round,
    // `\\` would be reduced at the wrong level.
    std::optional<std::vector<std::string>> exec = splitExecLine(unescapeValue(value("Exec")));
    // The program itself may not be a field code, or the photo's own path would be run.
    if (!exec || exec->empty() || exec->front().find('%') != std::string::npos)
        return std::nullopt;
    DesktopApplication application;
    application.desktopFile = file;
    // This is the bare file name. For an entry in a subfolder the desktop id also holds the
    // folder's name, so applicationsForMimeType replaces it.
    application.desktopId = file.filename().string();
    application.name = QString::fromStdString(value("Name"));
    if (application.name.isEmpty())
        application.name = QString::fromStdString(file.stem().string());
    application.exec = std::move(*exec);
    application.mimeTypes = splitList(value("MimeType"));
    return application;
}

std::optional<DesktopApplication> applicationAtPath(const fs::path& file)
{
    if (file.extension() == ".desktop")
        return readDesktopEntry(file);
    std::error_code error;
    // Folders commonly have execute permission as well, so the check for a regular file is needed
    // beside X_OK.
    if (!fs::is_regular_file(file, error) || ::access(file.c_str(), X_OK) != 0)
        return std::nullopt;
    DesktopApplication program;
    program.desktopFile = file;
    program.desktopId = file.filename().string();
    program.name = QFile::decodeName(QByteArray::fromStdString(file.filename().string()));
    program.exec = {file.string()};
    return program;
}

// Builds the list in one pass over exec, where `fileGiven` ensures that only the first file code
// yields the file. With the name Viewer and the file /p/a.jpg, the arguments view, -t, %c, %U, %f
// become view, -t, Viewer, /p/a.jpg. exec must already hold the program, as readDesktopEntry and
// applicationAtPath see to, because launchDesktopApplication runs the first argument.
std::vector<std::string> execArguments(const DesktopApplication& application, const std::string& file)
{
    std::vector<std::string> arguments;
    bool fileGiven = false;
    for (const std::string& argument : application.exec) {
        // A field code standing alone as %F or %U would expand to a list; here it is the one file.
        if (argument == "%f" || argument == "%F" || argument == "%u" || argument == "%U") {
            if (!fileGiven)
                arguments.push_back(file);
            fileGiven = true;
            continue;
        }
        if (argument == "%i")
            continue;
        std::string expanded;
        bool dropped = false;
        // Only the argument as written is scanned for codes. Text put in its place goes straight
        // to `expanded`, so a percent sign in the file's path or the application's name is left as
        // it is.
        for (size_t index = 0; index < argument.size(); ++index) {
            if (argument[index] != '%' || index + 1 == argument.size()) {
                expanded += argument[index];
                continue;
            }
            const char code = argument[++index];
            if (code == '%') {
                expanded += '%';
            } else if (code == 'c') {
                expanded += application.name.toStdString();
            } else if (code == 'k') {
                expanded += application.desktopFile.string();
            } else if ((code == 'f' || code == 'u') && !fileGiven) {
                expanded += file;  // inside a longer argument, as written, still one argument
                fileGiven = true;
            } else {
                dropped = dropped || code == 'F' || code == 'U';
            }
        }
        // An argument that was empty from the start, written as "" in the Exec line, is kept,
        // since programs may count on its position. One left empty after losing %F or %U, such as
        // "%F%U", is left out.
        if (!expanded.empty() || !dropped)
            arguments.push_back(expanded);
    }
    if (!fileGiven)
        arguments.push_back(file);
    return arguments;
}

std::vector<fs::path> applicationFolders()
{
    // The user's own folder comes first, so an entry there takes precedence over a system entry
    // with the same id.
    std::vector<fs::path> folders{homeFolder("XDG_DATA_HOME", ".local/share") / "applications"};
    for (const std::string& folder : splitEnvironmentPath(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        folders.push_back(fs::path(folder) / "applications");
    return folders;
}

std::optional<std::string> desktopIdOf(const fs::path& entry)
{
    if (entry.extension() != ".desktop")
        return std::nullopt;
    // The comparison works on the path text alone: "." and ".." are folded, but symbolic links are
    // not followed and the file need not exist.
    const fs::path file = entry.lexically_normal();
    for (const fs::path& folder : applicationFolders()) {
        const fs::path relative = file.lexically_relative(folder.lexically_normal());
        // An empty result means that no relative path can be formed, and a leading ".." means that
        // the entry lies outside this folder.
        if (relative.empty() || relative.begin()->string() == "..")
            continue;
        std::string id = relative.generic_string();
        std::replace(id.begin(), id.end(), '/', '-');
        return id;
    }
    return std::nullopt;
}

// Works in two stages: ids named by the mimeapps.list files, in the order of those lists, then the
// entries found by scanning the folders, sorted by name. `listed` spans both stages and keeps an
// id from appearing twice.
std::vector<DesktopApplication> applicationsForMimeType(const std::string& mimeType)
{
    const std::vector<std::string> types = typeAndAncestors(mimeType);
    std::vector<std::string> preferred;
    std::set<std::string> removed;
    for (const fs::path& list : mimeAppsLists()) {
        const std::optional<std::string> text = readSmallTextFile(list);
        if (!text)
            continue;
        const auto groups = parseGroups(*text);
        // Types run from most specific to least, so within one list an association for the type
        // itself comes before one for its ancestors, and for each type the defaults come before
        // the added ones.
        for (const std::string& type : types)
            for (const char* group : {"Default Applications", "Added Associations"}) {
                const auto section = groups.find(group);
                if (section == groups.end())
                    continue;
                if (const auto entry = section->second.find(type); entry != section->second.end())
                    for (const std::string& id : splitList(entry->second))
                        if (!removed.contains(id))
                            preferred.push_back(id);
            }
        if (const auto section = groups.find("Removed Associations"); section != groups.end())
            for (const std::string& type : types)
                if (const auto entry = section->second.find(type); entry != section->second.end())
                    for (const std::string& id : splitList(entry->second))
                        removed.insert(id);
    }

    std::vector<DesktopApplication> applications;
    std::set<std::string> listed;
    for (const std::string& id : preferred) {
        if (listed.contains(id))
            continue;
        const std::optional<fs::path> file = desktopFileForId(id);
        // An id may outlive its application. One without an entry that readDesktopEntry accepts is
        // skipped and not marked as listed.
        std::optional<DesktopApplication> application = file ? readDesktopEntry(*file) : std::nullopt;
        if (!application)
            continue;
        // The id used for the lookup replaces the bare file name, so kde/view.desktop is listed as
        // "kde-view.desktop" and matches the ids in `listed` and `removed`.
        application->desktopId = id;
        listed.insert(id);
        applications.push_back(std::move(*application));
    }
    std::vector<DesktopApplication> declaring;
    for (const auto& [id, file] : allDesktopFiles()) {
        if (listed.contains(id) || removed.contains(id))
            continue;
        std::optional<DesktopApplication> application = readDesktopEntry(file);
        if (!application)
            continue;
        const bool handles = std::any_of(types.begin(), types.end(), [&](const std::string& type) {
            return std::find(application->mimeTypes.begin(), application->mimeTypes.end(), type) !=
                   application->mimeTypes.end();
        });
        if (!handles)
            continue;
        application->desktopId = id;
        listed.insert(id);
        declaring.push_back(std::move(*application));
    }
    // Only the scanned entries are sorted; the preferred ones keep the order of the lists. Being
    // stable, the sort leaves entries with equal names in folder order.
    std::stable_sort(declaring.begin(), declaring.end(), [](const DesktopApplication& a, const DesktopApplication& b) {
        return a.name.localeAwareCompare(b.name) < 0;
    });
    for (DesktopApplication& application : declaring)
        applications.push_back(std::move(application));
    return applications;
}

std::string normalizedExtension(const std::string& extension)
{
    const size_t first = extension.find_first_not_of('.');
    if (first == std::string::npos)
        return {};
    // For ".JPG." the first other character is at 1 and the last at 3, which gives three
    // characters, "JPG". Inner dots stay, so ".tar.gz" becomes "tar.gz".
    std::string trimmed = extension.substr(first, extension.find_last_not_of('.') - first + 1);
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold for non-ASCII bytes.
    std::transform(trimmed.begin(), trimmed.end(), trimmed.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return trimmed;
}

std::vector<DesktopApplication> applicationsForExtension(const std::string& extension)
{
    const std::string normalized = normalizedExtension(extension);
    if (normalized.empty())
        return {};
    // The type is found from the made-up name alone, such as "file.jpg", so no such file needs to
    // exist. When several types match, the first one is used.
    const QList<QMimeType> types =
        QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + QString::fromStdString(normalized));
    if (types.isEmpty())
        return {};
    return applicationsForMimeType(types.front().name().toStdString());
}

std::optional<DesktopApplication> applicationWithDesktopId(const std::string& desktopId)
{
    for (const fs::path& folder : applicationFolders()) {
        std::error_code error;
        const fs::path entry = folder / desktopId;
        // The id is tried as a file name directly in each folder. An entry that readDesktopEntry
        // refuses does not end the search; the next folder is tried.
        if (fs::is_regular_file(entry, error))
            if (std::optional<DesktopApplication> application = readDesktopEntry(entry))
                return application;
    }
    return std::nullopt;
}

std::vector<DesktopApplication> appendingApplication(std::vector<DesktopApplication> list, DesktopApplication extra)
{
    std::error_code error;
    // Resolved paths are compared, so a symbolic link to a listed entry counts as the same
    // application even under another id.
    const fs::path extraFile = fs::weakly_canonical(extra.desktopFile, error);
    for (const DesktopApplication& listed : list) {
        std::error_code listedError;
        if (listed.desktopId == extra.desktopId || fs::weakly_canonical(listed.desktopFile, listedError) == extraFile)
            return list;
    }
    list.push_back(std::move(extra));
    return list;
}

LaunchStatus launchDesktopApplication(const DesktopApplication& application, const std::string& file)
{
    const std::vector<std::string> arguments = execArguments(application, file);
    const std::string& program = arguments.front();
    const std::string notStarted = "The program \"" + program + "\" could not be started: ";
    // Checked ahead of the start so that the message can carry the system's own reason. The
    // program can still change before startDetached, whose result is therefore checked too.
    if (const int error = programError(program))
        return {notStarted + std::strerror(error) + "."};
    QStringList rest;
    // Starts at 1 because the program is set separately. Each argument stays an item of its own,
    // so a path with spaces reaches the program whole.
    for (size_t index = 1; index < arguments.size(); ++index)
        rest << QFile::decodeName(QByteArray::fromStdString(arguments[index]));
    QProcess process;
    process.setProgram(QFile::decodeName(QByteArray::fromStdString(program)));
    process.setArguments(rest);
    if (process.startDetached())
        return {};
    return {notStarted + process.errorString().toStdString() + "."};  // e.g. a script whose interpreter is gone
}

}  // namespace ovelmere::platform
