/*
 * Builds a window-modal dialog that mirrors one import coordinator. Each changed signal runs
 * refresh, which reads the phase and counters again and decides whether the progress block, the
 * result rows or the message is visible. The texts are worked out from the coordinator on each
 * call, so the dialog stores no import state beyond the rows it drew last. titleText, phaseText
 * and resultRows need a living coordinator, which refresh checks before it calls them. The Done
 * button and reject both lead to finish, which does nothing while the phase is busy.
 */
#include "app/applephotos/ApplePhotosImportSheet.h"

#include <initializer_list>
#include <utility>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/infrastructure/notices/CatalogWriteFailureTexts.h"
#include "app/infrastructure/widgets/AccessibilityHidden.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/infrastructure/widgets/TintedPixmap.h"

namespace ovelmere {

namespace {

using Phase = ApplePhotosImportPhase;

QString number(int64_t value)
{
    return QString::number(value);
}

// Freedesktop icon names for the rows' symbols, each with the style's own picture for a theme
// that lacks it.
struct RowSymbol {
    // Also the key by which rowIcon finds the entry again, so two entries must not share a name.
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

constexpr RowSymbol kWarningSymbol{"dialog-warning-symbolic", QStyle::SP_MessageBoxWarning};
constexpr RowSymbol kPhotoSymbol{"image-x-generic-symbolic", QStyle::SP_FileIcon};
constexpr RowSymbol kDriveSymbol{"drive-harddisk-symbolic", QStyle::SP_DriveHDIcon};
constexpr RowSymbol kVideoSymbol{"video-x-generic-symbolic", QStyle::SP_MediaPlay};
constexpr RowSymbol kNoticeSymbol{"emblem-important-symbolic", QStyle::SP_MessageBoxInformation};
constexpr RowSymbol kLiftSymbol{"camera-flash-symbolic", QStyle::SP_MediaSeekForward};
// rowIcon searches this table; a symbol left out of it still shows its theme icon but loses its
// fallback picture.
constexpr RowSymbol kRowSymbols[] = {kWarningSymbol, kPhotoSymbol, kDriveSymbol, kVideoSymbol, kNoticeSymbol, kLiftSymbol};

// A result row carries just the theme name, so the fallback is recovered by comparing that name
// with the table. A name the table does not hold gets no fallback, and its icon is empty when the
// theme lacks it.
QIcon rowIcon(const QString& themeName, const QStyle& style)
{
    for (const RowSymbol& symbol : kRowSymbols)
        if (themeName == QLatin1String(symbol.themeName))
            return QIcon::fromTheme(themeName, style.standardIcon(symbol.fallback));
    return QIcon::fromTheme(themeName);
}

// The grey of texts that explain rather than report.
void makeSecondary(QLabel* label)
{
    // Set as a palette role, not a fixed colour, so the grey follows the palette in use.
    label->setForegroundRole(QPalette::PlaceholderText);
}

QLabel* plainLabel(QWidget* parent, TextStyle style)
{
    auto* made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);  // library names and messages are shown, never read as markup
    made->setWordWrap(true);
    made->setFont(scaledFont(style));
    return made;
}

// Moves the widgets into a new block that then owns them, so hiding the block hides them together.
// An empty list still yields a block with a layout, which is how the result block starts.
QWidget* stack(QWidget* parent, int spacing, std::initializer_list<QWidget*> widgets)
{
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) {
        widget->setParent(block);
        layout->addWidget(widget);
    }
    return block;
}

}  // namespace

// The coordinator is watched, not owned: the QPointer turns null when it is destroyed elsewhere.
// The widgets belong to the dialog through their parent.
ApplePhotosImportSheet::ApplePhotosImportSheet(ApplePhotosImportCoordinator& coordinator, QWidget* parent)
    : QDialog(parent)
    , m_coordinator(&coordinator)
{
    setWindowModality(Qt::WindowModal);
    setAccessibleName(QStringLiteral("Apple Photos import"));
    setFixedWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(24, 24, 24, 24);
    m_title = plainLabel(this, TextStyle::headline);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_phase = plainLabel(this, TextStyle::callout);
    makeSecondary(m_phase);
    m_progress = new QProgressBar(this);
    // refresh multiplies the fraction by 1000, so 0.375 is shown as 375 and the bar moves in
    // tenths of a percent.
    m_progress->setRange(0, 1000);
    m_progress->setAccessibleName(QStringLiteral("Import progress"));
    m_counts = plainLabel(this, TextStyle::caption);
    m_counts->setFont(monospacedDigitFont(m_counts->font()));  // a climbing count does not shift
    makeSecondary(m_counts);
    m_progressBlock = stack(this, 8, {m_phase, m_progress, m_counts});
    // Empty until the import is done; showResultRows adds its lines to this block's layout.
    m_resultBlock = stack(this, 6, {});
    m_message = plainLabel(this, TextStyle::callout);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    for (QWidget* widget : {static_cast<QWidget*>(m_title), m_progressBlock, m_resultBlock, static_cast<QWidget*>(m_message)})
        layout->addWidget(widget);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_done);
    layout->addLayout(buttons);
    connect(m_done, &QPushButton::clicked, this, &ApplePhotosImportSheet::finish);
    connect(&coordinator, &ApplePhotosImportCoordinator::changed, this, &ApplePhotosImportSheet::refresh);
    // Draws the phase as it is now, since no signal will come for changes made before the
    // connection above.
    refresh();
}

// Idle falls into the default branch and reads as importing, which agrees with refresh showing the
// progress block for it. One rolled-back record is enough to change the title of a finished
// import.
QString ApplePhotosImportSheet::titleText() const
{
    switch (m_coordinator->phase()) {
    case Phase::done:
        return m_coordinator->rolledBackRecords() > 0 ? QStringLiteral("Import Finished with Problems")
                                                      : QStringLiteral("Import Complete");
    case Phase::cancelled: return QStringLiteral("Import Stopped");
    case Phase::failed: return QStringLiteral("Import Failed");
    default:
        return QStringLiteral("Importing \u201c%1\u201d\u2026").arg(QString::fromStdString(m_coordinator->libraryName()));
    }
}

// A phase without a text here, such as idle or done, gives an empty string, which clears the
// label.
QString ApplePhotosImportSheet::phaseText() const
{
    switch (m_coordinator->phase()) {
    case Phase::preparing: return QStringLiteral("Reading the Photos library\u2026");
    case Phase::importingAssets: return QStringLiteral("Cataloging photos and videos\u2026");
    case Phase::removingSharedAlbumRecords: return QStringLiteral("Removing shared-album records\u2026");
    case Phase::liftingThumbnails: return QStringLiteral("Lifting thumbnails from Apple Photos\u2026");
    case Phase::importingKeywords: return QStringLiteral("Importing keywords\u2026");
    case Phase::importingAlbums: return QStringLiteral("Importing albums\u2026");
    default: return {};
    }
}

// The order of the insertions is the order on screen: problems first, the closing note last. The
// rows for rolled-back records, exclusions and lifted thumbnails are left out when there is
// nothing to tell, while the other four are present for any import.
std::vector<ApplePhotosResultRow> ApplePhotosImportSheet::resultRows() const
{
    const ApplePhotosImportCoordinator& c = *m_coordinator;
    const auto row = [](const RowSymbol& symbol, QString text) {
        return ApplePhotosResultRow{QString::fromLatin1(symbol.themeName), std::move(text)};
    };
    std::vector<ApplePhotosResultRow> rows;
    if (const uint64_t rolled = c.rolledBackRecords(); rolled > 0)
        rows.push_back(row(kWarningSymbol, QString::fromStdString(catalogWriteFailureStatusLine(rolled))));
    rows.push_back(row(kPhotoSymbol, QStringLiteral("%1 added \u00b7 %2 updated")
                                         .arg(number(c.insertedAssets()), number(c.updatedAssets()))));
    rows.push_back(row(kDriveSymbol, QStringLiteral("%1 on this computer \u00b7 %2 in iCloud (placeholders)")
                                         .arg(number(c.localCount()), number(c.cloudOnlyCount()))));
    rows.push_back(row(kVideoSymbol, QStringLiteral("%1 videos").arg(number(c.videoCount()))));
    if (c.exclusionNotice())
        rows.push_back(row(kNoticeSymbol, QString::fromStdString(c.exclusionNotice()->message)));
    const ApplePhotosLiftSummary& lift = c.liftSummary();
    // The sum also takes in outcomes the text does not print (readFail, onlineOnly, damaged), so
    // the row appears once a single outcome was counted, even if the three printed numbers are 0.
    if (lift.lifted + lift.cachedAlready + lift.noDerivative + lift.readFail + lift.onlineOnly + lift.damaged >= 1)
        rows.push_back(row(kLiftSymbol, QStringLiteral("%1 thumbnails lifted from Apple Photos \u00b7 %2 already cached "
                                                       "\u00b7 %3 without a derivative")
                                            .arg(number(lift.lifted), number(lift.cachedAlready),
                                                 number(lift.noDerivative))));
    // The empty symbol marks this as the closing note; showResultRows picks the caption font and
    // leaves out the image because of it.
    rows.push_back({{},
                    QStringLiteral("Thumbnails are reused from Apple Photos for the whole library \u2014 including "
                                   "iCloud-only photos. A full original downloads only when you ask for it (edit/copy).")});
    return rows;
}

// Each row its own line: the symbol beside a word-wrapped text in the callout font; the closing
// note, without a symbol, in the secondary caption. Rebuilt only when the rows change.
void ApplePhotosImportSheet::showResultRows()
{
    std::vector<ApplePhotosResultRow> rows = resultRows();
    // refresh comes here on each changed signal in the done phase, so equal rows must not cost a
    // rebuild. m_shownRows starts empty and resultRows returns at least four rows, so the first
    // call does build them.
    if (rows == m_shownRows)
        return;
    // Limited to direct children because each line deletes its own labels; a recursive search
    // would list those labels too and delete them twice. Deleted lines drop out of the layout by
    // themselves.
    qDeleteAll(m_resultBlock->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    const QFont callout = scaledFont(TextStyle::callout);
    // One text line of the callout font, so the symbols grow with the text scale.
    const int side = QFontMetrics(callout).height();
    for (const ApplePhotosResultRow& row : rows) {
        auto* line = new QWidget(m_resultBlock);
        line->setObjectName(QStringLiteral("resultRow"));
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->setSpacing(6);
        QLabel* text = plainLabel(line, row.symbol.isEmpty() ? TextStyle::caption : TextStyle::callout);
        text->setObjectName(QStringLiteral("resultRowText"));
        text->setText(row.text);
        text->setAccessibleName(row.text);
        if (row.symbol.isEmpty()) {
            makeSecondary(text);
        } else {
            auto* image = new QLabel(line);
            image->setObjectName(QStringLiteral("resultRowImage"));
            // A theme's symbolic icon is a shape, filled here with the text's own colour; the
            // style's full-colour picture that stands in for it is drawn as it is.
            const QPixmap symbol = rowIcon(row.symbol, *style()).pixmap(side, side);
            image->setPixmap(QIcon::hasThemeIcon(row.symbol) ? tinted(symbol, text->palette().color(QPalette::WindowText))
                                                              : symbol);
            // The pixmap may come out smaller than asked; the fixed box keeps the texts of all
            // rows starting at the same place.
            image->setFixedSize(side, side);
            hideFromAccessibility(*image);  // the text beside it says it all
            // Keeps the symbol beside the first line when the text wraps.
            lineLayout->addWidget(image, 0, Qt::AlignTop);
        }
        lineLayout->addWidget(text, 1);
        m_resultBlock->layout()->addWidget(line);
    }
    // Comes last because the loop above still reads the rows that are moved away here.
    m_shownRows = std::move(rows);
}

void ApplePhotosImportSheet::refresh()
{
    if (!m_coordinator)
        return;
    const Phase phase = m_coordinator->phase();
    const bool busy = isBusy(phase);
    // Idle counts as not yet started: the progress block shows, but Done stays enabled because
    // idle is not tested as busy here.
    const bool progressShown = busy || phase == Phase::idle;
    m_title->setText(titleText());
    m_phase->setText(phaseText());
    m_progressBlock->setVisible(progressShown);
    // The cast cuts off the fraction, so 0.9999 gives 999 and the bar fills only when the fraction
    // reaches 1.
    m_progress->setValue(static_cast<int>(m_coordinator->progressFraction() * 1000));
    m_counts->setText(QStringLiteral("%1 of %2").arg(number(m_coordinator->processed()), number(m_coordinator->total())));
    m_resultBlock->setVisible(phase == Phase::done);
    m_message->setVisible(phase == Phase::cancelled || phase == Phase::failed);
    if (phase == Phase::done)
        showResultRows();
    else if (phase == Phase::cancelled)
        m_message->setText(QStringLiteral("Stopped before this library finished. The photos read so far are in your "
                                          "library; the library starts again from the beginning next time."));
    else if (phase == Phase::failed)
        m_message->setText(QString::fromStdString(m_coordinator->failureMessage()));
    // The empty style sheet takes the red away again when a failure is followed by another phase.
    m_message->setStyleSheet(phase == Phase::failed ? QStringLiteral("color: #ff6b6b;") : QString());
    // Uses the same busy test as finish, so the button is enabled just when a click would be
    // accepted.
    m_done->setEnabled(!busy);
}

// Ends the dialog for a finished, stopped or failed import alike. The coordinator goes back to
// idle before any images are handed on, and the dialog closes last.
void ApplePhotosImportSheet::finish()
{
    if (!m_coordinator || isBusy(m_coordinator->phase()))
        return;
    // Asked before the phase changes, so the answer belongs to the import that just ended.
    const bool handOff = m_coordinator->needsThumbnailHandOff();
    m_coordinator->setPhase(Phase::idle);
    if (handOff)
        m_coordinator->handOffImportedImages();
    accept();
}

// QDialog calls this instead of accept, but the base version is not used: finish does the same
// work as for Done, hand-over included, and the dialog then closes as accepted.
void ApplePhotosImportSheet::reject()
{
    // Escape and the window's close button: never while the import is busy.
    if (m_coordinator && isBusy(m_coordinator->phase()))
        return;
    finish();
}

}  // namespace ovelmere
