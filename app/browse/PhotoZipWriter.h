#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// What a ZIP export wrote.
struct PhotoZipResult {
    std::optional<std::filesystem::path> archive{};  // where the archive landed; none when nothing was written
    int added = 0;
    int failed = 0;  // files that could not be read as regular files
    bool cancelled = false;
    std::string error{};  // why no archive was written
};

// Writes the photos' files into one ZIP archive. Already-compressed photos (JPEG, HEIF, RAW)
// are stored as they are; other files are deflated. Entry names are the file names, made
// unique with " 2", " 3"…; with `organizeByDate` they sit under "YYYY/MM/DD/" of the capture
// date ("Undated/" without one). The archive is built beside the destination and moved into
// place without replacing a file: when the name is taken it lands as "name 2.zip". Every
// source is opened without following links and read only when it is a regular file. Blocks;
// any thread. `progress` is called after each file and answers false to stop.
PhotoZipResult writePhotoZip(const std::vector<coreapi::ImageRecord>& records, const std::filesystem::path& destination,
                             bool organizeByDate, const std::function<bool(int done, int total)>& progress = {});

// The entry name of a record inside the archive, before it is made unique.
std::string photoZipEntryName(const coreapi::ImageRecord& record, bool organizeByDate);

}  // namespace ovelmere
