/*
 * Lays out one column: a divider, a footer with counts and selection buttons, a strip for each
 * job, and a row with the thumbnail slider and page buttons. State flows in through showState and
 * setThumbnailSide, which alter widgets built once in the constructor. User actions flow out as
 * signals; nothing here changes the page, the selection or the photos itself. The page shown last
 * is kept, because the page buttons work out their request from it.
 */
#include "app/browse/BrowseStatusStack.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/browse/BrowseJobStrip.h"

namespace ovelmere {

namespace {

QPushButton* smallButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    return button;
}

}  // namespace

// Each job pointer is dereferenced while the strips are built, so none may be null. An empty list
// puts the page row straight below the footer.
BrowseStatusStack::BrowseStatusStack(const std::vector<BrowseJobProgress*>& jobs, double thumbnailSide,
                                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("browseStatusStack"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(makeFooter());
    for (BrowseJobProgress* job : jobs)
        column->addWidget(new BrowseJobStrip(*job, this));
    column->addWidget(makePageRow(thumbnailSide));
}

QWidget* BrowseStatusStack::makeFooter()
{
    auto* footer = new QWidget(this);
    footer->setAccessibleName(QStringLiteral("Browse footer"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 6, 12, 0);
    row->setSpacing(8);
    m_countLabel = new QLabel(footer);
    m_loadingBar = new QProgressBar(footer);
    // A range of 0 to 0 puts the bar in Qt's busy mode, so it moves without being given a value.
    m_loadingBar->setRange(0, 0);
    m_loadingBar->setFixedWidth(120);
    m_loadingBar->setAccessibleName(QStringLiteral("Loading"));
    m_loadingLabel = new QLabel(QStringLiteral("Loading\u2026"), footer);
    m_loadingLabel->setAccessibleName(m_loadingLabel->text());
    m_selectedLabel = new QLabel(footer);
    m_clearButton = smallButton(QStringLiteral("Clear"), footer);
    m_selectAllButton = smallButton(QStringLiteral("Select All"), footer);
    for (QLabel* label : {m_countLabel, m_loadingLabel, m_selectedLabel})
        label->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_countLabel);
    row->addWidget(m_loadingBar);
    row->addWidget(m_loadingLabel);
    row->addStretch(1);
    row->addWidget(m_selectedLabel);
    row->addWidget(m_clearButton);
    row->addWidget(m_selectAllButton);
    connect(m_clearButton, &QPushButton::clicked, this, &BrowseStatusStack::clearRequested);
    connect(m_selectAllButton, &QPushButton::clicked, this, &BrowseStatusStack::selectAllRequested);
    return footer;
}

QWidget* BrowseStatusStack::makePageRow(double thumbnailSide)
{
    auto* pages = new QWidget(this);
    pages->setAccessibleName(QStringLiteral("Pages"));
    auto* pageRow = new QHBoxLayout(pages);
    pageRow->setContentsMargins(8, 4, 8, 4);
    m_sizePill = new QWidget(pages);
    auto* pill = new QHBoxLayout(m_sizePill);
    pill->setContentsMargins(16, 6, 16, 6);
    auto* sizeLabel = new QLabel(QStringLiteral("Size"), m_sizePill);
    m_sizeSlider = new QSlider(Qt::Horizontal, m_sizePill);
    m_sizeSlider->setRange(32, 256);
    m_sizeSlider->setSingleStep(8);
    m_sizeSlider->setPageStep(8);
    m_sizeSlider->setFixedWidth(220);
    // Set before valueChanged is connected, so building the row announces no size. The cast drops
    // any fraction and the slider holds the value within its range: 300.0 becomes 256.
    m_sizeSlider->setValue(static_cast<int>(thumbnailSide));
    m_sizeSlider->setAccessibleName(QStringLiteral("Thumbnail size"));
    m_sizeSlider->setToolTip(QStringLiteral("Thumbnail size: drag to make the thumbnails larger or smaller"));
    pill->addWidget(sizeLabel);
    pill->addWidget(m_sizeSlider);
    connect(m_sizeSlider, &QSlider::valueChanged, this, [this](int value) {
        // Rounds to the nearest step: 99 gives 32 + 71 / 8 * 8 = 96 in integer division, and 100
        // gives 32 + 72 / 8 * 8 = 104. The slider is not moved to the step, so neighbouring values
        // can announce the same size again.
        const int stepped = std::clamp(32 + (value - 32 + 4) / 8 * 8, 32, 256);  // steps of 8 from 32
        // The second argument is true while the handle is held, which lets a receiver tell a
        // passing drag value from a keyboard step.
        emit thumbnailSideChosen(stepped, m_sizeSlider->isSliderDown());
    });
    connect(m_sizeSlider, &QSlider::sliderReleased, this, &BrowseStatusStack::thumbnailDragEnded);

    m_previousPage = smallButton(QStringLiteral("Previous Page"), pages);
    m_nextPage = smallButton(QStringLiteral("Next Page"), pages);
    m_pageLabel = new QLabel(pages);
    // The page is read at the click, not when connecting, so it follows the latest showState. No
    // bounds are checked here; the enabled state set there keeps the request in range.
    connect(m_previousPage, &QPushButton::clicked, this, [this] { emit pageRequested(m_currentPage - 1); });
    connect(m_nextPage, &QPushButton::clicked, this, [this] { emit pageRequested(m_currentPage + 1); });
    pageRow->addWidget(m_sizePill);
    pageRow->addStretch(1);
    pageRow->addWidget(m_previousPage);
    pageRow->addWidget(m_pageLabel);
    pageRow->addWidget(m_nextPage);
    pageRow->addStretch(1);
    return pages;
}

void BrowseStatusStack::setThumbnailSide(double side)
{
    // Signals are held back so that a size set from outside is not sent out again through
    // thumbnailSideChosen as if the user had picked it.
    m_sizeSlider->blockSignals(true);
    m_sizeSlider->setValue(static_cast<int>(side));
    m_sizeSlider->blockSignals(false);
}

QString BrowseStatusStack::countText() const
{
    return m_countLabel->text();
}

void BrowseStatusStack::showState(const State& state)
{
    m_currentPage = state.currentPage;
    m_countLabel->setText(QLocale().toString(static_cast<qulonglong>(state.totalCount)) + QStringLiteral(" images"));
    m_countLabel->setAccessibleName(m_countLabel->text());
    m_loadingBar->setVisible(state.isLoading);
    m_loadingLabel->setVisible(state.isLoading);
    const bool anySelected = state.selectedCount > 0;
    m_selectedLabel->setText(QLocale().toString(static_cast<qulonglong>(state.selectedCount)) +
                             QStringLiteral(" selected"));
    m_selectedLabel->setAccessibleName(m_selectedLabel->text());
    m_selectedLabel->setVisible(anySelected);
    m_clearButton->setVisible(anySelected);
    m_selectAllButton->setEnabled(state.totalCount > 0);
    m_pageLabel->setText(QStringLiteral("Page %1 of %2").arg(state.currentPage).arg(state.totalPages));
    m_pageLabel->setAccessibleName(m_pageLabel->text());
    // On page 1 of 3 just Next is enabled, on page 3 of 3 just Previous; page 1 of 0 disables
    // both.
    m_previousPage->setEnabled(state.currentPage > 1);
    m_nextPage->setEnabled(static_cast<uint64_t>(state.currentPage) < state.totalPages);
    m_sizePill->setVisible(state.showThumbnails);
}

}  // namespace ovelmere
