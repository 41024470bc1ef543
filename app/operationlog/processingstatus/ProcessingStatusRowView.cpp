/*
 * Builds the widgets for one row from its model, once, in the constructor; there is no update
 * path, so a changed model needs a new row view. A model with estimateSeconds becomes a bare
 * estimated bar, and any other gets a title, a detail and at most one progress widget. The given
 * start time is passed to whichever estimated bar is made.
 */
#include "app/operationlog/processingstatus/ProcessingStatusRowView.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"

namespace ovelmere {

ProcessingStatusRowView::ProcessingStatusRowView(const ProcessingStatusRowModel& model, double textScale,
                                                 QDateTime estimateStartedAt, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);

    if (model.estimateSeconds) {
        // The search build's own estimated bar, restarted by each phase.
        m_estimate = new EstimatedProgressStatus(QStringLiteral("Estimated progress"), *model.estimateSeconds,
                                                 Qt::Vertical, 0, 4, estimateStartedAt, this);
        // Its caption below the bar, in the panel's secondary caption style.
        QLabel* caption = m_estimate->labelView();
        caption->setFont(scaledFont(TextStyle::caption, textScale));
        caption->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(m_estimate);
        setAccessibleName(QStringLiteral("Estimated progress"));
        // Title, detail and bar pointers stay null for this kind of row, so callers of those
        // accessors must check them.
        return;
    }

    m_title = new QLabel(QString::fromStdString(model.title), this);
    QFont titleFont = scaledFont(TextStyle::subheadline, textScale);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);
    m_detail = new QLabel(QString::fromStdString(model.detail), this);
    m_detail->setFont(scaledFont(TextStyle::callout, textScale));
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (model.detailLineLimit) {
        // Measured after setFont, since the line height depends on the scaled font. With a limit
        // of 8 and a spacing of 17 pixels the label may grow to 136.
        const int lineHeight = m_detail->fontMetrics().lineSpacing();
        m_detail->setMaximumHeight(lineHeight * *model.detailLineLimit);
    }

    QWidget* progress = nullptr;
    // A known fraction wins over the estimate, so a model may set both and fall back to the
    // estimate only while its total is unknown.
    if (model.fraction) {
        m_bar = makeProgressBar(0, true, this);
        setProgressFraction(*m_bar, *model.fraction);
        m_bar->setAccessibleName(QString::fromStdString(model.title) + QStringLiteral(" progress"));
        progress = m_bar;
    } else if (model.estimateWhenUnknown) {
        m_estimate = new EstimatedProgressStatus(QStringLiteral("Estimated progress"), 10.0, Qt::Vertical, 0, 8,
                                                 estimateStartedAt, this);
        progress = m_estimate;
    }

    layout->addWidget(m_title);
    // This test and the one after the detail are opposites, so the progress widget is added once,
    // or not at all when it is null.
    if (progress && model.progressBeforeDetail)
        layout->addWidget(progress);
    layout->addWidget(m_detail);
    if (progress && !model.progressBeforeDetail)
        layout->addWidget(progress);

    setAccessibleName(QString::fromStdString(model.title));
    setAccessibleDescription(QString::fromStdString(model.detail));
    m_title->setAccessibleName(QString::fromStdString(model.title));
    m_detail->setAccessibleName(QString::fromStdString(model.detail));
}

}  // namespace ovelmere
