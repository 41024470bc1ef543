#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <sys/stat.h>

#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// A chosen item held open by an O_PATH descriptor that only watches it, with who the item is:
// its canonical path bytes, device and inode, the volume's identity (the file system's UUID,
// or "volume/" + SHA-256 of the mount's source and type) and the item's identity (inode and
// birth time from statx). Every later read of a pick is checked against it. Immutable after
// opening; any thread; paths and identities compare byte for byte.
class FileImportOpenItem {
public:
    enum class Failure {
        unavailable,  // cannot be reached now: try later
        changed,      // the path no longer names a plain file or folder that is provably the chosen one
    };

    // Opens without following any symbolic link on the way.
    static std::variant<std::unique_ptr<FileImportOpenItem>, Failure> open(const std::string& path);
    ~FileImportOpenItem();
    FileImportOpenItem(const FileImportOpenItem&) = delete;
    FileImportOpenItem& operator=(const FileImportOpenItem&) = delete;

    // An absolute path without "." or ".." pieces or NUL bytes, one trailing "/" dropped;
    // nothing for anything else.
    static std::optional<std::string> canonicalPathBytes(const std::string& path);
    // "<inode>/<birth seconds>/<birth nanoseconds>"; nothing where the file system keeps no birth time.
    static std::optional<std::string> itemIdentity(int descriptor);
    static std::optional<std::string> volumeIdentity(const std::string& path);

    int descriptor() const { return m_descriptor; }
    const std::string& path() const { return m_path; }
    FileImportPick::Kind kind() const { return m_kind; }
    const std::optional<std::string>& volumeIdentity() const { return m_volumeIdentity; }
    const std::optional<std::string>& itemIdentity() const { return m_itemIdentity; }
    const std::optional<std::string>& volumeRoot() const { return m_volumeRoot; }
    std::optional<bool> isLocalVolume() const { return m_isLocalVolume; }
    // Where the held item is now, read from /proc/self/fd: it follows renames.
    std::optional<std::string> currentPath() const;

    bool matchesItemIdentity(const std::optional<std::string>& stored) const;
    // Whether `descriptor` sits at the recorded path; ESTALE when it does not.
    bool descriptorPathMatches(int descriptor) const;
    // Whether `path` still names the held item; errno tells why not.
    bool pathStillNamesItem(const std::string& path) const;
    // Whether `other` is the held item (device, inode and identity); ESTALE when not.
    bool isSameFile(int other) const;
    // A readable descriptor of the held item, proved to be it; -1 with errno. The caller closes it.
    int openFreshDescriptor() const;

private:
    FileImportOpenItem() = default;

    int m_descriptor = -1;
    std::string m_path;
    FileImportPick::Kind m_kind = FileImportPick::Kind::file;
    std::optional<std::string> m_volumeIdentity;
    std::optional<std::string> m_itemIdentity;
    std::optional<std::string> m_volumeRoot;
    std::optional<bool> m_isLocalVolume;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
};

}  // namespace ovelmere
