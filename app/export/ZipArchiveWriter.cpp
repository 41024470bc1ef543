#include "app/export/ZipArchiveWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "app/export/SourceFile.h"
#include "platform/files/PathText.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kUtf8NameFlag = 1 << 11;
constexpr uint16_t kMadeByUnix = 3 << 8;
constexpr uint16_t kVersionStored = 10;
constexpr uint16_t kVersionDeflate = 20;
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint32_t kFileAttributes = 0100644u << 16;  // a regular file, rw-r--r--
constexpr uint64_t kMax32 = 0xFFFFFFFF;
constexpr uint64_t kMax16 = 0xFFFF;
// Sources from this size on get ZIP64 sizes in their local header: deflate may add a little,
// and a file may grow while it is read. The sizes are only known once the bytes are written.
constexpr uint64_t kZip64LocalFrom = 0xF0000000;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kLocalCrcOffset = 14;

void put16(std::string& out, uint64_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, uint64_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}

void put64(std::string& out, uint64_t value)
{
    put32(out, value & kMax32);
    put32(out, value >> 32);
}

struct DosTime {
    uint16_t time = 0;
    uint16_t date = (1 << 5) | 1;  // 1980-01-01, the earliest the format holds
};

DosTime dosTime(time_t when)
{
    std::tm local{};
    if (!::localtime_r(&when, &local) || local.tm_year < 80)
        return {};
    if (local.tm_year > 207)
        return {.time = (23 << 11) | (59 << 5) | 29, .date = (127 << 9) | (12 << 5) | 31};
    return {.time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2)),
            .date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday)};
}

uint16_t nameFlags(const std::string& name)
{
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return !ascii && platform::isUtf8(name) ? kUtf8NameFlag : 0;
}

// Raw deflate of one entry; frees zlib's state however the entry ends.
class Deflater {
public:
    Deflater()
        : m_ready(deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK)
    {
    }
    ~Deflater()
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool ready() const { return m_ready; }
    // Compresses `count` bytes, with `finish` the last of the entry, handing the output to `put` as it comes.
    template <typename Put>
    bool feed(const char* bytes, size_t count, bool finish, Put&& put)
    {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
        m_stream.avail_in = static_cast<uInt>(count);
        int result = Z_OK;
        do {
            m_stream.next_out = reinterpret_cast<Bytef*>(m_output);
            m_stream.avail_out = sizeof m_output;
            result = deflate(&m_stream, finish ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR)
                return false;
            const size_t produced = sizeof m_output - m_stream.avail_out;
            if (produced > 0 && !put(m_output, produced))
                return false;
        } while (m_stream.avail_out == 0 || (finish && result != Z_STREAM_END));
        return true;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
    char m_output[ZipArchiveWriter::kReadSize];
};

}  // namespace

std::variant<ZipArchiveWriter, FileWriteError> ZipArchiveWriter::create(const fs::path& file)
{
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        const int error = errno;
        return FileWriteError{.code = error,
                              .readSide = false,
                              .description = "Could not create \"" + file.string() + "\": " + std::strerror(error)};
    }
    return ZipArchiveWriter(descriptor, file);
}

ZipArchiveWriter::ZipArchiveWriter(ZipArchiveWriter&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_file(std::move(other.m_file)),
      m_offset(other.m_offset),
      m_centralDirectory(std::move(other.m_centralDirectory)),
      m_entryCount(other.m_entryCount),
      m_broken(std::move(other.m_broken))
{
}

ZipArchiveWriter::~ZipArchiveWriter()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

FileWriteError ZipArchiveWriter::archiveError(int code, const std::string& action) const
{
    return {.code = code,
            .readSide = false,
            .description = "Could not " + action + " \"" + m_file.string() + "\": " + std::strerror(code)};
}

std::optional<FileWriteError> ZipArchiveWriter::append(const char* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t put = ::write(m_descriptor, bytes, count);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return archiveError(errno, "write");
        }
        bytes += put;
        count -= static_cast<size_t>(put);
        m_offset += static_cast<uint64_t>(put);
    }
    return std::nullopt;
}

std::optional<FileWriteError> ZipArchiveWriter::writeAt(uint64_t offset, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(m_descriptor, bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return archiveError(errno, "write");
        }
        done += static_cast<size_t>(put);
    }
    return std::nullopt;
}

std::optional<FileWriteError> ZipArchiveWriter::cutBackTo(uint64_t offset)
{
    if (::ftruncate(m_descriptor, static_cast<off_t>(offset)) != 0 ||
        ::lseek(m_descriptor, static_cast<off_t>(offset), SEEK_SET) < 0) {
        m_broken = archiveError(errno, "shorten");
        return m_broken;
    }
    m_offset = offset;
    return std::nullopt;
}

ZipArchiveWriter::AddStatus ZipArchiveWriter::add(const std::string& name, const fs::path& source, bool stored,
                                                  const std::function<bool()>& cancelled)
{
    if (m_broken)
        return {.error = m_broken};
    if (name.size() > kMax16)
        return {.error = archiveError(ENAMETOOLONG, "add an entry named \"" + name + "\" to")};
    auto opened = SourceFile::open(source);
    if (auto* failure = std::get_if<FileWriteError>(&opened))
        return {.error = *failure};
    const uint64_t start = m_offset;
    AddStatus status = addOpen(name, source, std::get<SourceFile>(opened).descriptor(), stored, cancelled);
    if (!status.ok() && cutBackTo(start))
        status.error = m_broken;
    return status;
}

ZipArchiveWriter::AddStatus ZipArchiveWriter::addOpen(const std::string& name, const fs::path& source, int input,
                                                      bool stored, const std::function<bool()>& cancelled)
{
    struct stat facts {};
    if (::fstat(input, &facts) != 0) {
        const int error = errno;
        return {.error = FileWriteError{.code = error,
                                        .readSide = true,
                                        .description = "Could not read \"" + source.string() + "\": " +
                                                       std::strerror(error)}};
    }
    const bool zip64 = static_cast<uint64_t>(facts.st_size) >= kZip64LocalFrom;
    const uint16_t version = zip64 ? kVersionZip64 : stored ? kVersionStored : kVersionDeflate;
    const uint16_t flags = nameFlags(name);
    const uint16_t method = stored ? kMethodStored : kMethodDeflate;
    const DosTime modified = dosTime(facts.st_mtime);
    const uint64_t headerOffset = m_offset;

    std::string header;
    put32(header, kLocalHeaderSignature);
    put16(header, version);
    put16(header, flags);
    put16(header, method);
    put16(header, modified.time);
    put16(header, modified.date);
    put32(header, 0);  // CRC-32 and sizes follow the data
    put32(header, zip64 ? kMax32 : 0);
    put32(header, zip64 ? kMax32 : 0);
    put16(header, name.size());
    put16(header, zip64 ? 20 : 0);
    header += name;
    if (zip64) {
        put16(header, kZip64ExtraId);
        put16(header, 16);
        put64(header, 0);
        put64(header, 0);
    }
    if (auto failed = append(header.data(), header.size()))
        return {.error = failed};

    std::optional<Deflater> deflater;
    if (!stored && !deflater.emplace().ready())
        return {.error = archiveError(ENOMEM, "compress into")};
    std::optional<FileWriteError> writeFailure;
    uint64_t compressedSize = 0;
    const auto put = [&](const char* bytes, size_t count) {
        writeFailure = append(bytes, count);
        compressedSize += count;
        return !writeFailure;
    };
    uLong crc = crc32(0, nullptr, 0);
    uint64_t size = 0;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kReadSize);
    for (;;) {
        if (cancelled && cancelled())
            return {.cancelled = true};
        const ssize_t got = ::read(input, buffer.get(), kReadSize);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            const int error = errno;
            return {.error = FileWriteError{.code = error,
                                            .readSide = true,
                                            .description = "Could not read \"" + source.string() + "\": " +
                                                           std::strerror(error)}};
        }
        const auto count = static_cast<size_t>(got);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.get()), static_cast<uInt>(count));
        size += count;
        const bool fed = stored ? put(buffer.get(), count) : deflater->feed(buffer.get(), count, got == 0, put);
        if (!fed)
            return {.error = writeFailure ? writeFailure : archiveError(EIO, "compress into")};
        if (got == 0)
            break;
    }
    if (!zip64 && (size >= kMax32 || compressedSize >= kMax32))
        return {.error = FileWriteError{
                    .code = EFBIG,
                    .readSide = true,
                    .description = "\"" + source.string() + "\" grew past 4 GB while it was read."}};

    std::string sizes;
    put32(sizes, crc);
    put32(sizes, zip64 ? kMax32 : compressedSize);
    put32(sizes, zip64 ? kMax32 : size);
    if (auto failed = writeAt(headerOffset + kLocalCrcOffset, sizes))
        return {.error = failed};
    if (zip64) {
        std::string extraSizes;
        put64(extraSizes, size);
        put64(extraSizes, compressedSize);
        if (auto failed = writeAt(headerOffset + kLocalHeaderSize + name.size() + 4, extraSizes))
            return {.error = failed};
    }

    // The central record holds ZIP64 values only for the fields that overflow.
    std::string extra;
    if (size >= kMax32)
        put64(extra, size);
    if (compressedSize >= kMax32)
        put64(extra, compressedSize);
    if (headerOffset >= kMax32)
        put64(extra, headerOffset);
    std::string& central = m_centralDirectory;
    put32(central, kCentralHeaderSignature);
    put16(central, kMadeByUnix | kVersionZip64);
    put16(central, headerOffset >= kMax32 ? kVersionZip64 : version);
    put16(central, flags);
    put16(central, method);
    put16(central, modified.time);
    put16(central, modified.date);
    put32(central, crc);
    put32(central, std::min(compressedSize, kMax32));
    put32(central, std::min(size, kMax32));
    put16(central, name.size());
    put16(central, extra.empty() ? 0 : extra.size() + 4);
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, kFileAttributes);
    put32(central, std::min(headerOffset, kMax32));
    central += name;
    if (!extra.empty()) {
        put16(central, kZip64ExtraId);
        put16(central, extra.size());
        central += extra;
    }
    ++m_entryCount;
    return {};
}

std::optional<FileWriteError> ZipArchiveWriter::finish()
{
    if (m_broken)
        return m_broken;
    const uint64_t directoryOffset = m_offset;
    const auto directorySize = static_cast<uint64_t>(m_centralDirectory.size());
    const auto count = static_cast<uint64_t>(m_entryCount);
    std::string end = std::move(m_centralDirectory);
    m_centralDirectory.clear();
    if (count >= kMax16 || directorySize >= kMax32 || directoryOffset >= kMax32) {
        const uint64_t zip64EndOffset = directoryOffset + directorySize;
        put32(end, kZip64EndSignature);
        put64(end, 44);  // the record's size after this field
        put16(end, kMadeByUnix | kVersionZip64);
        put16(end, kVersionZip64);
        put32(end, 0);  // this disk
        put32(end, 0);  // the directory's disk
        put64(end, count);
        put64(end, count);
        put64(end, directorySize);
        put64(end, directoryOffset);
        put32(end, kZip64LocatorSignature);
        put32(end, 0);
        put64(end, zip64EndOffset);
        put32(end, 1);  // disks in all
    }
    put32(end, kEndSignature);
    put16(end, 0);
    put16(end, 0);
    put16(end, std::min(count, kMax16));
    put16(end, std::min(count, kMax16));
    put32(end, std::min(directorySize, kMax32));
    put32(end, std::min(directoryOffset, kMax32));
    put16(end, 0);  // comment
    if (auto failed = append(end.data(), end.size()))
        return failed;
    const int descriptor = std::exchange(m_descriptor, -1);
    if (::close(descriptor) != 0)
        return archiveError(errno, "close");
    return std::nullopt;
}

}  // namespace ovelmere
