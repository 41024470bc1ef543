/*
 * Shows how far the splitting of stacks has come, as a counted line and a bar drawn from the same
 * state. setState() gets the text and the fraction from two free functions, which need no widget.
 * No timer runs here: the line and the bar's value change only when a state is pushed.
 */
#include "app/operationlog/strip/SimilarStackFileTypeSplitStripStatus.h"

#include <algorithm>
#include <limits>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

std::string stackSplitText(const StackSplitState& s)
{
    // With a total of zero the line goes without counts, rather than reading "0 of 0".
    if (s.totalStacks == 0)
        return "Separating JPEG and RAW stacks…";
    constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    const uint64_t total = std::min(s.totalStacks, largest);
    // Capped at the total, so 12 split of 10 reads "10 of 10"; since the total already fits the
    // signed range, so does this count.
    const uint64_t done = std::min(total, s.splitStacks);
    return "Separating JPEG and RAW stacks… " + formattedCount(static_cast<int64_t>(done)) + " of "
         + formattedCount(static_cast<int64_t>(total));
}

double stackSplitFraction(const StackSplitState& s)
{
    // Avoids 0/0, which would give NaN; otherwise 3 of 4 gives 0.75 and 12 of 10 stops at 1.0.
    if (s.totalStacks == 0)
        return 0;
    return std::min(double(s.splitStacks) / double(s.totalStacks), 1.0);
}

SimilarStackFileTypeSplitStripStatus::SimilarStackFileTypeSplitStripStatus(double textScale, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(12, textScale));
    m_bar = makeProgressBar(scaled(180, textScale), true, this);
    m_text = makeCalloutLabel(textScale, this);
    layout->addWidget(m_bar);
    layout->addWidget(m_text);
    setToolTip(QStringLiteral("Each stack now holds one file type, so JPEG and RAW files stack separately. This "
                              "one-time step separates the stacks made before."));
}

void SimilarStackFileTypeSplitStripStatus::setTextScale(double textScale)
{
    layout()->setSpacing(scaled(12, textScale));
    m_bar->setFixedWidth(scaled(180, textScale));
    setCalloutFont(textScale, {m_text});
}

void SimilarStackFileTypeSplitStripStatus::setState(const StackSplitState& splitter)
{
    const QString text = QString::fromStdString(stackSplitText(splitter));
    m_text->setText(text);
    setAccessibleName(text);  // one element combining its children
    m_bar->setAccessibleName(text);
    setProgressFraction(*m_bar, stackSplitFraction(splitter));
}

}  // namespace ovelmere
