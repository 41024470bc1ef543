/*
 * Judges from entry names at a volume root whether it holds a Time Machine backup, and words the
 * evidence either way. A direct probe for Backups.backupdb comes first and can settle the answer
 * without a listing. Otherwise the names are listed once and sorted into decisive markers, which
 * make the root a backup, and observed ones, which are just mentioned.
 */
#include "app/wholemachine/walk/WholeMachineTimeMachineEvidence.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace ovelmere {

namespace {

std::optional<std::vector<std::string>> entryNames(const std::string& root)
{
    // O_DIRECTORY makes the open fail on anything but a folder, so a plain file given as root ends
    // as "not listable".
    const int descriptor = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return std::nullopt;
    DIR* directory = ::fdopendir(descriptor);
    // Until fdopendir succeeds the descriptor must be closed here; afterwards closedir closes it
    // too.
    if (!directory) {
        ::close(descriptor);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(directory);
    return names;
}

std::string firstFour(const std::vector<std::string>& names)
{
    std::string joined;
    for (size_t i = 0; i < names.size() && i < 4; ++i)
        joined += (i ? ", " : "") + names[i];
    return joined;
}

}  // namespace

WholeMachineTimeMachineEvidence timeMachineEvidence(const std::string& root)
{
    // "/" becomes empty so that the probe below asks for "/Backups.backupdb", not
    // "//Backups.backupdb".
    const std::string base = root == "/" ? std::string() : root;
    if (::faccessat(AT_FDCWD, (base + "/Backups.backupdb").c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
        return {true, "Backups.backupdb exists at the volume root"};
    const auto names = entryNames(root);
    if (!names)
        return {false, "volume root not listable — Time Machine status UNKNOWN, treated as not-TM"};
    std::vector<std::string> decisive;
    std::vector<std::string> observed;
    for (const std::string& name : *names) {
        if (name.starts_with(".com.apple.TimeMachine") || name == ".com.apple.timemachine.donotpresent" ||
            name.ends_with(".backupbundle"))
            decisive.push_back(name);
        // Not caught by the prefix test above, which is case-sensitive: "timemachine" here,
        // "TimeMachine" there.
        if (name == ".com.apple.timemachine.supported" || name.ends_with(".sparsebundle"))
            observed.push_back(name);
    }
    const std::string note = observed.empty() ? "" : "  [observed but NOT decisive: " + firstFour(observed) + "]";
    if (!decisive.empty())
        return {true, "decisive marker(s) at the volume root: " + firstFour(decisive) + note};
    return {false, "no Backups.backupdb and no decisive TimeMachine marker at the volume root" + note};
}

}  // namespace ovelmere
