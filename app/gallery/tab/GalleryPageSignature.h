#pragma once

#include <string>
#include <vector>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// "count#first id#last id" of a page's records, "0#-1#-1" for none. Two record lists with
// the same signature count as the same page: the grid then updates tiles in place instead of
// reloading.
std::string galleryPageSignature(const std::vector<coreapi::ImageRecord>& records);

}  // namespace ovelmere
