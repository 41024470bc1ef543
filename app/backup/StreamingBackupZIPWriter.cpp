/*
 * Streams files into a ZIP archive in one forward pass, without ever seeking in the output. The
 * constructor creates the archive and a spool file, each addEntry appends an entry to the archive
 * and its directory record to the spool, and finish copies the spool behind the last entry and
 * adds the end records. The running offset m_offset, advanced by writeAll, supplies the positions
 * those records need. A failure inside addEntry or finish marks the writer failed for good, and
 * destroying an unfinished writer deletes both files.
 */
#include "app/backup/StreamingBackupZIPWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "app/backup/UuidText.h"

namespace ovelmere {
namespace {

constexpr size_t kChunk = 1'048'576;
constexpr uint64_t kMax32 = 0xFFFFFFFFull;

// These helpers append the low byte first, as ZIP stores numbers: put32 of 0x04034B50 gives the
// bytes 50 4B 03 04.
void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Closes a descriptor when it goes; a close error is ignored.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// O_EXCL makes an existing file an error instead of truncating it. Read access is needed because
// finish reads the spool back through the same descriptor.
int createExclusive(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The change time is compared as well because a program can set the modification time back after a
// write, but not the change time.
bool sameStatus(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
           && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

ZipWriterError::ZipWriterError(Kind kind)
    : std::runtime_error(text(kind))
    , m_kind(kind)
{
}

// Leaves m_kind empty, so isCancellation is false for system errors.
ZipWriterError::ZipWriterError(int posixError, const std::string& action)
    : std::runtime_error("Could not " + action + ": " + std::strerror(posixError))
    , m_posixError(posixError)
{
}

const char* ZipWriterError::text(Kind kind)
{
    switch (kind) {
    case Kind::cancelled: return "The backup was cancelled.";
    case Kind::invalidPath: return "A backup entry has an invalid archive path.";
    case Kind::invalidSource: return "A backup source is not a readable regular file.";
    case Kind::sourceChanged: return "A backup source changed while it was being read.";
    case Kind::compression: return "A backup entry could not be compressed.";
    case Kind::invalidState: return "The backup archive writer is no longer writable.";
    }
    return "";
}

std::optional<std::string> fileIdentityToken(int descriptor)
{
    struct statx status {};
    // AT_EMPTY_PATH with an empty name examines the open descriptor itself, so the token belongs
    // to the file being read even if its path has since been given to another.
    if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0)
        return std::nullopt;
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    // The birth time counts only when the mask says the file system supplied it; otherwise both
    // parts stay 0.
    if (status.stx_mask & STATX_BTIME) {
        seconds = status.stx_btime.tv_sec;
        nanoseconds = status.stx_btime.tv_nsec;
    }
    const uint64_t device = makedev(status.stx_dev_major, status.stx_dev_minor);
    return std::to_string(device) + ":" + std::to_string(status.stx_ino) + ":" + std::to_string(seconds) + ":"
           + std::to_string(nanoseconds);
}

StreamingBackupZIPWriter::StreamingBackupZIPWriter(std::filesystem::path url, const std::filesystem::path& temporaryFolder)
    : m_url(std::move(url))
    , m_directoryURL(temporaryFolder / ("ovelmere-zip-directory-" + newUuidText() + ".tmp"))
{
    m_output = createExclusive(m_url);
    if (m_output < 0)
        throw ZipWriterError(errno, "create the backup archive \"" + m_url.string() + "\"");
    m_ownsOutput = true;
    m_directory = createExclusive(m_directoryURL);
    if (m_directory < 0) {
        // errno is saved first because close and unlink may overwrite it. The destructor does not
        // run when a constructor throws, so the new archive has to be closed and removed here.
        const int error = errno;
        ::close(m_output);
        m_output = -1;
        ::unlink(m_url.c_str());
        throw ZipWriterError(error, "create the backup directory spool \"" + m_directoryURL.string() + "\"");
    }
}

StreamingBackupZIPWriter::~StreamingBackupZIPWriter()
{
    if (!m_finished)
        cleanup();
}

bool StreamingBackupZIPWriter::isValidArchivePath(const std::string& path)
{
    // The length limit matches the 16-bit name length field in the headers.
    if (path.empty() || path.size() > 65535 || path.front() == '/')
        return false;
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string component = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Checks each piece between slashes. "a//b" and "photos/" both fail because they contain
        // an empty component, so a directory-style name with a trailing slash is refused.
        if (component.empty() || component == "." || component == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

std::pair<uint16_t, uint16_t> StreamingBackupZIPWriter::dosTimeAndDate(int64_t seconds)
{
    // These defaults stand when localtime_r cannot convert the time, giving midnight on 1 January
    // 1980.
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    const time_t when = static_cast<time_t>(seconds);
    struct tm local {};
    if (::localtime_r(&when, &local)) {
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
    }
    // Only the year is clamped; month, day and time keep their values. The range is what seven
    // bits counted from 1980 can hold.
    if (year < 1980)
        year = 1980;
    if (year > 2107)
        year = 2107;
    // Seconds are stored in steps of two, so odd ones round down. For 1 May 2024, 10:30:45, the
    // time is 10*2048 + 30*32 + 22 = 21462 and the date is 44*512 + 5*32 + 1 = 22689.
    const auto time = static_cast<uint16_t>(hour * 2048 + minute * 32 + second / 2);
    const auto date = static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day);
    return {time, date};
}

// Called first by addEntry and finish, outside their try blocks. A failed writer stays unusable
// because the archive may already end in a partial entry.
void StreamingBackupZIPWriter::checkState() const
{
    if (m_finished || m_failed || m_output < 0 || m_directory < 0)
        throw ZipWriterError(ZipWriterError::Kind::invalidState);
}

void StreamingBackupZIPWriter::fail()
{
    m_failed = true;
}

// Loops because write may accept only part of the buffer, and retries when a signal interrupts it.
// The flag selects the error text and whether m_offset advances; spool bytes must not count, or
// later header offsets would be wrong.
void StreamingBackupZIPWriter::writeAll(int descriptor, const void* bytes, size_t count, bool isArchive)
{
    const auto* cursor = static_cast<const uint8_t*>(bytes);
    size_t left = count;
    while (left > 0) {
        const ssize_t written = ::write(descriptor, cursor, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw ZipWriterError(errno, isArchive ? "write the backup archive" : "write the backup directory spool");
        }
        cursor += written;
        left -= static_cast<size_t>(written);
    }
    if (isArchive)
        m_offset += count;
}

StreamingBackupZIPWriter::EntryResult StreamingBackupZIPWriter::addEntry(const std::string& path,
                                                                         const std::filesystem::path& source,
                                                                         bool compress,
                                                                         const std::optional<std::string>& expectedIdentity,
                                                                         const ShouldCancel& shouldCancel)
{
    // Any exception past this point, even a cancellation or a bad path found before a byte is
    // written, makes the writer unusable for further entries.
    checkState();
    try {
        const auto cancelled = [&] { return shouldCancel && shouldCancel(); };
        if (cancelled())
            throw ZipWriterError(ZipWriterError::Kind::cancelled);
        if (!isValidArchivePath(path))
            throw ZipWriterError(ZipWriterError::Kind::invalidPath);

        // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, which the regular file
        // check below then rejects. O_NOFOLLOW refuses a source whose last component is a symbolic
        // link.
        Descriptor input{::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
        if (input.fd < 0)
            throw ZipWriterError(errno, "open \"" + source.string() + "\"");
        struct stat first {};
        if (::fstat(input.fd, &first) != 0)
            throw ZipWriterError(errno, "examine \"" + source.string() + "\"");
        if (!S_ISREG(first.st_mode) || first.st_size < 0)
            throw ZipWriterError(ZipWriterError::Kind::invalidSource);
        // A token that cannot be obtained is an empty optional, which differs from any expected
        // text and so also counts as a changed source.
        if (expectedIdentity && fileIdentityToken(input.fd) != *expectedIdentity)
            throw ZipWriterError(ZipWriterError::Kind::sourceChanged);
        // This size is promised in the local header before the data is read, so the loop below
        // must deliver exactly that many bytes.
        const auto expectedSize = static_cast<uint64_t>(first.st_size);
        const auto [dosTime, dosDate] = dosTimeAndDate(first.st_mtim.tv_sec);
        const uint16_t method = compress ? 8 : 0;

        const uint64_t headerOffset = m_offset;
        std::vector<uint8_t> header;
        put32(header, 0x04034B50);
        put16(header, 45);
        // Bit 3 announces a data descriptor after the data, needed because the checksum and
        // compressed size are not known yet; bit 11 marks the name as UTF-8.
        put16(header, 0x0808);
        put16(header, method);
        put16(header, dosTime);
        put16(header, dosDate);
        put32(header, 0);
        // Both 32-bit sizes hold the maximum to send readers to the ZIP64 extra field, whatever
        // the real size. That field takes 20 bytes: a 4-byte head and two 8-byte sizes, the
        // compressed one left at 0 until the descriptor.
        put32(header, 0xFFFFFFFF);
        put32(header, 0xFFFFFFFF);
        put16(header, static_cast<uint16_t>(path.size()));
        put16(header, 20);
        header.insert(header.end(), path.begin(), path.end());
        put16(header, 0x0001);
        put16(header, 16);
        put64(header, expectedSize);
        put64(header, 0);
        writeAll(m_output, header.data(), header.size(), true);
        const uint64_t dataStart = m_offset;

        uLong crc = ::crc32(0L, Z_NULL, 0);
        z_stream stream{};
        bool streamOpen = false;
        std::unique_ptr<uint8_t[]> produced;
        if (compress) {
            // Negative window bits select raw deflate, without the zlib header and trailer that a
            // ZIP entry must not contain.
            if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                throw ZipWriterError(ZipWriterError::Kind::compression);
            streamOpen = true;
            produced = std::make_unique<uint8_t[]>(kChunk);
        }
        // Releases the deflate state on every way out, including a throw. It is declared after the
        // stream and flag it refers to, so it is destroyed before them.
        struct StreamEnd {
            z_stream& stream;
            bool& open;
            ~StreamEnd()
            {
                if (open)
                    deflateEnd(&stream);
            }
        } streamEnd{stream, streamOpen};

        // Runs deflate until it has nothing more to give for the current input, writing each
        // filled buffer to the archive. Z_BUF_ERROR is tolerated because it only means no progress
        // was possible, as when the previous call used all input and exactly filled the buffer.
        const auto drain = [&](int flush) {
            while (true) {
                if (cancelled())
                    throw ZipWriterError(ZipWriterError::Kind::cancelled);
                stream.next_out = produced.get();
                stream.avail_out = static_cast<uInt>(kChunk);
                const int result = deflate(&stream, flush);
                if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                    throw ZipWriterError(ZipWriterError::Kind::compression);
                const size_t made = kChunk - stream.avail_out;
                if (made > 0)
                    writeAll(m_output, produced.get(), made, true);
                // Finishing ends only at Z_STREAM_END. Otherwise the input must be used up and the
                // buffer not full, since a full buffer may mean more output is waiting. Returning
                // sooner would lose input when the caller refills the chunk.
                if (flush == Z_FINISH) {
                    if (result == Z_STREAM_END)
                        return;
                } else if (stream.avail_in == 0 && stream.avail_out != 0) {
                    return;
                }
            }
        };

        std::vector<uint8_t> chunk(kChunk);
        uint64_t readSoFar = 0;
        while (true) {
            if (cancelled())
                throw ZipWriterError(ZipWriterError::Kind::cancelled);
            const ssize_t got = ::read(input.fd, chunk.data(), kChunk);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw ZipWriterError(errno, "read \"" + source.string() + "\"");
            }
            if (got == 0)
                break;
            // Checked before the bytes are written, so a source that keeps growing stops the entry
            // instead of being followed without end. A source that shrank is caught after the
            // loop.
            if (readSoFar + static_cast<uint64_t>(got) > expectedSize)
                throw ZipWriterError(ZipWriterError::Kind::sourceChanged);
            readSoFar += static_cast<uint64_t>(got);
            crc = ::crc32(crc, chunk.data(), static_cast<uInt>(got));
            if (compress) {
                stream.next_in = chunk.data();
                stream.avail_in = static_cast<uInt>(got);
                drain(Z_NO_FLUSH);
            } else {
                writeAll(m_output, chunk.data(), static_cast<size_t>(got), true);
            }
        }
        if (readSoFar != expectedSize)
            throw ZipWriterError(ZipWriterError::Kind::sourceChanged);
        // Runs for an empty source too, since even zero bytes need a terminated deflate stream.
        if (compress) {
            stream.next_in = nullptr;
            stream.avail_in = 0;
            drain(Z_FINISH);
        }

        // Catches a rewrite in place that kept the size, which the byte count cannot notice.
        struct stat second {};
        if (::fstat(input.fd, &second) != 0)
            throw ZipWriterError(errno, "examine \"" + source.string() + "\"");
        if (!sameStatus(first, second))
            throw ZipWriterError(ZipWriterError::Kind::sourceChanged);
        if (cancelled())
            throw ZipWriterError(ZipWriterError::Kind::cancelled);

        // For a stored entry this equals expectedSize, since the data went out unaltered.
        const uint64_t compressedSize = m_offset - dataStart;
        std::vector<uint8_t> descriptor;
        put32(descriptor, 0x08074B50);
        put32(descriptor, static_cast<uint32_t>(crc));
        put64(descriptor, compressedSize);
        put64(descriptor, expectedSize);
        writeAll(m_output, descriptor.data(), descriptor.size(), true);

        // Holds just the values too large for their 32-bit fields, in this fixed order. The test
        // is >= because 0xFFFFFFFF itself is the marker. A stored entry of 5,000,000,000 bytes at
        // offset 0 puts both sizes here, 16 bytes, and keeps its offset in the record; the extra
        // length is then 20 with the 4-byte head.
        std::vector<uint8_t> extra;
        if (expectedSize >= kMax32)
            put64(extra, expectedSize);
        if (compressedSize >= kMax32)
            put64(extra, compressedSize);
        if (headerOffset >= kMax32)
            put64(extra, headerOffset);
        std::vector<uint8_t> central;
        put32(central, 0x02014B50);
        put16(central, 0x032D);
        put16(central, 45);
        put16(central, 0x0808);
        put16(central, method);
        put16(central, dosTime);
        put16(central, dosDate);
        put32(central, static_cast<uint32_t>(crc));
        put32(central, compressedSize >= kMax32 ? 0xFFFFFFFF : static_cast<uint32_t>(compressedSize));
        put32(central, expectedSize >= kMax32 ? 0xFFFFFFFF : static_cast<uint32_t>(expectedSize));
        put16(central, static_cast<uint16_t>(path.size()));
        put16(central, extra.empty() ? 0 : static_cast<uint16_t>(extra.size() + 4));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // The Unix mode goes in the upper half: 0100644 is 0x81A4 and becomes 0x81A40000. The mask
        // keeps the regular file type and the nine permission bits, dropping set-user-ID and the
        // like.
        put32(central, static_cast<uint32_t>(first.st_mode & 0100777) << 16);
        put32(central, headerOffset >= kMax32 ? 0xFFFFFFFF : static_cast<uint32_t>(headerOffset));
        central.insert(central.end(), path.begin(), path.end());
        if (!extra.empty()) {
            put16(central, 0x0001);
            put16(central, static_cast<uint16_t>(extra.size()));
            central.insert(central.end(), extra.begin(), extra.end());
        }
        // Spooled only once the entry's data and descriptor are written, so the directory never
        // lists an incomplete entry.
        writeAll(m_directory, central.data(), central.size(), false);
        m_directorySize += central.size();
        m_entryCount += 1;

        // Truncates toward zero, so a time half a second before -1, held as -2 seconds plus
        // 500,000,000 ns, gives -1 and not -2. The range check keeps the cast to int64_t defined.
        const double seconds = static_cast<double>(first.st_mtim.tv_sec) + static_cast<double>(first.st_mtim.tv_nsec) / 1e9;
        const double truncated = std::trunc(seconds);
        if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
            throw ZipWriterError(ZipWriterError::Kind::invalidSource);
        return {.size = expectedSize, .crc32 = static_cast<uint32_t>(crc), .modificationSeconds = static_cast<int64_t>(truncated)};
    } catch (...) {
        fail();
        throw;
    }
}

void StreamingBackupZIPWriter::finish(const ShouldCancel& shouldCancel)
{
    checkState();
    try {
        const auto cancelled = [&] { return shouldCancel && shouldCancel(); };
        if (cancelled())
            throw ZipWriterError(ZipWriterError::Kind::cancelled);
        // The spool's position is at its end after the entries were appended, so it must be
        // rewound before reading.
        if (::lseek(m_directory, 0, SEEK_SET) != 0)
            throw ZipWriterError(errno, "rewind the backup directory spool");
        const uint64_t directoryOffset = m_offset;
        std::vector<uint8_t> chunk(kChunk);
        uint64_t left = m_directorySize;
        while (left > 0) {
            if (cancelled())
                throw ZipWriterError(ZipWriterError::Kind::cancelled);
            const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
            const ssize_t got = ::read(m_directory, chunk.data(), want);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw ZipWriterError(errno, "read the backup directory spool");
            // End of file here means the spool holds fewer bytes than were recorded, so the
            // directory would be incomplete.
            if (got == 0 || m_output < 0)
                throw ZipWriterError(ZipWriterError::Kind::invalidState);
            writeAll(m_output, chunk.data(), static_cast<size_t>(got), true);
            left -= static_cast<uint64_t>(got);
        }
        const uint64_t endRecordOffset = m_offset;
        std::vector<uint8_t> ends;
        put32(ends, 0x06064B50);
        // Counts the bytes of this record that follow the size field: 2 + 2 + 4 + 4 + 4*8 = 44.
        put64(ends, 44);
        put16(ends, 0x032D);
        put16(ends, 45);
        put32(ends, 0);
        put32(ends, 0);
        put64(ends, m_entryCount);
        put64(ends, m_entryCount);
        put64(ends, m_directorySize);
        put64(ends, directoryOffset);
        put32(ends, 0x07064B50);
        put32(ends, 0);
        put64(ends, endRecordOffset);
        put32(ends, 1);
        put32(ends, 0x06054B50);
        put16(ends, 0);
        put16(ends, 0);
        // The classic end record carries only maximum values, even for a small archive, so readers
        // take counts, size and offset from the ZIP64 record found through the locator.
        put16(ends, 0xFFFF);
        put16(ends, 0xFFFF);
        put32(ends, 0xFFFFFFFF);
        put32(ends, 0xFFFFFFFF);
        put16(ends, 0);
        writeAll(m_output, ends.data(), ends.size(), true);
        if (cancelled())
            throw ZipWriterError(ZipWriterError::Kind::cancelled);
        // Write errors the system has deferred can surface here, while the archive can still be
        // reported as failed.
        if (::fsync(m_output) != 0)
            throw ZipWriterError(errno, "flush the backup archive");
        // The member is cleared before closing so that cleanup cannot close the same number again
        // if close reports an error; by then it might belong to another file.
        const int output = m_output;
        m_output = -1;
        if (::close(output) != 0)
            throw ZipWriterError(errno, "close the backup archive");
        const int directory = m_directory;
        m_directory = -1;
        if (::close(directory) != 0)
            throw ZipWriterError(errno, "close the backup directory spool");
        if (::unlink(m_directoryURL.c_str()) != 0)
            throw ZipWriterError(errno, "remove the backup directory spool");
        // A cancellation is still honoured here: m_finished stays false, so cleanup deletes the
        // otherwise complete archive.
        if (cancelled())
            throw ZipWriterError(ZipWriterError::Kind::cancelled);
        m_finished = true;
    } catch (...) {
        fail();
        throw;
    }
}

void StreamingBackupZIPWriter::cleanup() noexcept
{
    if (m_output >= 0)
        ::close(m_output);
    m_output = -1;
    if (m_directory >= 0)
        ::close(m_directory);
    m_directory = -1;
    ::unlink(m_directoryURL.c_str());
    // m_ownsOutput is set only after the exclusive create succeeded, so a file this writer did not
    // make is not removed here.
    if (m_ownsOutput && !m_finished)
        ::unlink(m_url.c_str());
    m_failed = true;
}

}  // namespace ovelmere
