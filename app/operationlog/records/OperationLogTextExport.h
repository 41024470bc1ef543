#pragma once

#include <optional>

#include <QString>
#include <QTimeZone>
#include <qcoro/qcorotask.h>

#include "app/operationlog/records/OperationLogViewerModel.h"

namespace ovelmere {

// The proposed file name of a run's export: "Ovelmere Log - <operation> - <started>.txt".
QString operationLogExportFileName(const coreapi::OperationLogRun& run, const QTimeZone& zone);

// The plain text of one run and every event it recorded, of every severity, read page by page
// (500 a page) through `entries`: a header, one block per event, then "(N recorded events)"
// with N from the run record. Lines joined by single line feeds, none after the last.
QCoro::Task<QString> operationLogText(coreapi::OperationLogRun run, QTimeZone zone,
                                      OperationLogCatalogueReads reads);

// Writes the text as UTF-8 through a temporary file moved into place, on the blocking file
// queue; an existing file of that name is replaced only by a complete one. Answers the
// system's error text on failure, none on success.
QCoro::Task<std::optional<QString>> writeOperationLogText(QString text, QString path);

}  // namespace ovelmere
