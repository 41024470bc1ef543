/*
 * Opens a ZIP archive through libzip, lists its entries once in the constructor, and later
 * inflates single entries by index. The constructor passes the file from a descriptor to a stdio
 * stream, then to a libzip source, then to m_archive, and a failure at each stage releases what
 * that stage still owns. extractToFile runs on top of extract, whose template wraps the consumer
 * for readChunks, the one place that inflates bytes and computes the CRC. An index into m_entries
 * is also libzip's index, so find's answer can go to either method once -1 is ruled out.
 */
#include "app/backup/BackupZipReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files/ContentFile.h"

namespace ovelmere {
namespace {

std::runtime_error readerError(const std::string& name, const std::string& what)
{
    return std::runtime_error("The backup archive \"" + name + "\" could not be read: " + what);
}

}  // namespace

BackupZipReader::BackupZipReader(const std::filesystem::path& archive)
    : m_name(archive.filename().string())
{
    // Read through a descriptor of the regular file itself: a link named like a backup is not one.
    // The stream libzip reads keeps close-on-exec, so a program started meanwhile inherits nothing.
    const platform::ContentFile content = platform::ContentFile::open(archive);
    if (!content.ok())
        throw readerError(m_name, content.failure());
    const int descriptor = ::fcntl(content.descriptor(), F_DUPFD_CLOEXEC, 0);
    FILE* stream = descriptor < 0 ? nullptr : ::fdopen(descriptor, "rb");
    if (!stream) {
        // errno is turned into text first, because close may overwrite it.
        const std::string text = std::strerror(errno);
        if (descriptor >= 0)
            ::close(descriptor);
        throw readerError(m_name, text);
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);  // owns the stream once made
    if (!source) {
        std::fclose(stream);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw readerError(m_name, text);
    }
    m_archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!m_archive) {
        // A failed zip_open_from_source leaves the source with the caller; freeing it also closes
        // the stream.
        zip_source_free(source);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw readerError(m_name, text);
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // ZIP_FL_ENC_RAW keeps the name's stored bytes unconverted, so find matches those bytes
        // exactly.
        if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &stat) != 0) {
            const std::string text = zip_strerror(m_archive);
            // The destructor does not run for a constructor that throws, so the archive is
            // released here, after its message is copied.
            zip_discard(m_archive);
            throw readerError(m_name, text);
        }
        Entry entry;
        entry.path = stat.name ? stat.name : "";
        // An entry without a recorded size counts as 0 bytes, so extractToFile refuses its first
        // byte.
        entry.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        entry.crc32 = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (!entry.path.empty() && entry.path.back() == '/') {
            entry.kind = EntryKind::folder;
        } else if (zip_file_get_external_attributes(m_archive, static_cast<zip_uint64_t>(i), 0, &system, &attributes) == 0
                   && system == ZIP_OPSYS_UNIX) {
            // The Unix mode sits in the upper 16 bits: 0xA1FF0000 shifts to 0xA1FF, octal 120777,
            // which S_ISLNK accepts.
            const mode_t mode = static_cast<mode_t>(attributes >> 16);
            if (S_ISLNK(mode))
                entry.kind = EntryKind::link;
            else if (S_ISDIR(mode))
                entry.kind = EntryKind::folder;
        }
        m_entries.push_back(std::move(entry));
    }
}

BackupZipReader::~BackupZipReader()
{
    if (m_archive)
        zip_discard(m_archive);
}

int64_t BackupZipReader::find(const std::string& path) const
{
    // With duplicate paths the lowest index wins.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].path == path)
            return static_cast<int64_t>(i);
    return -1;
}

uint32_t BackupZipReader::readChunks(uint64_t index, size_t bufferSize, void* context,
                                     void (*consume)(void* context, const uint8_t* bytes, size_t count)) const
{
    zip_file_t* file = zip_fopen_index(m_archive, index, 0);
    if (!file)
        throw readerError(m_name, zip_strerror(m_archive));
    // Closes the entry on each way out, including an exception thrown by consume.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, zip_fclose);
    std::vector<uint8_t> buffer(bufferSize);
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (true) {
        // bufferSize must be above 0: a read of zero bytes looks like the end of the entry.
        const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
        if (got < 0)
            throw readerError(m_name, zip_file_strerror(file));
        if (got == 0)
            break;
        crc = ::crc32(crc, buffer.data(), static_cast<uInt>(got));
        consume(context, buffer.data(), static_cast<size_t>(got));
    }
    return static_cast<uint32_t>(crc);
}

uint32_t BackupZipReader::extractToFile(uint64_t index, const std::filesystem::path& destination, size_t bufferSize) const
{
    // O_EXCL makes an existing file an error, and this open stands before the try, so the cleanup
    // cannot unlink a file that was there already.
    int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("Could not create \"" + destination.string() + "\": " + std::strerror(errno));
    try {
        const Entry& entry = m_entries.at(index);
        uint64_t total = 0;
        const uint32_t crc = extract(index, bufferSize, [&](const uint8_t* bytes, size_t count) {
            // An entry that inflates past its declared size is stopped before the excess is written.
            total += count;
            // With 10 bytes declared and chunks of 4, the totals 4 and 8 pass and 12 throws.
            if (total > entry.size)
                throw readerError(m_name, "the entry \"" + entry.path + "\" holds more than the "
                                              + std::to_string(entry.size) + " bytes it declares.");
            while (count > 0) {
                // write may take fewer bytes than asked, so the loop advances by what it took.
                const ssize_t written = ::write(fd, bytes, count);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written < 0)
                    throw std::runtime_error("Could not write \"" + destination.string() + "\": " + std::strerror(errno));
                bytes += written;
                count -= static_cast<size_t>(written);
            }
        });
        // fd is cleared before close so that the catch block does not close the number twice; a
        // failing close still removes the file.
        const int closing = fd;
        fd = -1;
        if (::close(closing) != 0)
            throw std::runtime_error("Could not close \"" + destination.string() + "\": " + std::strerror(errno));
        return crc;
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(destination.c_str());
        throw;
    }
}

}  // namespace ovelmere
