/*
 * Puts a finished file at its destination in one step, so a failed save leaves the old file whole.
 * install stages the new file in a fresh folder beside the destination, can have its bytes hashed
 * and approved, flushes it, checks the destination again and then moves or swaps it in. The checks
 * rest on snapshots from existingFileIdentity, compared with operator==; contentProof takes one on
 * either side of its read, and the verifySource functions test a source file against an earlier
 * one. Snapshots and proofs also convert to and from JSON, so they can be kept and compared later.
 * No state is kept between calls.
 */
#include "EditingCore/FileIO/AtomicExportFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "EditingCore/ConversionModels/Uuid.h"
#include "platform/files/FileMoves.h"

namespace ovelmere::editing::AtomicExportFileWriter {

namespace {

constexpr size_t kChunkBytes = 1024 * 1024;
constexpr const char* kArrow = " \u2192 ";

// Takes the last path component, so messages don't show the folder. A path that ends in a
// separator gives an empty name.
std::string nameOf(const std::filesystem::path& file)
{
    return file.filename().string();
}

// The error number comes in as an argument because building the string could overwrite errno;
// callers save it right after the failing call.
std::string statFailure(const char* call, int error)
{
    return std::string(call) + " failed: " + std::strerror(error) + " (errno " + std::to_string(error) + ")";
}

// Closes the descriptor on each way out of the scope, exceptions included. A negative value means
// nothing is open. Don't copy one that holds an open descriptor, as both copies would close it.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Frees the OpenSSL context when the scope ends. EVP_MD_CTX_new returns null when it cannot
// allocate, so test context before use; EVP_MD_CTX_free accepts null.
struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(context); }
};

// Tells whether two fstat results show the same file with the same size and modification time. The
// status-change time is left out, so a chmod or a new hard link during a read does not count as a
// content change.
bool sameContentStatus(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Turns a failed platform call into an exception, with status.error as a code in the generic
// category, which holds POSIX errno values. A call not wrapped in this has its failure ignored.
void throwStatus(const platform::SysStatus& status)
{
    if (!status.ok())
        throw std::system_error(status.error, std::generic_category(), status.message());
}

// Appends the descriptions of one item (see changeDescriptions).
void describe(std::vector<std::string>& out, const char* label, const std::string& entryBefore, const std::string& entryAfter,
              const std::string& resolvedBefore, const std::string& resolvedAfter)
{
    // The entry values come from lstat and the resolved ones from stat. They differ only when the
    // path is a symbolic link, or when the file was replaced between the two calls.
    const bool entryDiffers = entryBefore != entryAfter;
    const bool resolvedDiffers = resolvedBefore != resolvedAfter;
    const std::string entry = std::string(label) + " (entry) " + entryBefore + kArrow + entryAfter;
    const std::string resolved = std::string(label) + " (file) " + resolvedBefore + kArrow + resolvedAfter;
    if (entryDiffers && resolvedDiffers) {
        // For an ordinary file both halves show the same change, so one line without a tag is
        // enough: sizes 10, 12, 10, 12 give "size 10 → 12" rather than an entry line and a file
        // line with equal numbers.
        if (entryBefore == resolvedBefore && entryAfter == resolvedAfter) {
            out.push_back(std::string(label) + " " + entryBefore + kArrow + entryAfter);
        } else {
            out.push_back(entry);
            out.push_back(resolved);
        }
    } else if (entryDiffers) {
        out.push_back(entry);
    } else if (resolvedDiffers) {
        // Reached, for example, when the file behind an unchanged symbolic link is edited: the
        // link keeps its own size while the target goes from 10 to 12, giving "size (file) 10 →
        // 12".
        out.push_back(resolved);
    }
}

// The nanoseconds are padded to nine digits so the text reads as a decimal fraction: 5 s and 42 ns
// give "5.000000042", where plain "5.42" would be wrong. Two 64-bit numbers, the point and the
// terminator take at most 42 characters, so the buffer cannot cut the text short.
std::string timeText(int64_t seconds, int64_t nanoseconds)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld.%09lld", static_cast<long long>(seconds), static_cast<long long>(nanoseconds));
    return buffer;
}

// A fresh private folder beside `destination`, on its volume, so the final move is a rename.
std::filesystem::path makeReplacementFolder(const std::filesystem::path& destination)
{
    std::filesystem::path folder = destination.parent_path();
    // A bare name such as "photo.tif" has no parent path; its folder is the current one.
    if (folder.empty())
        folder = ".";
    // mkdtemp replaces the six X characters in place and creates the folder for the current user
    // only. The string therefore holds the real folder name after the call, and that is what gets
    // returned.
    std::string pattern = (folder / ".ovelmere-replace-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        // Saved first, because the string work below could change errno.
        const int error = errno;
        throw std::system_error(error, std::generic_category(),
                                "Could not create a staging folder in \"" + folder.string() + "\": " + std::strerror(error));
    }
    return pattern;
}

// Uses lstat, so a symbolic link counts as an item even when its target is gone. Any lstat
// failure, a permission error included, reads as "not there".
bool itemExists(const std::filesystem::path& file)
{
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0;
}

}  // namespace

Json FileContentProof::toJson() const
{
    Json json = Json::object();
    json["byteCount"] = byteCount;
    json["sha256"] = sha256;
    return json;
}

FileContentProof FileContentProof::fromJson(const Json& json)
{
    // Both keys are tested before they are read, so a missing one is reported as keyNotFound.
    // Extra keys are ignored.
    if (!json.is_object() || !json.contains("byteCount") || !json.contains("sha256"))
        throw JsonDecodingError(JsonDecodingError::Kind::keyNotFound, "A file content proof needs byteCount and sha256.");
    const int64_t count = json::readInt(json["byteCount"], "byteCount");
    // The count is read as a signed number so that a negative one can be refused here; cast
    // straight to uint64_t, -1 would become 18446744073709551615.
    if (count < 0)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, "byteCount cannot be negative.");
    return {.byteCount = static_cast<uint64_t>(count), .sha256 = json::readString(json["sha256"], "sha256")};
}

namespace {

// The keys fromJson insists on. They must match the names used in toJson and in the field reads of
// fromJson, so a new field has to be added in all three places. Adding a key here also makes JSON
// saved without it fail to load.
const char* const kIdentityKeys[] = {"device",
                                     "inode",
                                     "size",
                                     "modificationSeconds",
                                     "modificationNanoseconds",
                                     "statusSeconds",
                                     "statusNanoseconds",
                                     "resolvedDevice",
                                     "resolvedInode",
                                     "resolvedSize",
                                     "resolvedModificationSeconds",
                                     "resolvedModificationNanoseconds",
                                     "resolvedStatusSeconds",
                                     "resolvedStatusNanoseconds"};

}  // namespace

// The status-change times are written too, although equality skips them, because fromJson requires
// all fourteen keys.
Json ExistingFileIdentity::toJson() const
{
    Json json = Json::object();
    json["device"] = device;
    json["inode"] = inode;
    json["size"] = size;
    json["modificationSeconds"] = modificationSeconds;
    json["modificationNanoseconds"] = modificationNanoseconds;
    json["statusSeconds"] = statusSeconds;
    json["statusNanoseconds"] = statusNanoseconds;
    json["resolvedDevice"] = resolvedDevice;
    json["resolvedInode"] = resolvedInode;
    json["resolvedSize"] = resolvedSize;
    json["resolvedModificationSeconds"] = resolvedModificationSeconds;
    json["resolvedModificationNanoseconds"] = resolvedModificationNanoseconds;
    json["resolvedStatusSeconds"] = resolvedStatusSeconds;
    json["resolvedStatusNanoseconds"] = resolvedStatusNanoseconds;
    return json;
}

ExistingFileIdentity ExistingFileIdentity::fromJson(const Json& json)
{
    if (!json.is_object())
        throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, "A file identity must be a JSON object.");
    for (const char* key : kIdentityKeys) {
        if (!json.contains(key))
            throw JsonDecodingError(JsonDecodingError::Kind::keyNotFound, std::string("A file identity needs ") + key + ".");
    }
    // Device and inode numbers use the full unsigned 64-bit range. A value stored as unsigned is
    // taken directly, since one above INT64_MAX would not fit the int64_t used on the path below.
    const auto unsignedField = [&](const char* key) {
        const Json& value = json[key];
        if (value.is_number_unsigned())
            return value.get<uint64_t>();
        const int64_t number = json::readInt(value, key);
        // A negative number is refused rather than cast, which would turn it into a huge and
        // plausible-looking ID.
        if (number < 0)
            throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, std::string(key) + " cannot be negative.");
        return static_cast<uint64_t>(number);
    };
    const auto signedField = [&](const char* key) { return json::readInt(json[key], key); };
    return {.device = unsignedField("device"),
            .inode = unsignedField("inode"),
            .size = signedField("size"),
            .modificationSeconds = signedField("modificationSeconds"),
            .modificationNanoseconds = signedField("modificationNanoseconds"),
            .statusSeconds = signedField("statusSeconds"),
            .statusNanoseconds = signedField("statusNanoseconds"),
            .resolvedDevice = unsignedField("resolvedDevice"),
            .resolvedInode = unsignedField("resolvedInode"),
            .resolvedSize = signedField("resolvedSize"),
            .resolvedModificationSeconds = signedField("resolvedModificationSeconds"),
            .resolvedModificationNanoseconds = signedField("resolvedModificationNanoseconds"),
            .resolvedStatusSeconds = signedField("resolvedStatusSeconds"),
            .resolvedStatusNanoseconds = signedField("resolvedStatusNanoseconds")};
}

// Ten fields must match, five for the entry and five for the file it resolves to. A link pointed
// at another file therefore counts as changed even if the contents are equal, and so does a file
// replaced by an identical copy, through its inode. A rewrite in place that keeps the size shows
// only in the modification time.
bool operator==(const ExistingFileIdentity& a, const ExistingFileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modificationSeconds == b.modificationSeconds &&
           a.modificationNanoseconds == b.modificationNanoseconds && a.resolvedDevice == b.resolvedDevice &&
           a.resolvedInode == b.resolvedInode && a.resolvedSize == b.resolvedSize &&
           a.resolvedModificationSeconds == b.resolvedModificationSeconds &&
           a.resolvedModificationNanoseconds == b.resolvedModificationNanoseconds;
}

// This object is the newer reading and before the older one, so the arrows run from old to new.
// Swapping the two would reverse each description.
std::vector<std::string> ExistingFileIdentity::changeDescriptions(const ExistingFileIdentity& before) const
{
    std::vector<std::string> out;
    describe(out, "volume", std::to_string(before.device), std::to_string(device), std::to_string(before.resolvedDevice),
             std::to_string(resolvedDevice));
    describe(out, "file ID", std::to_string(before.inode), std::to_string(inode), std::to_string(before.resolvedInode),
             std::to_string(resolvedInode));
    describe(out, "size", std::to_string(before.size), std::to_string(size), std::to_string(before.resolvedSize),
             std::to_string(resolvedSize));
    // Seconds and nanoseconds are joined into one text, so a change in either gives a single
    // "modified time" item.
    describe(out, "modified time", timeText(before.modificationSeconds, before.modificationNanoseconds),
             timeText(modificationSeconds, modificationNanoseconds),
             timeText(before.resolvedModificationSeconds, before.resolvedModificationNanoseconds),
             timeText(resolvedModificationSeconds, resolvedModificationNanoseconds));
    return out;
}

// The message is built while the base class is initialised, which happens before the members below
// take over name, failure and changes. The lambda captures by reference and so still sees the full
// strings; nothing may be moved out of them earlier.
InstallationError::InstallationError(Kind kind, std::string name, std::string failure, std::vector<std::string> changes)
    : std::runtime_error([&] {
          const std::string sourceChangedText =
              name + " changed outside Ovelmere after this editor opened it. The destination was left untouched; reopen "
                     "the photo before saving.";
          switch (kind) {
          case Kind::destinationChanged:
              return name + " changed after the save destination was chosen. The existing file was left untouched; choose "
                            "Save again.";
          case Kind::sourceChanged:
              return sourceChangedText;
          case Kind::sourceDetailsUnreadable:
              return "Ovelmere couldn\u2019t read the file details of " + name +
                     " a second time while saving, so it didn\u2019t save the edited photo. The destination was left "
                     "untouched; choose Save again, and if this repeats or the photo was moved, reopen it before "
                     "saving.\nDetails: " +
                     failure;
          case Kind::sourceDetailsChanged: {
              // With no descriptions to list, the text falls back to the plain source message, so
              // it never ends in an empty "What changed:".
              if (changes.empty())
                  return sourceChangedText;
              std::string joined;
              // The separator goes before each item but the first, as in "size 10 → 12; file ID 5
              // → 9".
              for (size_t i = 0; i < changes.size(); ++i)
                  joined += (i ? "; " : "") + changes[i];
              return sourceChangedText + "\nWhat changed: " + joined;
          }
          }
          // Reached only for a value that is no enumerator. The lambda has no declared return
          // type, so each return must yield std::string; a bare literal here would not compile.
          return std::string();
      }()),
      m_kind(kind), m_name(std::move(name)), m_failure(std::move(failure)), m_changes(std::move(changes))
{
}

// The constructor is private, so this and the next three functions decide which details a kind
// carries. failure() is filled only for sourceDetailsUnreadable, and changes() only for
// sourceDetailsChanged.
InstallationError InstallationError::destinationChanged(const std::string& name)
{
    return {Kind::destinationChanged, name, {}, {}};
}

InstallationError InstallationError::sourceChanged(const std::string& name)
{
    return {Kind::sourceChanged, name, {}, {}};
}

InstallationError InstallationError::sourceDetailsUnreadable(const std::string& name, const std::string& failure)
{
    return {Kind::sourceDetailsUnreadable, name, failure, {}};
}

InstallationError InstallationError::sourceDetailsChanged(const std::string& name, std::vector<std::string> changes)
{
    return {Kind::sourceDetailsChanged, name, {}, std::move(changes)};
}

// As in InstallationError, the message reads name before it is moved into m_name.
ContentProofError::ContentProofError(Kind kind, std::string name)
    : std::runtime_error([&] {
          switch (kind) {
          case Kind::unreadable: return "Could not verify the contents of " + name + ".";
          case Kind::notRegularFile: return name + " is not a regular file and cannot be verified safely.";
          case Kind::changedDuringRead: return name + " changed while its contents were being verified.";
          }
          return std::string();
      }()),
      m_kind(kind), m_name(std::move(name))
{
}

// Reports file system errors in the result instead of throwing, so the caller chooses what a
// failure means. Test identity before using it; when it is empty, failure holds the reason.
IdentityReading existingFileIdentity(const std::filesystem::path& file)
{
    struct stat entry {};
    if (::lstat(file.c_str(), &entry) != 0) {
        const int error = errno;
        // ENOTDIR counts as missing as well: a part of the path is not a folder, so nothing can
        // stand there. Other errors, such as a denied permission, leave missing false because the
        // item may exist.
        return {.failure = statFailure("lstat", error), .missing = error == ENOENT || error == ENOTDIR};
    }
    struct stat resolved {};
    // A link whose target is gone passes lstat and fails here with ENOENT, so it is reported as
    // missing.
    if (::stat(file.c_str(), &resolved) != 0) {
        const int error = errno;
        return {.failure = statFailure("stat", error), .missing = error == ENOENT || error == ENOTDIR};
    }
    return {.identity = ExistingFileIdentity{
                .device = static_cast<uint64_t>(entry.st_dev),
                .inode = static_cast<uint64_t>(entry.st_ino),
                .size = static_cast<int64_t>(entry.st_size),
                .modificationSeconds = static_cast<int64_t>(entry.st_mtim.tv_sec),
                .modificationNanoseconds = static_cast<int64_t>(entry.st_mtim.tv_nsec),
                .statusSeconds = static_cast<int64_t>(entry.st_ctim.tv_sec),
                .statusNanoseconds = static_cast<int64_t>(entry.st_ctim.tv_nsec),
                .resolvedDevice = static_cast<uint64_t>(resolved.st_dev),
                .resolvedInode = static_cast<uint64_t>(resolved.st_ino),
                .resolvedSize = static_cast<int64_t>(resolved.st_size),
                .resolvedModificationSeconds = static_cast<int64_t>(resolved.st_mtim.tv_sec),
                .resolvedModificationNanoseconds = static_cast<int64_t>(resolved.st_mtim.tv_nsec),
                .resolvedStatusSeconds = static_cast<int64_t>(resolved.st_ctim.tv_sec),
                .resolvedStatusNanoseconds = static_cast<int64_t>(resolved.st_ctim.tv_nsec),
            }};
}

// Hashes through one open descriptor and ties it to the path on both sides of the read: path
// snapshot, open, compare, read, compare the descriptor, path snapshot again. The result is
// returned only if all of these agree.
FileContentProof contentProof(const std::filesystem::path& file)
{
    const std::string name = nameOf(file);
    using Kind = ContentProofError::Kind;
    const IdentityReading first = existingFileIdentity(file);
    if (!first.identity)
        throw ContentProofError(Kind::unreadable, name);

    // Non-blocking, so that a FIFO put at the path fails the regular-file check below rather
    // than waiting for a writer; reads of a regular file do not depend on the flag.
    FileDescriptor descriptor{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so links end
    // up here.
    if (descriptor.fd < 0)
        throw ContentProofError(Kind::unreadable, name);
    struct stat opened {};
    if (::fstat(descriptor.fd, &opened) != 0)
        throw ContentProofError(Kind::unreadable, name);
    if (!S_ISREG(opened.st_mode))
        throw ContentProofError(Kind::notRegularFile, name);
    // fstat describes the opened file itself, so it is compared with the resolved half of the
    // snapshot. A mismatch means the path was replaced or the file written to between the snapshot
    // and the open.
    const ExistingFileIdentity& expected = *first.identity;
    if (static_cast<uint64_t>(opened.st_dev) != expected.resolvedDevice ||
        static_cast<uint64_t>(opened.st_ino) != expected.resolvedInode || opened.st_size != expected.resolvedSize ||
        opened.st_mtim.tv_sec != expected.resolvedModificationSeconds ||
        opened.st_mtim.tv_nsec != expected.resolvedModificationNanoseconds)
        throw ContentProofError(Kind::changedDuringRead, name);

    DigestContext digest;
    if (!digest.context || EVP_DigestInit_ex(digest.context, EVP_sha256(), nullptr) != 1)
        throw ContentProofError(Kind::unreadable, name);
    // One buffer is reused for the whole file, so memory use does not grow with file size. It
    // lives on the heap because 1 MiB could be too much for a thread's stack.
    std::vector<uint8_t> chunk(kChunkBytes);
    uint64_t byteCount = 0;
    for (;;) {
        const ssize_t count = ::read(descriptor.fd, chunk.data(), chunk.size());
        if (count < 0) {
            // A signal interrupted the read before it delivered any data, so trying again loses
            // and repeats nothing.
            if (errno == EINTR)
                continue;
            throw ContentProofError(Kind::unreadable, name);
        }
        if (count == 0)
            break;
        // Tested before the addition, because an unsigned sum would wrap round silently and give a
        // wrong count.
        if (byteCount > UINT64_MAX - static_cast<uint64_t>(count))
            throw ContentProofError(Kind::unreadable, name);
        byteCount += static_cast<uint64_t>(count);
        if (EVP_DigestUpdate(digest.context, chunk.data(), static_cast<size_t>(count)) != 1)
            throw ContentProofError(Kind::unreadable, name);
    }

    // Catches a write to the open file while it was being read, which could mix old and new bytes
    // in the hash.
    struct stat after {};
    if (::fstat(descriptor.fd, &after) != 0 || !sameContentStatus(opened, after))
        throw ContentProofError(Kind::changedDuringRead, name);
    // The descriptor still refers to the old file if another was renamed over the path, so the
    // check above would pass. Reading the path again shows the new inode.
    const IdentityReading second = existingFileIdentity(file);
    if (!second.identity || !(*second.identity == *first.identity))
        throw ContentProofError(Kind::changedDuringRead, name);

    // The buffer fits the largest digest OpenSSL makes; SHA-256 sets length to 32, which gives 64
    // hex digits.
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest.context, hash, &length) != 1)
        throw ContentProofError(Kind::unreadable, name);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        // The zero padding keeps two digits per byte: 10 gives "0a". Without it the text would
        // vary in length and different hashes could read the same.
        std::snprintf(pair, sizeof pair, "%02x", hash[i]);
        hex += pair;
    }
    return {.byteCount = byteCount, .sha256 = hex};
}

std::filesystem::path install(const std::filesystem::path& destination, std::optional<bool> destinationExistedWhenChosen,
                              const std::optional<ExistingFileIdentity>& destinationIdentityWhenChosen,
                              const BeforeInstall& beforeInstall, const WriteOperation& write)
{
    const std::string name = nameOf(destination);
    // Decides at the end between a move to a free name and a swap, and is not updated in between.
    const bool existedNow = itemExists(destination);
    // An empty optional skips the test. Otherwise both directions count: a file that has appeared
    // at a new name and one that has vanished are each a change.
    if (destinationExistedWhenChosen && *destinationExistedWhenChosen != existedNow)
        throw InstallationError::destinationChanged(name);
    if (destinationIdentityWhenChosen) {
        const IdentityReading now = existingFileIdentity(destination);
        if (!now.identity || !(*now.identity == *destinationIdentityWhenChosen))
            throw InstallationError::destinationChanged(name);
    }
    // symlink_status does not follow links, so a link to a folder passes this test and is treated
    // as an item of its own.
    if (existedNow && std::filesystem::is_directory(std::filesystem::symlink_status(destination))) {
        // Swapping a file in would remove the whole folder with the staging area.
        throw std::system_error(EISDIR, std::generic_category(),
                                "Could not replace \"" + destination.string() + "\": it is a folder");
    }

    // Created only after the checks above, so a refused destination leaves nothing on disk.
    const std::filesystem::path folder = makeReplacementFolder(destination);
    // Removes the staging folder on every path out: empty after a swap-free success, holding
    // the staging file after a failure, or the displaced old file after a replacement.
    struct Cleanup {
        std::filesystem::path folder;
        ~Cleanup()
        {
            // The error_code overload reports failure without throwing; an exception leaving this
            // destructor would end the program.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } cleanup{folder};

    std::string stagingName = Uuid::random().toString();
    const std::string extension = destination.extension().string();
    // The staging file keeps the destination's extension, so write sees the same one. A name
    // ending in a dot has the extension ".", which is not worth adding.
    if (extension.size() > 1)
        stagingName += extension;
    const std::filesystem::path staging = folder / stagingName;

    // The file must be complete when write returns, since it is hashed, flushed and moved from
    // here on.
    write(staging);

    if (beforeInstall) {
        // Taken before the proof and compared after the callback, so a staging file altered or
        // replaced at any point between is caught. What gets installed is then what beforeInstall
        // approved.
        const IdentityReading before = existingFileIdentity(staging);
        if (!before.identity)
            throw ContentProofError(ContentProofError::Kind::unreadable, name);
        const FileContentProof proof = contentProof(staging);
        beforeInstall(proof);
        const IdentityReading after = existingFileIdentity(staging);
        if (!after.identity || !(*after.identity == *before.identity))
            throw ContentProofError(ContentProofError::Kind::changedDuringRead, name);
    }

    // Flushed before the move; otherwise a power cut could leave the destination name pointing at
    // data that never reached the disk.
    throwStatus(platform::fsyncFile(staging));
    if (!existedNow) {
        throwStatus(platform::moveNoReplace(staging, destination));
    } else {
        // write and beforeInstall can take long, so the destination is tested again right before
        // the swap.
        if (!itemExists(destination))
            throw InstallationError::destinationChanged(name);
        if (destinationIdentityWhenChosen) {
            const IdentityReading now = existingFileIdentity(destination);
            if (!now.identity || !(*now.identity == *destinationIdentityWhenChosen))
                throw InstallationError::destinationChanged(name);
        }
        // After the exchange the old file sits at the staging path, and Cleanup deletes it with
        // the folder.
        throwStatus(platform::exchangePaths(staging, destination));
    }
    const std::filesystem::path parent = destination.parent_path().empty() ? "." : destination.parent_path();
    // The file is in place; a folder flush that fails cannot undo that, so it is not an error.
    platform::fsyncFolder(parent);
    return destination;
}

// A missing reading is handled first because the comparison needs an identity. The fallback text
// covers a reading the caller built without a failure.
void verifySourceIdentity(const IdentityReading& reading, const ExistingFileIdentity& expectedIdentity,
                          const std::string& displayName)
{
    if (!reading.identity)
        throw InstallationError::sourceDetailsUnreadable(displayName,
                                                         reading.failure.value_or("the file details could not be read"));
    // The fresh reading describes itself against the expected one. Each field that equality
    // compares is also described, so a mismatch gives at least one item for the message.
    if (!(*reading.identity == expectedIdentity))
        throw InstallationError::sourceDetailsChanged(displayName, reading.identity->changeDescriptions(expectedIdentity));
}

void verifySourceUnchanged(const std::filesystem::path& file, const ExistingFileIdentity& expectedIdentity)
{
    verifySourceIdentity(existingFileIdentity(file), expectedIdentity, nameOf(file));
}

}  // namespace ovelmere::editing::AtomicExportFileWriter
