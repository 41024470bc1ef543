#pragma once

#include <QDateTime>
#include <QWidget>

#include "app/operationlog/processingstatus/ProcessingStatusRows.h"

class QLabel;
class QProgressBar;

namespace ovelmere {

class EstimatedProgressStatus;

// One row of the Processing Status: a bold title, the detail (never cut vertically) and the
// progress part: a green bar for a known fraction, else a time-estimated bar when the row asks
// for one, else nothing. One accessible element that reads title and detail.
class ProcessingStatusRowView : public QWidget {
    Q_OBJECT
public:
    // `estimateStartedAt` is when this row (by identity) was first shown.
    ProcessingStatusRowView(const ProcessingStatusRowModel& model, double textScale, QDateTime estimateStartedAt,
                            QWidget* parent = nullptr);

    const ProcessingStatusRowModel& model() const { return m_model; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    QProgressBar* progressBar() const { return m_bar; }                  // none without a fraction
    EstimatedProgressStatus* estimate() const { return m_estimate; }    // none without an estimate

private:
    ProcessingStatusRowModel m_model;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QProgressBar* m_bar = nullptr;
    EstimatedProgressStatus* m_estimate = nullptr;
};

}  // namespace ovelmere
