#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QString>

namespace ovelmere::platform {

// An application as a freedesktop `.desktop` entry names it.
struct DesktopApplication {
    std::filesystem::path desktopFile{};
    std::string desktopId{};          // "org.example.Viewer.desktop"
    QString name{};                   // what menus show
    std::vector<std::string> exec{};  // the Exec line split into its arguments, field codes kept
    std::vector<std::string> mimeTypes{};
};

// Reads an entry of type Application with an Exec line; none for anything else, a hidden
// entry, or a file that cannot be read.
std::optional<DesktopApplication> readDesktopEntry(const std::filesystem::path& file);

// An application the user picked by its file: a desktop entry as readDesktopEntry reads it, or
// an executable program, started with the photo as its one argument; none for anything else.
std::optional<DesktopApplication> applicationAtPath(const std::filesystem::path& file);

// Splits an Exec value into arguments by the Desktop Entry rules: blanks separate, double quotes
// group, and inside quotes a backslash escapes `"`, `` ` ``, `$` and `\`. None for an unbalanced quote.
std::optional<std::vector<std::string>> splitExecLine(const std::string& value);

// The argument vector that opens `file`: %f, %F, %u and %U become the file as one argument (the
// first of them only), %c the name, %% a percent sign, other codes are dropped; without a file
// code the file is appended. Nothing passes through a shell.
std::vector<std::string> execArguments(const DesktopApplication& application, const std::string& file);

// The applications-folders searched, most important first: $XDG_DATA_HOME/applications, then
// each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share) with /applications.
std::vector<std::filesystem::path> applicationFolders();

// The desktop id of an entry file inside one of the applications folders (its path there, "/"
// written as "-"); none for a file anywhere else.
std::optional<std::string> desktopIdOf(const std::filesystem::path& entry);

// The applications offered for a MIME type (or one of its ancestors): the defaults and added
// associations of the mimeapps.list files first, then every entry declaring the type, by name;
// associations a mimeapps.list removes are left out. Each desktop id once.
std::vector<DesktopApplication> applicationsForMimeType(const std::string& mimeType);

// The companion application's desktop entry id.
inline constexpr const char* kVantelleDesktopId = "com.quenmoor.Vantelle.desktop";

// An extension without its leading and trailing dots, lower-cased (".JPG." gives "jpg").
std::string normalizedExtension(const std::string& extension);

// The applications for files with this extension, normalised first ("" and "..." list none).
std::vector<DesktopApplication> applicationsForExtension(const std::string& extension);

// The entry with this desktop id in the applications folders, the first one found.
std::optional<DesktopApplication> applicationWithDesktopId(const std::string& desktopId);

// `list` with `extra` as its last entry, unless it is listed already (the same desktop id or
// the same entry file).
std::vector<DesktopApplication> appendingApplication(std::vector<DesktopApplication> list, DesktopApplication extra);

// How a launch went. Tests as true when the program was started.
struct LaunchStatus {
    std::string error{};  // why it could not be started, a sentence for the user; empty on success
    bool ok() const { return error.empty(); }
    explicit operator bool() const { return ok(); }
};

// Starts the application on the file, detached, from its argument vector. A program that is
// not there or may not be run is refused with the system's reason before anything starts.
LaunchStatus launchDesktopApplication(const DesktopApplication& application, const std::string& file);

}  // namespace ovelmere::platform
