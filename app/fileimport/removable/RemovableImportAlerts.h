#pragma once

#include <string>

#include "app/fileimport/pass/ImportAlert.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// The source folder holds no media file at all.
ImportAlert noImagesFoundAlert(const std::string& volumePath);
// Some source items could not be looked up; `afterCopy` once the copy was started.
ImportAlert sourceLookupAlert(const ImportLookupIssues& issues, bool afterCopy);
// The copies are on disk but another catalogue job kept them out of the library.
ImportAlert cataloguingDeferredAlert();
// The source and destination were chosen but the catalogue writers never let the import start.
ImportAlert importAdmissionRefusedAlert();
// The sentence the report gains when cataloguing began before the copy had finished.
std::string copyUnfinishedAdvice();

}  // namespace ovelmere
