#pragma once

#include <optional>
#include <string>

#include <QDate>
#include <QString>

#include "app/wholemachine/report/WholeMachineReportText.h"

class QWidget;

namespace ovelmere {

// Copy, Save and Print of the whole "Scan Everything" report. Each does nothing without a
// report. Main thread; Save and Print run modal panels.
namespace WholeMachineReportActions {

// "Ovelmere Scan Results 2026-12-16.txt"; "Ovelmere Scan Report …" for findings.
QString proposedFileName(WholeMachineReportKind kind, const QDate& day = QDate::currentDate());
// Writes the text as UTF-8 through a temporary file moved into place: a failure leaves no
// partial file at `path`. The system's reason on failure.
std::optional<QString> writeReport(const QString& path, const std::string& text);

void copy(const std::string& text);
void save(QWidget* parent, WholeMachineReportKind kind, const std::string& text);
void print(QWidget* parent, WholeMachineReportKind kind, const std::string& text);

}  // namespace WholeMachineReportActions

}  // namespace ovelmere
