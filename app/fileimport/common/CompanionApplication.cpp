/*
 * Finds the companion program through its desktop entry and decides whether a photo can be opened
 * in it. companionAppProgram picks the entry, programOfEntry reads the command from it, and
 * resolveProgram turns that into the path of an executable file. canOpenInCompanionApp does not
 * run this search itself but asks the callbacks of its query. Nothing is cached, so each search
 * reads the file system again.
 */
#include "app/fileimport/common/CompanionApplication.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "platform/desktop/DesktopApplications.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Empty parts are dropped: "/usr/bin::/bin" gives two folders, and an empty PATH element does not
// stand for the current folder.
std::vector<std::string> splitOn(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

bool isExecutableFile(const fs::path& path)
{
    // Folders often carry the execute bit too, so access() alone would accept them. The error code
    // keeps a missing path from throwing.
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The first word of an Exec line, its quotes removed; field codes ("%f") are later words.
std::string firstWord(const std::string& command)
{
    std::string word;
    bool quoted = false;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == '"') {
            // A quote does not end the word, so "/opt/my app/run" %F gives /opt/my app/run. A
            // backslash escapes only inside quotes and is an ordinary character elsewhere.
            quoted = !quoted;
        } else if (c == '\\' && quoted && i + 1 < command.size()) {
            word += command[++i];
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (!word.empty())
                break;
        } else {
            word += c;
        }
    }
    return word;
}

std::optional<fs::path> resolveProgram(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    // A name with a slash is not looked up on PATH. A relative one such as bin/app is refused, as
    // it would depend on the working directory.
    if (name.find('/') != std::string::npos) {
        const fs::path path(name);
        return path.is_absolute() && isExecutableFile(path) ? std::optional<fs::path>(path) : std::nullopt;
    }
    for (const std::string& folder : splitOn(environment("PATH"), ':'))
        if (const fs::path candidate = fs::path(folder) / name; isExecutableFile(candidate))
            return candidate;
    return std::nullopt;
}

// The program an entry names, or none when the entry is hidden or names nothing that runs.
std::optional<fs::path> programOfEntry(const fs::path& entry)
{
    std::ifstream file(entry);
    std::string line;
    bool inMainGroup = false;
    std::string exec;
    std::string tryExec;
    while (std::getline(file, line)) {
        if (line.starts_with('[')) {
            // Other groups, such as desktop actions, can have an Exec line of their own, which
            // must not replace the main one.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        if (line == "Hidden=true")
            return std::nullopt;
        if (line.starts_with("Exec="))
            exec = line.substr(5);
        else if (line.starts_with("TryExec="))
            tryExec = line.substr(8);
    }
    // TryExec only decides whether the entry counts; the program returned comes from Exec.
    if (!tryExec.empty() && !resolveProgram(tryExec))
        return std::nullopt;
    return resolveProgram(firstWord(exec));
}

std::string lowerExtensionOf(const coreapi::ImageRecord& record)
{
    std::string extension = record.fileExtension.value_or("");
    if (extension.empty()) {
        const std::string name = fs::path(record.filePath).filename().string();
        const size_t dot = name.rfind('.');
        // A dot in first place marks a hidden file, so ".roll" has no extension.
        if (dot != std::string::npos && dot > 0)
            extension = name.substr(dot + 1);
    }
    while (!extension.empty() && extension.front() == '.')
        extension.erase(extension.begin());
    while (!extension.empty() && extension.back() == '.')
        extension.pop_back();
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes.
    for (char& c : extension)
        c = char(std::tolower(uint8_t(c)));
    return extension;
}

}  // namespace

std::optional<fs::path> companionAppProgram(const std::vector<fs::path>& folders)
{
    for (const fs::path& folder : folders) {
        const fs::path entry = folder / platform::kVantelleDesktopId;
        std::error_code error;
        if (!fs::is_regular_file(entry, error))
            continue;
        // The first entry found answers, as it hides those of the folders after it.
        return programOfEntry(entry);
    }
    return std::nullopt;
}

bool canOpenInCompanionApp(const coreapi::ImageRecord& record, const CompanionQuery& query)
{
    const std::string extension = lowerExtensionOf(record);
    // All three answers are taken before they are combined, so isNegative is read even for an
    // extension that is not taken. A callback that is not set counts as no.
    const bool supported = !extension.empty() && query.takesExtension && query.takesExtension(extension);
    const bool negative = query.isNegative && query.isNegative(record.id);
    const bool installed = query.program && query.program().has_value();
    return installed && supported && negative;
}

}  // namespace ovelmere
