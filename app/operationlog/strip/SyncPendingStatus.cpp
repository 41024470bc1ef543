/*
 * Shows one of two things in a single strip row: the progress of checking folders before a sync,
 * or a summary of changed folders with a Sync All button. setState() stores the sweep and runs a
 * timer while a preparation is under way; redraw(), called by both, picks the form and fills it.
 * Whether the row is seen depends on two flags: the owner's choice through setVisible(), and
 * whether there is content. The two free functions turn the state into text and numbers without
 * any widget.
 */
#include "app/operationlog/strip/SyncPendingStatus.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

SyncPreparationView syncPreparationView(const FolderSyncPreparation& p, int64_t nowMs)
{
    // At least 1, so the division below never meets zero; a checked count outside 0 to the total
    // is pulled into that range.
    const int64_t total = p.total > 1 ? p.total : 1;
    const int64_t checked = std::clamp<int64_t>(p.checked, 0, total);
    double elapsed = double(nowMs - p.currentStartedAtMs) / 1000.0;
    // A start time later than `nowMs`, as after a clock change, counts as no time passed.
    if (!std::isfinite(elapsed) || elapsed < 0)
        elapsed = 0;
    // The folder in hand adds up to 0.9 of its share over 20 s, so the bar keeps moving but
    // reaches the next mark only when the folder is counted. With 1 of 4 checked and 10 s gone,
    // creep is 0.45 and the fraction 1.45 / 4 = 0.3625. Once all are checked nothing is added.
    const double creep = checked < total ? std::min(elapsed * 0.9 / 20.0, 0.9) : 0.0;
    SyncPreparationView view;
    view.fraction = std::min((double(checked) + creep) / double(total), 1.0);
    view.text = "Checking folders before syncing: " + formattedCount(checked) + " of " + formattedCount(total);
    if (elapsed >= 20)
        view.text += " Still working (" + estimatedProgressTimeText(elapsed).toStdString() + ")";
    return view;
}

std::optional<std::string> folderChangesText(const FolderSyncSweepState& sweep)
{
    if (sweep.changedDirCounts.empty())
        return std::nullopt;
    int64_t added = 0;
    int64_t removed = 0;
    // Counts of {3, 0} and {1, 2} in two folders end as "Folder changes in 2 folders (+4 −2)".
    for (const auto& [folder, counts] : sweep.changedDirCounts) {
        added += counts.first;
        removed += counts.second;
    }
    const auto folders = static_cast<int64_t>(sweep.changedDirCounts.size());
    std::string text = "Folder changes in " + (folders == 1 ? std::string("1 folder") : std::to_string(folders) + " folders");
    std::string parts;
    if (added > 0)
        parts += "+" + formattedCount(added);
    if (removed > 0)
        parts += (parts.empty() ? "" : " ") + std::string("\u2212") + formattedCount(removed);
    // A recorded change with no file added or removed leaves out the empty parentheses.
    if (!parts.empty())
        text += " (" + parts + ")";
    return text;
}

SyncPendingStatus::SyncPendingStatus(double textScale, std::function<void()> onSyncAll, QWidget* parent)
    : QWidget(parent)
    , m_textScale(textScale)
{
    setAccessibleName(QStringLiteral("Folder Sync"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(8, textScale));
    m_bar = makeProgressBar(scaled(180, textScale), true, this);
    m_bar->setAccessibleName(QStringLiteral("Folder check progress"));
    m_symbol = makeSymbolLabel(QStringLiteral("arrow.triangle.2.circlepath"), this);
    m_symbol->setFont(scaledFont(TextStyle::callout, textScale));
    QPalette green = m_symbol->palette();
    green.setColor(QPalette::WindowText, QColor::fromRgbF(0.55f, 0.8f, 0.55f));
    m_symbol->setPalette(green);
    // makeSymbolLabel() leaves the label on the placeholder role, which would ignore the green set
    // for window text.
    m_symbol->setForegroundRole(QPalette::WindowText);
    m_text = makeCalloutLabel(textScale, this);
    m_syncAll = makeBorderlessButton(QStringLiteral("Sync All"), textScale, this);
    layout->addWidget(m_bar);
    layout->addWidget(m_symbol);
    layout->addWidget(m_text);
    layout->addWidget(m_syncAll);
    connect(m_syncAll, &QPushButton::clicked, this, [onSyncAll = std::move(onSyncAll)] {
        if (onSyncAll)
            onSyncAll();
    });
    m_timer = new QTimer(this);
    m_timer->setInterval(200);
    connect(m_timer, &QTimer::timeout, this, &SyncPendingStatus::redraw);
    QWidget::setVisible(false);  // until it has something to say
}

void SyncPendingStatus::setTextScale(double textScale)
{
    m_textScale = textScale;  // for the spacing of later redraws
    layout()->setSpacing(scaled(m_sweep.syncPreparation ? 12 : 8, textScale));
    m_bar->setFixedWidth(scaled(180, textScale));
    setCalloutFont(textScale, {m_symbol, m_text, m_syncAll});
}

void SyncPendingStatus::setState(const FolderSyncSweepState& sweep, bool isScanning)
{
    m_sweep = sweep;
    m_syncAll->setEnabled(!isScanning);
    if (sweep.syncPreparation)
        m_timer->start();
    else
        m_timer->stop();
    redraw();
}

void SyncPendingStatus::redraw()
{
    const bool preparing = m_sweep.syncPreparation.has_value();
    // A preparation takes precedence: changed folders are not even summed while one runs.
    const std::optional<std::string> changes = preparing ? std::nullopt : folderChangesText(m_sweep);
    // The progress row is spaced wider than the changed-folders row.
    static_cast<QHBoxLayout*>(layout())->setSpacing(scaled(preparing ? 12 : 8, m_textScale));
    m_bar->setVisible(preparing);
    m_symbol->setVisible(!preparing);
    m_syncAll->setVisible(!preparing);
    if (preparing) {
        const SyncPreparationView view = syncPreparationView(*m_sweep.syncPreparation, QDateTime::currentMSecsSinceEpoch());
        setProgressFraction(*m_bar, view.fraction);
        m_text->setText(QString::fromStdString(view.text));
    } else if (changes) {
        m_text->setText(QString::fromStdString(*changes));
    }
    m_text->setAccessibleName(m_text->text());
    m_hasContent = preparing || changes.has_value();
    // Calls the base version because this class's own setVisible() would overwrite m_chosen with
    // the result.
    QWidget::setVisible(m_chosen && m_hasContent);
}

void SyncPendingStatus::setVisible(bool visible)
{
    // The wish is remembered even when there is nothing to show, so redraw() can bring the row up
    // once content arrives.
    m_chosen = visible;
    QWidget::setVisible(visible && m_hasContent);
}

}  // namespace ovelmere
