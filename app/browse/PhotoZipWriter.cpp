#include "app/browse/PhotoZipWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "platform/files/AtomicFileWriter.h"
#include "platform/files/FileMoves.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

// Entries handed to libzip are read when the archive is closed; closing every so often keeps
// the number of open source files bounded.
constexpr int kEntriesPerCommit = 64;

bool isCompressedPhoto(const std::string& path)
{
    static const std::set<std::string> extensions{"jpg", "jpeg", "jpe", "heic", "heif", "hif", "cr2", "cr3", "nef",
                                                  "arw", "dng", "raf", "orf", "rw2", "pef", "srw", "png", "mp4", "mov"};
    std::string extension = fs::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extensions.contains(extension);
}

std::string uniqueName(const std::string& name, std::set<std::string>& taken)
{
    if (taken.insert(name).second)
        return name;
    const fs::path path(name);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() + "/" : "";
    for (int number = 2;; ++number) {
        const std::string candidate =
            folder + path.stem().string() + " " + std::to_string(number) + path.extension().string();
        if (taken.insert(candidate).second)
            return candidate;
    }
}

// A stream of a regular file opened without following links; null otherwise.
FILE* openRegular(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat facts {};
    if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    FILE* stream = ::fdopen(descriptor, "rb");
    if (!stream)
        ::close(descriptor);
    return stream;
}

}  // namespace

std::string photoZipEntryName(const coreapi::ImageRecord& record, bool organizeByDate)
{
    const std::string name = record.fileName.empty() ? fs::path(record.filePath).filename().string() : record.fileName;
    if (!organizeByDate)
        return name;
    const std::string& captured = record.captureDatetime.value_or("");
    // "2024:05:17 10:00:00" → "2024/05/17/"
    if (captured.size() >= 10 && captured[4] == ':' && captured[7] == ':')
        return captured.substr(0, 4) + "/" + captured.substr(5, 2) + "/" + captured.substr(8, 2) + "/" + name;
    return "Undated/" + name;
}

PhotoZipResult writePhotoZip(const std::vector<coreapi::ImageRecord>& records, const fs::path& destination,
                             bool organizeByDate, const std::function<bool(int, int)>& progress)
{
    PhotoZipResult result;
    const fs::path staging = platform::stagingPathFor(destination);
    std::error_code ignored;
    fs::remove(staging, ignored);
    std::set<std::string> taken;
    const int total = static_cast<int>(records.size());
    zip_t* archive = nullptr;
    auto closeArchive = [&]() -> bool {
        if (!archive)
            return true;
        const bool closed = zip_close(archive) == 0;
        if (!closed) {
            result.error = zip_strerror(archive);
            zip_discard(archive);
        }
        archive = nullptr;
        return closed;
    };
    int pending = 0;
    for (int index = 0; index < total; ++index) {
        if (!archive) {
            int error = 0;
            archive = zip_open(staging.c_str(), ZIP_CREATE, &error);
            if (!archive) {
                zip_error_t details;
                zip_error_init_with_code(&details, error);
                result.error = zip_error_strerror(&details);
                zip_error_fini(&details);
                fs::remove(staging, ignored);
                return result;
            }
        }
        const coreapi::ImageRecord& record = records[static_cast<size_t>(index)];
        FILE* stream = openRegular(record.filePath);
        zip_source_t* source = stream ? zip_source_filep(archive, stream, 0, -1) : nullptr;
        if (stream && !source)
            std::fclose(stream);
        const std::string name = uniqueName(photoZipEntryName(record, organizeByDate), taken);
        const zip_int64_t entry = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (source && entry < 0)
            zip_source_free(source);
        if (entry < 0) {
            ++result.failed;
        } else {
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(entry),
                                     isCompressedPhoto(record.filePath) ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
            ++result.added;
            if (++pending == kEntriesPerCommit) {
                pending = 0;
                if (!closeArchive()) {
                    fs::remove(staging, ignored);
                    return result;
                }
            }
        }
        if (progress && !progress(index + 1, total)) {
            result.cancelled = true;
            if (archive)
                zip_discard(archive);
            fs::remove(staging, ignored);
            result.added = 0;
            return result;
        }
    }
    if (!closeArchive() || result.added == 0) {
        fs::remove(staging, ignored);
        if (result.error.empty())
            result.error = "No file could be read.";
        return result;
    }
    platform::fsyncFile(staging);
    const std::string stem = destination.stem().string();
    const std::string extension = destination.extension().string();
    for (int number = 1; number < 10000; ++number) {
        const fs::path target = number == 1 ? destination
                                            : destination.parent_path() / (stem + " " + std::to_string(number) + extension);
        const platform::SysStatus moved = platform::moveNoReplace(staging, target);
        if (moved.ok()) {
            platform::fsyncFolder(target.parent_path());
            result.archive = target;
            return result;
        }
        if (moved.error != EEXIST) {
            result.error = moved.message();
            break;
        }
    }
    fs::remove(staging, ignored);
    return result;
}

}  // namespace ovelmere
