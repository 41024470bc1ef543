#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere {

// One file entry of a new archive.
struct ZipEntry {
    std::string name{};                 // path inside the archive, "/" separated, UTF-8
    std::filesystem::path source{};     // read when the archive is written
    bool stored = false;                // stored as is, else deflated
};

struct ZipWriteStatus {
    bool cancelled = false;
    std::optional<std::string> error{};  // why the archive could not be written
    bool ok() const { return !cancelled && !error; }
};

// Writes a new archive at `file` (which must not exist) with libzip, reading each source
// through a descriptor opened without following links, one at a time while the archive is
// written, so that no source is held open longer than its own entry. Large archives and
// entries get the ZIP64 extensions. `cancelled` is asked between reads; `entryWritten` is
// called after each entry. A failed or cancelled write leaves no file at `file`. Blocks.
ZipWriteStatus writeZipArchive(const std::filesystem::path& file, const std::vector<ZipEntry>& entries,
                               const std::function<bool()>& cancelled = {},
                               const std::function<void()>& entryWritten = {});

}  // namespace ovelmere
