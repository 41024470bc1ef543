#include "app/export/ZipArchiveWriter.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>

#include "app/export/SourceFile.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

// The state of one entry's source while libzip reads it.
struct EntrySource {
    fs::path path{};
    const std::function<bool()>* cancelled = nullptr;
    const std::function<void()>* entryWritten = nullptr;
    std::optional<SourceFile> file{};
    zip_error_t error{};
};

zip_int64_t sourceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* source = static_cast<EntrySource*>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN: {
        auto opened = SourceFile::open(source->path);
        if (auto* failure = std::get_if<FileWriteError>(&opened)) {
            zip_error_set(&source->error, ZIP_ER_OPEN, failure->code);
            return -1;
        }
        source->file.emplace(std::move(std::get<SourceFile>(opened)));
        return 0;
    }
    case ZIP_SOURCE_READ: {
        if (*source->cancelled && (*source->cancelled)()) {
            zip_error_set(&source->error, ZIP_ER_CANCELLED, 0);
            return -1;
        }
        for (;;) {
            const ssize_t got = ::read(source->file->descriptor(), data, length);
            if (got >= 0)
                return got;
            if (errno != EINTR && errno != EAGAIN) {
                zip_error_set(&source->error, ZIP_ER_READ, errno);
                return -1;
            }
        }
    }
    case ZIP_SOURCE_CLOSE:
        source->file.reset();
        if (*source->entryWritten)
            (*source->entryWritten)();
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        struct stat facts {};
        if (::lstat(source->path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode)) {
            stat->mtime = facts.st_mtime;
            stat->valid |= ZIP_STAT_MTIME;
        }
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

std::string errorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

ZipWriteStatus writeZipArchive(const fs::path& file, const std::vector<ZipEntry>& entries,
                               const std::function<bool()>& cancelled, const std::function<void()>& entryWritten)
{
    int openError = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_EXCL, &openError);
    if (!archive)
        return {.cancelled = false, .error = errorText(openError)};
    auto discard = [&](ZipWriteStatus status) {
        zip_discard(archive);
        std::error_code ignored;
        fs::remove(file, ignored);
        return status;
    };
    zip_register_cancel_callback_with_state(
        archive, [](zip_t*, void* state) { return (*static_cast<const std::function<bool()>*>(state) &&
                                                   (*static_cast<const std::function<bool()>*>(state))()) ? 1 : 0; },
        nullptr, const_cast<std::function<bool()>*>(&cancelled));
    for (const ZipEntry& entry : entries) {
        auto* state = new EntrySource{.path = entry.source, .cancelled = &cancelled, .entryWritten = &entryWritten};
        zip_error_init(&state->error);
        zip_error_t createError;
        zip_error_init(&createError);
        zip_source_t* source = zip_source_function_create(sourceCallback, state, &createError);
        if (!source) {
            zip_error_fini(&state->error);
            delete state;
            const std::string text = zip_error_strerror(&createError);
            zip_error_fini(&createError);
            return discard({.cancelled = false, .error = text});
        }
        zip_error_fini(&createError);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return discard({.cancelled = false, .error = std::string(zip_strerror(archive))});
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 0);
    }
    if (zip_close(archive) != 0) {
        const bool wasCancelled = cancelled && cancelled();
        const std::string text = zip_strerror(archive);
        return discard({.cancelled = wasCancelled, .error = wasCancelled ? std::nullopt : std::optional(text)});
    }
    return {};
}

}  // namespace ovelmere
