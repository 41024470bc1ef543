// The backup archive's readers: the ZIP reader over a file made of the input, each small entry
// extracted, and the manifest read from it; or, by the first byte, the manifest decoder over
// the text alone. Every failure is an exception the callers catch (std::exception); a manifest
// that decodes survives its own encoding.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "app/backup/BackupArchiveReader.h"
#include "app/backup/BackupManifest.h"
#include "app/backup/BackupZipReader.h"

using namespace ovelmere;

namespace {

constexpr uint64_t kLargestExtracted = 1 << 20;

void checkRoundTrip(const BackupManifest& manifest)
{
    try {
        if (BackupManifest::decode(manifest.encode()) != manifest)
            std::abort();
    } catch (const std::exception&) {
        std::abort();  // a manifest read once must read again from its own text
    }
}

void readArchive(const uint8_t* data, size_t size)
{
    const int descriptor = ::memfd_create("fuzz-backup", MFD_CLOEXEC);
    if (descriptor < 0)
        std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(descriptor, data + done, size - done);
        if (wrote <= 0)
            std::abort();
        done += size_t(wrote);
    }
    try {
        const BackupZipReader archive("/proc/self/fd/" + std::to_string(descriptor));
        for (uint64_t index = 0; index < archive.entryCount(); ++index) {
            const BackupZipReader::Entry& entry = archive.entries()[index];
            if (archive.find(entry.path) < 0 || uint64_t(archive.find(entry.path)) > index)
                std::abort();  // the first entry of a path is found
            if (entry.kind != BackupZipReader::EntryKind::file || entry.size > kLargestExtracted)
                continue;
            try {
                (void)archive.extract(index, 4096, [](const uint8_t*, size_t) {});
            } catch (const std::exception&) {
            }
        }
        checkRoundTrip(readManifest(archive));
    } catch (const std::exception&) {
    }
    ::close(descriptor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 1) {
        readArchive(data + 1, size - 1);
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        checkRoundTrip(BackupManifest::decode(text));
    } catch (const std::exception&) {
    }
    return 0;
}
