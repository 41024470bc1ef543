#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "catalogue/ImageRecord.h"
#include "sql/Connection.h"

// The capture days and folders of the catalogue for the browse view's date tree and
// folder list. A folder is the text before the last "/" of file_path; a day is the first
// ten characters of a non-empty capture_datetime.
namespace ovelmere::core {

using api::CaptureDayImageCount;
using api::DirectoryImageCount;

// Days in ascending order, each with its number of photos of the media type.
std::vector<CaptureDayImageCount> captureDayImageCounts(Connection& connection, MediaType media);
// Folders in ascending order, each with the photos directly inside it.
std::vector<DirectoryImageCount> directoryImageCounts(Connection& connection, MediaType media);
// Every capture day, stills and videos alike, ascending.
std::vector<std::string> distinctDateStrings(Connection& connection);
// Every folder that holds a file, ascending.
std::vector<std::string> distinctDirectoryPaths(Connection& connection);

}  // namespace ovelmere::core
