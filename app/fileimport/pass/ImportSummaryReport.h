#pragma once

#include <optional>
#include <string>

#include "app/fileimport/pass/ImportAlert.h"
#include "app/scan/records/FileImportRecords.h"

class QMessageBox;
class QWidget;

namespace ovelmere {

// The report of a finished import: a title, the message lines (the count line, then advice)
// and the detail sections listing the affected paths; nothing when there is nothing to tell.
// Pure; numbers are written the way the user's locale groups them.
std::optional<ImportSkipAlertContent> importReportContent(const ImportResult& result);
bool importReportIsWorthShowing(const ImportResult& result);

// Gives the alert its detail view: a read-only, selectable text named "Import issues".
void addImportIssuesAccessory(const std::string& detailsText, QMessageBox& alert);

// The report as an alert with its "Close" button and detail view (also when the detail is empty).
ImportAlert importReportAlert(const ImportSkipAlertContent& content);

// Shows the report modally over `parent` and returns once it is closed; nothing when there
// is nothing to report. Main thread.
void presentImportReport(const ImportResult& result, QWidget* parent);

}  // namespace ovelmere
