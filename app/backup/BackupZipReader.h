#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

struct zip;

namespace ovelmere {

// A ZIP archive opened read-only through libzip. Entries are addressed by their index in
// central-directory order. Errors are std::runtime_error with a sentence that names the archive.
class BackupZipReader {
public:
    enum class EntryKind { file, folder, link };

    struct Entry {
        std::string path;
        EntryKind kind = EntryKind::file;
        uint64_t size = 0;   // uncompressed
        uint32_t crc32 = 0;  // as recorded
    };

    explicit BackupZipReader(const std::filesystem::path& archive);
    ~BackupZipReader();
    BackupZipReader(const BackupZipReader&) = delete;
    BackupZipReader& operator=(const BackupZipReader&) = delete;

    uint64_t entryCount() const { return m_entries.size(); }
    const std::vector<Entry>& entries() const { return m_entries; }
    // The index of the entry with exactly this path, or -1.
    int64_t find(const std::string& path) const;

    // Extracts a file entry to a new file at `destination` (never replacing one) in chunks of
    // `bufferSize` bytes; answers the CRC-32 of the bytes written. Fails before writing past the
    // entry's declared size. The file is removed on error.
    uint32_t extractToFile(uint64_t index, const std::filesystem::path& destination, size_t bufferSize) const;
    // Hands the entry's bytes to `consumer` in chunks of at most `bufferSize`; answers their CRC-32.
    template <typename Consumer>
    uint32_t extract(uint64_t index, size_t bufferSize, Consumer&& consumer) const;

private:
    uint32_t readChunks(uint64_t index, size_t bufferSize, void* context,
                        void (*consume)(void* context, const uint8_t* bytes, size_t count)) const;

    zip* m_archive = nullptr;
    std::string m_name;
    std::vector<Entry> m_entries;
};

template <typename Consumer>
uint32_t BackupZipReader::extract(uint64_t index, size_t bufferSize, Consumer&& consumer) const
{
    return readChunks(index, bufferSize, &consumer, [](void* context, const uint8_t* bytes, size_t count) {
        (*static_cast<std::remove_reference_t<Consumer>*>(context))(bytes, count);
    });
}

}  // namespace ovelmere
