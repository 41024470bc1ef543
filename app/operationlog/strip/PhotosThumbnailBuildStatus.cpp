/*
 * Shows thumbnail building as one row while records are prepared and as two rows, built and
 * checked, afterwards. A free function turns the builder's state into row models; setState makes
 * widgets for them when their number changes and otherwise updates those it has. The models, row
 * widgets, labels and bars are parallel lists sharing one index. New text, a new scale and a
 * resize all end in arrange(), which puts the rows side by side or, when they do not fit, one
 * above the other.
 */
#include "app/operationlog/strip/PhotosThumbnailBuildStatus.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

std::vector<ThumbnailStripRow> thumbnailStripRows(const ThumbnailBuilderState& b)
{
    if (b.isPreparingRecords) {
        const int64_t total = std::max<int64_t>(0, b.preparationTotal);
        const int64_t done = std::min(total, std::max<int64_t>(0, b.preparationCompleted));
        const std::string pair = formattedCount(done) + " of " + formattedCount(total);
        // Waiting replaces the visible text only; the bar and the accessible value still carry the
        // count.
        const bool waiting = b.preparationWaitingForWriter;
        return {{.text = waiting ? "Waiting for another operation…" : "Preparing thumbnails: " + pair,
                 .fraction = total >= 1 ? double(done) / double(total) : 0.0,
                 .accessibleLabel = waiting ? "Waiting for another operation" : "Preparing thumbnails",
                 .accessibleValue = pair}};
    }
    // Built is not capped by the estimate, so 130 built against an estimate of 120 shows both
    // numbers as they are. The checked count below is capped by its total.
    const int64_t built = std::max<int64_t>(0, b.built);
    const int64_t estimate = std::max<int64_t>(0, b.total);
    const int64_t checkTotal = std::max<int64_t>(0, b.recordsTotal);
    const int64_t checked = std::min(checkTotal, std::max<int64_t>(0, b.completed));
    return {
        {.text = "Thumbnails built: " + formattedCount(built) + " (estimate: " + formattedCount(estimate) + ")",
         .fraction = b.progressFraction(), .tinted = true, .accessibleLabel = "Thumbnails built",
         .accessibleValue = formattedCount(built) + "; estimated total " + formattedCount(estimate)},
        {.text = "Checking thumbnails: " + formattedCount(checked) + " of " + formattedCount(checkTotal),
         .fraction = b.checkFraction(), .barBaseWidth = 120, .accessibleLabel = "Checking thumbnails",
         .accessibleValue = formattedCount(checked) + " of " + formattedCount(checkTotal)},
    };
}

PhotosThumbnailBuildStatus::PhotosThumbnailBuildStatus(double textScale, std::function<void()> onPause, QWidget* parent)
    : QWidget(parent)
    , m_textScale(textScale)
    , m_onPause(std::move(onPause))
{
    setAccessibleName(QStringLiteral("Thumbnail building"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(12, textScale));
    m_rows = new QBoxLayout(QBoxLayout::LeftToRight);
    m_rows->setSpacing(scaled(12, textScale));
    layout->addLayout(m_rows);
    m_pause = new StripPauseButton(
        QStringLiteral("Pause"), QStringLiteral("Pause thumbnail building"),
        QStringLiteral("Keeps completed thumbnails and stops after in-flight work finishes. Remaining work can resume "
                       "later."),
        QStringLiteral("Pause thumbnail building. Built thumbnails are kept, and remaining work can resume later."),
        textScale, this);
    layout->addWidget(m_pause, 0, Qt::AlignBottom);
    connect(m_pause, &QPushButton::clicked, this, [this] {
        if (m_onPause)
            m_onPause();
    });
}

void PhotosThumbnailBuildStatus::setState(const ThumbnailBuilderState& builder)
{
    std::vector<ThumbnailStripRow> models = thumbnailStripRows(builder);
    // The number of rows is enough to tell the two kinds apart: one row is preparing, two are
    // building. Tint and bar width are set only when rows are made, so a new kind with the same
    // number of rows would keep the old look.
    if (models.size() != m_models.size()) {
        // Deleting a row also deletes its label and bar and takes it out of m_rows, so the lists
        // pointing to them must be emptied too.
        for (QWidget* row : m_rowWidgets)
            delete row;
        m_rowWidgets.clear();
        m_texts.clear();
        m_bars.clear();
        for (const ThumbnailStripRow& model : models) {
            auto* row = new QWidget(this);
            auto* stack = new QVBoxLayout(row);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(scaled(3, m_textScale));
            QLabel* text = makeCalloutLabel(m_textScale, row);
            QProgressBar* bar = makeProgressBar(scaled(model.barBaseWidth, m_textScale), model.tinted, row);
            stack->addWidget(text);
            stack->addWidget(bar);
            m_rows->addWidget(row, 0, Qt::AlignBottom);
            m_rowWidgets.push_back(row);
            m_texts.push_back(text);
            m_bars.push_back(bar);
        }
    }
    // Stored only now, because the size check above needs the previous models.
    m_models = std::move(models);
    for (size_t index = 0; index < m_models.size(); ++index) {
        const ThumbnailStripRow& model = m_models[index];
        m_texts[index]->setText(QString::fromStdString(model.text));
        setProgressFraction(*m_bars[index], model.fraction);
        // The row reads as one element: its label and value.
        m_rowWidgets[index]->setAccessibleName(QString::fromStdString(model.accessibleLabel));
        m_rowWidgets[index]->setAccessibleDescription(QString::fromStdString(model.accessibleValue));
        m_texts[index]->setAccessibleName(QString::fromStdString(model.accessibleLabel));
        m_bars[index]->setAccessibleName(QString::fromStdString(model.accessibleLabel));
    }
    // A longer or shorter text can change whether the rows fit side by side.
    arrange();
}

void PhotosThumbnailBuildStatus::setTextScale(double textScale)
{
    // Must also be set before arrange() below, which measures the gaps with it.
    m_textScale = textScale;  // for rows made later
    layout()->setSpacing(scaled(12, textScale));
    // Set here for the present arrangement, because arrange() returns early when that does not
    // change and would leave the old spacing.
    m_rows->setSpacing(scaled(m_compact ? 8 : 12, textScale));
    m_pause->setTextScale(textScale);
    for (size_t index = 0; index < m_rowWidgets.size(); ++index) {
        m_rowWidgets[index]->layout()->setSpacing(scaled(3, textScale));
        setCalloutFont(textScale, {m_texts[index]});
        m_bars[index]->setFixedWidth(scaled(m_models[index].barBaseWidth, textScale));
    }
    arrange();  // the rows may no longer fit side by side, or fit again
}

void PhotosThumbnailBuildStatus::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void PhotosThumbnailBuildStatus::arrange()
{
    // The wide arrangement's ideal width: every row at its one-line width, then the button.
    int wide = m_pause->sizeHint().width();
    // Each row counts as the wider of its text and its bar. The text is measured as one line even
    // while it is wrapped, so the result does not depend on the present arrangement and the rows
    // do not flip back and forth.
    for (size_t index = 0; index < m_texts.size(); ++index)
        wide += scaled(12, m_textScale)
              + std::max(m_texts[index]->fontMetrics().horizontalAdvance(m_texts[index]->text()),
                         m_bars[index]->width());
    // With gaps of 12, a button of 60 and rows of 200 and 150, wide is 60 + 12 + 200 + 12 + 150 =
    // 434. A width of 433 stacks the rows and 434 keeps them side by side. A width of 0 does not
    // count as too narrow.
    const bool compact = width() > 0 && wide > width();
    // A resize that does not cross the limit leaves the layout untouched.
    if (compact == m_compact && m_rows->direction() == (compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight))
        return;
    m_compact = compact;
    m_rows->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_rows->setSpacing(scaled(compact ? 8 : 12, m_textScale));
    // Stacked rows may be narrower than their text, so it may wrap; side by side it stays on one
    // line, as measured above.
    for (QLabel* text : m_texts)
        text->setWordWrap(compact);
}

}  // namespace ovelmere
