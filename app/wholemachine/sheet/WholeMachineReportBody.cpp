/*
 * Shows a plain-text report as a column of labels, one for each block. The constructor has the
 * text split into lines, each line judged as table or prose, and neighbours of the same kind
 * gathered into a block. A table goes unwrapped into its own sideways scroll area, whose height an
 * event filter keeps fitted; prose goes into a wrapping label. The text is read once, so a changed
 * report needs a new widget.
 */
#include "app/wholemachine/sheet/WholeMachineReportBody.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "app/infrastructure/widgets/TextScale.h"
#include "app/wholemachine/sheet/WholeMachineSheetPalette.h"

namespace ovelmere {

namespace {

constexpr int kLastColumnLimit = 25;  // characters; a longer last column is prose

// Splits text into the characters a reader sees, so that a letter with a combining accent takes
// one column place, not two. Empty text gives an empty list.
QStringList graphemes(const QString& text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    for (int end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

QString joined(const std::vector<std::string>& lines)
{
    QStringList parts;
    for (const std::string& line : lines)
        parts.append(QString::fromStdString(line));
    return parts.join(QLatin1Char('\n'));
}

// Keeps a table's scroll area as tall as its table, plus the sideways scroll bar only when the
// table is wider than the area.
class TableHeight : public QObject {
public:
    // The scroll area is the parent and so deletes this filter; the table label must already
    // exist, since its size is read at once.
    TableHeight(QScrollArea* area, QLabel* table) : QObject(area), m_area(area), m_table(table) { update(); }

    // Setting the height can bring on another resize. That ends by itself, because the height
    // depends only on the area's width and the table. False lets the area handle the event too.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            update();
        return false;
    }

private:
    void update()
    {
        // A table 900 pixels wide in an area of 600 gets room for the scroll bar; once the area is
        // 900 wide, that extra height goes away.
        const bool wider = m_table->sizeHint().width() > m_area->width();
        m_area->setFixedHeight(m_table->sizeHint().height() +
                               (wider ? m_area->horizontalScrollBar()->sizeHint().height() : 0));
    }

    QScrollArea* m_area;
    QLabel* m_table;
};

QLabel* blockLabel(const QString& text, double textScale, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    const QFont font = fixedPitchFont(11 * textScale);
    WholeMachineSheetPalette::styleLabel(label, WholeMachineSheetPalette::TextStyle::body, textScale,
                                         WholeMachineSheetPalette::kSecondary, WholeMachineSheetPalette::kPanel);
    // Set after styleLabel, so that the monospaced font is the one that stays; columns line up
    // only with equal character widths.
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

}  // namespace

WholeMachineReportBody::WholeMachineReportBody(const std::string& text, double textScale, QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Scan Everything report"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);
    // Tables and prose share one count: prose, table, prose are named text 1, table 2 and text 3.
    int index = 0;
    for (const Block& block : blocks(text)) {
        if (block.kind == Block::Kind::table) {
            auto* scroll = new QScrollArea(this);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setWidgetResizable(false);
            scroll->viewport()->setAutoFillBackground(false);
            QLabel* label = blockLabel(joined(block.lines), textScale, scroll);
            label->setWordWrap(false);
            // The area is told not to resize its widget, so the label must take its full unwrapped
            // size here.
            label->adjustSize();
            label->setAccessibleName(QStringLiteral("Report table %1").arg(++index));
            scroll->setWidget(label);
            scroll->setAccessibleName(QStringLiteral("Report table %1, scrolls sideways").arg(index));
            scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            scroll->installEventFilter(new TableHeight(scroll, label));
            layout->addWidget(scroll);
        } else {
            QLabel* label = blockLabel(proseText(block.lines), textScale, this);
            label->setWordWrap(true);
            label->setAccessibleName(QStringLiteral("Report text %1").arg(++index));
            layout->addWidget(label);
        }
    }
}

std::vector<WholeMachineReportBody::Block> WholeMachineReportBody::blocks(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The rest after the last newline is kept even when empty: "a\n" gives "a" and "". Joining the
    // lines with newlines gives the text back exactly.
    lines.push_back(text.substr(start));

    std::vector<Block> result;
    Block current;
    for (std::string& line : lines) {
        const Block::Kind kind = isTableLine(line) ? Block::Kind::table : Block::Kind::prose;
        // A change of kind closes the block. A blank line counts as prose, so two tables with one
        // between them stay apart, with a prose block of that one line in the middle.
        if (!current.lines.empty() && kind != current.kind) {
            result.push_back(std::move(current));
            current = {};
        }
        current.kind = kind;
        current.lines.push_back(std::move(line));
    }
    if (!current.lines.empty())
        result.push_back(std::move(current));
    return result;
}

// A line is a table line when it is a drawn rule, or when a gap of two or more spaces leads to a
// short last column. "Photos  120" qualifies, as "120" has 3 characters; "Photos 120" has no such
// gap and is prose.
bool WholeMachineReportBody::isTableLine(const std::string& line)
{
    const QStringList chars = graphemes(QString::fromStdString(line));
    qsizetype first = 0;
    while (first < chars.size() && chars[first] == QLatin1String(" "))
        ++first;
    if (first == chars.size())
        return false;  // empty, or spaces only
    // Holds while only the two rule characters and spaces turn up; the first other character ends
    // the loop. Indentation has been skipped already.
    bool rule = true;
    for (qsizetype i = first; i < chars.size() && rule; ++i)
        rule = chars[i] == QStringLiteral("\u2550") || chars[i] == QStringLiteral("\u2500") || chars[i] == QLatin1String(" ");
    if (rule)
        return true;
    // The start of the last column: after the last run of two or more spaces that a non-space follows.
    qsizetype lastColumn = -1;
    for (qsizetype i = first; i < chars.size();) {
        if (chars[i] != QLatin1String(" ")) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < chars.size() && chars[end] == QLatin1String(" "))
            ++end;
        // Single spaces part words, and spaces at the end of the line lead to no column. Later
        // gaps overwrite earlier ones, so the last one counts.
        if (end - i >= 2 && end < chars.size())
            lastColumn = end;
        i = end;
    }
    if (lastColumn < 0)
        return false;
    const QString rest = chars.mid(lastColumn).join(QString()).trimmed();
    // A last column of 24 characters still makes a table line; one of 25 makes the line prose,
    // which may wrap.
    return rest.isEmpty() || graphemes(rest).size() < kLastColumnLimit;
}

QString WholeMachineReportBody::proseText(const std::vector<std::string>& lines)
{
    QString text = joined(lines);
    text.replace(QLatin1Char('/'), QStringLiteral("/\u200b"));
    return text;
}

}  // namespace ovelmere
