#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <sys/stat.h>

#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// A chosen item held open by an O_PATH descriptor that only watches it, with who the item is:
// its canonical path bytes, device and inode, the volume's identity and the item's identity.
// Every later read of a pick is checked against it. Immutable after opening; any thread; paths
// and identities compare byte for byte.
class FileImportOpenItem {
public:
    enum class Failure {
        unavailable,  // cannot be reached now: try later
        changed,      // the path no longer names a plain file or folder that is provably the chosen one
    };

    // What an item's identity is made of: its statx record and generation number.
    struct ItemFacts {
        uint32_t mode = 0;  // st_mode, type bits included
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t birthSeconds = 0;  // 0 where the file system keeps no birth time
        uint32_t birthNanoseconds = 0;
        int64_t modifiedSeconds = 0;
        uint32_t modifiedNanoseconds = 0;
        uint32_t generation = 0;  // FS_IOC_GETVERSION; 0 where the file system gives none
    };

    // What a volume without a UUID is known by.
    struct VolumeFacts {
        std::string fsType{};
        std::string source{};    // "/dev/sdb1", "//nas/photos", "tmpfs", ...
        std::string options{};   // the file system's mount options: an SMB share's port
        std::string label{};     // a local volume's label; empty when it has none or was not asked
        uint64_t blocks = 0;     // f_blocks
        uint64_t blockSize = 0;  // f_bsize
    };

    // The identity of the volume holding `descriptor`, an item at `path`; nothing when unknown.
    // Called on whichever thread opens a fresh descriptor.
    using VolumeIdentityReader = std::function<std::optional<std::string>(int descriptor, const std::string& path)>;

    // The generation number of the item `descriptor` holds: 0 where the file system gives none,
    // nothing when the item could not be opened to ask (errno tells why).
    using GenerationReader = std::function<std::optional<uint32_t>(int descriptor)>;

    // Opens without following any symbolic link on the way. The volume identity is read with
    // `readVolumeIdentity`, `volumeIdentity` when empty, now and for every fresh descriptor. The
    // generation is read with `readGeneration`, `generationOf` when empty, once: the held
    // descriptor pins its inode. Unavailable when the generation cannot be asked.
    static std::variant<std::unique_ptr<FileImportOpenItem>, Failure> open(
        const std::string& path, VolumeIdentityReader readVolumeIdentity = {}, GenerationReader readGeneration = {});
    ~FileImportOpenItem();
    FileImportOpenItem(const FileImportOpenItem&) = delete;
    FileImportOpenItem& operator=(const FileImportOpenItem&) = delete;

    // An absolute path without "." or ".." pieces or NUL bytes, one trailing "/" dropped;
    // nothing for anything else.
    static std::optional<std::string> canonicalPathBytes(const std::string& path);

    // False for file systems that number their items anew at every mount (FAT, exFAT), by the
    // f_type of statfs.
    static bool hasPersistentIDs(int64_t fsMagic);
    // FS_IOC_GETVERSION through a descriptor opened for reading (the item is never read), which an
    // O_PATH descriptor cannot ask itself. 0 when the request fails; nothing when the open does.
    static std::optional<uint32_t> generationOf(int descriptor);
    // The facts of a regular file or folder, the generation by `generationOf`. Nothing for other
    // kinds of item, when statx fails or when the generation cannot be asked.
    static std::optional<ItemFacts> itemFacts(int descriptor);
    // Whether a stored identity names the item of `facts`: its identity now, or one that earlier
    // versions stored for it ("<inode>/<birth s>/<birth ns>" on any volume, "attributes/16384/
    // <size>/..." for a folder).
    static bool identityNamesItem(const std::optional<std::string>& stored, const ItemFacts& facts,
                                  bool usesPersistentIDs);
    // Where inode numbers persist, "<inode>/<generation>/<birth s>/<birth ns>", nothing when it has
    // neither a generation nor a birth time; elsewhere "directory/<birth s>/<birth ns>/<generation>"
    // for a folder and "attributes/<type>/<size>/<birth s>/<birth ns>/<generation>/<modified s>/
    // <modified ns>" for a file, nothing without a birth time.
    static std::optional<std::string> itemIdentity(const ItemFacts& facts, bool usesPersistentIDs);
    static std::optional<std::string> itemIdentity(int descriptor, bool usesPersistentIDs);
    // "volume/" + SHA-256 of what the volume is known by: for an SMB share "smb", the host in lower
    // case, the port (445 unless a port= option says otherwise) and the share; for a local volume
    // with a label "local", type, label, block count and block size; else its source and type.
    static std::optional<std::string> derivedVolumeIdentity(const VolumeFacts& facts);
    // The file system's UUID, else `derivedVolumeIdentity`. May block on the device.
    static std::optional<std::string> volumeIdentity(int descriptor, const std::string& path);

    int descriptor() const { return m_descriptor; }
    const std::string& path() const { return m_path; }
    FileImportPick::Kind kind() const { return m_kind; }
    const std::optional<std::string>& volumeIdentity() const { return m_volumeIdentity; }
    const std::optional<std::string>& itemIdentity() const { return m_itemIdentity; }
    const std::optional<std::string>& volumeRoot() const { return m_volumeRoot; }
    std::optional<bool> isLocalVolume() const { return m_isLocalVolume; }
    bool usesPersistentIDs() const { return m_usesPersistentIDs; }
    // Where the held item is now, read from /proc/self/fd: it follows renames.
    std::optional<std::string> currentPath() const;

    // `identityNamesItem` with the item's facts as they were when it was opened.
    bool matchesItemIdentity(const std::optional<std::string>& stored) const;
    // Whether a stored volume identity names this volume, in its current or its earlier derived form.
    bool matchesVolumeIdentity(const std::optional<std::string>& stored) const;
    // The forms earlier versions recorded for this volume and item, where they differ from today's.
    const std::optional<std::string>& olderVolumeIdentity() const { return m_olderVolumeIdentity; }
    std::optional<std::string> olderItemIdentity() const;
    // Whether `descriptor` sits at the recorded path; ESTALE when it does not.
    bool descriptorPathMatches(int descriptor) const;
    // Whether `path` still names the held item; errno tells why not.
    bool pathStillNamesItem(const std::string& path) const;
    // Whether `other` is the held item (device, inode and identity); ESTALE when not.
    bool isSameFile(int other) const;
    // A readable descriptor of the held item, proved to be it and on the recorded volume; -1 with
    // errno (ESTALE when an identity differs or is unknown). The caller closes it.
    int openFreshDescriptor() const;

private:
    FileImportOpenItem() = default;
    // The held item's identity now, with the generation read when it was opened.
    std::optional<std::string> heldIdentity() const;

    int m_descriptor = -1;
    std::string m_path;
    FileImportPick::Kind m_kind = FileImportPick::Kind::file;
    std::optional<std::string> m_volumeIdentity;
    std::optional<std::string> m_itemIdentity;
    std::optional<ItemFacts> m_facts;
    std::optional<std::string> m_olderVolumeIdentity;
    VolumeIdentityReader m_readVolumeIdentity;
    GenerationReader m_readGeneration;
    std::optional<std::string> m_volumeRoot;
    std::optional<bool> m_isLocalVolume;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    bool m_usesPersistentIDs = false;
};

}  // namespace ovelmere
