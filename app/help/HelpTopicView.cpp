/*
 * Builds the scrolling page of one help topic and keeps its scroll position in step with the
 * model. The constructor stacks an anchor, the welcome card on the home topic, and one widget for
 * each parsed block, so a position in m_blocks is the block number the model speaks of. Requests
 * come in through followScrollRequest and end in scrollToBlock. Scrolling and layout changes go
 * out through reportVisibleBlock, which tells the model the current block. Both scrolling to a
 * block and reporting after a layout wait for a zero timer, because positions are only right once
 * the layout has run.
 */
#include "app/help/HelpTopicView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/help/HelpBlockOffsets.h"
#include "app/help/HelpImageView.h"
#include "app/help/HelpLinkedText.h"
#include "app/help/HelpPalette.h"
#include "app/help/HelpWelcomeView.h"
#include "app/help/HelpWindowModel.h"

namespace ovelmere::help {

namespace {

QFrame* ruleLine(QWidget* parent = nullptr)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(HelpPalette::gray56().name()));
    line->setAccessibleName(QStringLiteral("Divider"));
    return line;
}

// A widget with padding around one child.
QWidget* padded(QWidget* child, int left, int top, int right, int bottom)
{
    // The accessible name is copied once, so the child must have its name before it is passed in.
    // The holder has no parent until the caller adds it to a layout.
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(left, top, right, bottom);
    layout->addWidget(child);
    holder->setAccessibleName(child->accessibleName());
    return holder;
}

}  // namespace

// The model, cache and loader are kept as references and must outlive the view. The topic is
// copied or moved in and belongs to it.
HelpTopicView::HelpTopicView(HelpTopic topic, double textScale, HelpWindowModel& model, HelpImageCache& cache,
                             const HelpTopicLoader& loader, OpenLink openLink, QWidget* parent)
    : QScrollArea(parent)
    , m_topic(std::move(topic))
    , m_scale(textScale)
    , m_model(model)
    , m_cache(cache)
    , m_loader(loader)
    , m_openLink(std::move(openLink))
{
    setAccessibleName(m_topic.title);
    // The page takes the width of the visible area, so text rewraps on a resize. This matters
    // because the horizontal scroll bar is off and anything wider could not be reached.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(HelpPalette::gray35().name()));

    auto* page = new QWidget;
    // The name lets the style sheet address this one widget, so the background rule does not
    // spread to the widgets inside.
    page->setObjectName(QStringLiteral("helpTopicPage"));
    page->setStyleSheet(QStringLiteral("#helpTopicPage { background: %1; }").arg(HelpPalette::gray35().name()));
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(24, 28, 24, 64);
    auto* column = new QWidget;
    column->setMaximumWidth(kColumnWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    // The column takes all the width until it reaches its maximum, and only then do the side
    // stretches share the rest. With 1000 of width, 952 remain inside the margins, the column gets
    // 720 and each side 116.
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);

    m_anchor = new QWidget;
    m_anchor->setFixedHeight(1);
    m_anchor->installEventFilter(this);
    stack->addWidget(m_anchor);
    // The welcome card sits between the anchor and block 0 but is not in m_blocks. It pushes the
    // blocks down without changing their numbers.
    if (m_topic.id == HelpWindowModel::kHomeTopicId) {
        m_welcome = new HelpWelcomeView(m_model, m_scale);
        stack->addWidget(m_welcome);
    }
    for (const HelpBlock& block : HelpBlock::parse(m_topic.body, m_scale)) {
        QWidget* view = makeBlock(block);
        view->installEventFilter(this);
        m_blocks.push_back(view);
        stack->addWidget(view);
    }
    // Takes up spare height, so the blocks of a short topic stay together at the top.
    stack->addStretch(1);
    setWidget(page);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &HelpTopicView::reportVisibleBlock);
    connect(&m_model, &HelpWindowModel::scrollRequestChanged, this, &HelpTopicView::followScrollRequest);
    // A request made before this view existed sent its signal with no one here to hear it, so the
    // current request is read once by hand. The blocks must already be in place.
    followScrollRequest();
}

QWidget* HelpTopicView::blockWidget(int64_t index) const
{
    if (index < 0)
        return m_anchor;
    return index < int64_t(m_blocks.size()) ? m_blocks[size_t(index)] : nullptr;
}

// Offsets are relative to the visible area and so change with every scroll. With the page scrolled
// by 300, a block at 500 on the page is given as 200 and one at 100 as -200. Key -1 is always
// present, so the map is never empty.
std::map<int64_t, double> HelpTopicView::blockOffsets() const
{
    std::map<int64_t, double> offsets;
    offsets[-1] = m_anchor->mapTo(viewport(), QPoint(0, 0)).y();
    for (size_t i = 0; i < m_blocks.size(); ++i)
        offsets[int64_t(i)] = m_blocks[i]->mapTo(viewport(), QPoint(0, 0)).y();
    return offsets;
}

bool HelpTopicView::eventFilter(QObject* watched, QEvent* event)
{
    // A block moves within the page when the page is laid out again: a resize rewraps the text, an
    // illustration arrives, the welcome page changes. Scrolling moves the page, not its blocks.
    if (event->type() == QEvent::Move)
        reportAfterLayout();
    // QScrollArea watches its page through this same filter to keep the scroll bars up to date, so
    // events have to be passed on and not swallowed.
    return QScrollArea::eventFilter(watched, event);
}

void HelpTopicView::reportAfterLayout()
{
    // One report per layout pass, once every block has its new place.
    if (m_layoutReportQueued)
        return;
    m_layoutReportQueued = true;
    // The first block to move starts the timer and the others find the flag set, so 40 moved
    // blocks give one report. Clearing the flag before the report lets a later move queue a new
    // one. With this view as its context, the timer does not fire after the view is gone.
    QTimer::singleShot(0, this, [this] {
        m_layoutReportQueued = false;
        reportVisibleBlock();
    });
}

void HelpTopicView::reportVisibleBlock()
{
    // Scrolling and layout can both lead here for the same state, so offsets equal to the last
    // ones are dropped. New offsets are stored even when they yield no current block, and then the
    // model is told nothing.
    std::map<int64_t, double> offsets = blockOffsets();
    if (offsets == m_reportedOffsets)
        return;
    m_reportedOffsets = std::move(offsets);
    if (const auto block = HelpBlockOffsets::currentBlock(m_reportedOffsets))
        m_model.rememberVisibleBlock(*block, m_topic.id);
}

void HelpTopicView::followScrollRequest()
{
    const auto& request = m_model.scrollRequest();
    // The model's signal carries requests for any topic, so one meant for another page is ignored
    // here. The request is only read and stays in the model.
    if (!request || request->topicId != m_topic.id)
        return;
    scrollToBlock(request->block);
}

void HelpTopicView::scrollToBlock(int64_t requested)
{
    const int64_t block = requested < 0 ? -1 : requested;
    // After one turn of the event loop, so that a page just added has its layout.
    QTimer::singleShot(0, this, [this, block] {
        // The widget is looked up when the timer fires, from the index and not from a pointer
        // taken earlier.
        QWidget* target = blockWidget(block);
        if (!target)
            return;
        // A page just built settles over a few layout passes (linked text takes its height only
        // once it has its width): scroll again until the block stays where it is.
        int previous = -1;
        // A position that repeats ends the loop. If the block is at 900, then 940, then 940 again,
        // the third pass stops without scrolling. Four passes are the limit for a page that does
        // not settle. The starting value of -1 matches no place on the page, so the first pass
        // scrolls.
        for (int pass = 0; pass < 4; ++pass) {
            // Delivers the waiting layout requests now, since the event loop does not run between
            // passes and the positions would otherwise stay old.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            widget()->layout()->activate();
            // The top of the page is 0 and not the anchor's own position, which lies below the
            // page's top margin of 28.
            const int y = block < 0 ? 0 : target->mapTo(widget(), QPoint(0, 0)).y();
            if (y == previous)
                break;
            // The bar limits the value to its range, so a block near the end may stop below the
            // top edge. That is why the loop compares y and not the bar's value.
            verticalScrollBar()->setValue(y);
            previous = y;
        }
    });
}

QWidget* HelpTopicView::styledText(const HelpInlineText& text, const QColor& color)
{
    const QFont font = helpFont(15 * m_scale);
    // Text with a link gets its own widget, and other text a plain label. Font size and line
    // spacing both grow with the text scale, so their proportion stays the same.
    if (hasLink(text))
        return new HelpLinkedText(text, font, color, 6 * m_scale, m_openLink);
    QLabel* label = makeHelpLabel(withLineSpacing(inlineTextHtml(text), 6 * m_scale, 15 * m_scale), font, color,
                                  m_openLink);
    label->setAccessibleName(plainText(text));
    return label;
}

// The returned widget has no parent until the constructor adds it to the column. The result must
// not be null, because it is used there without a check.
QWidget* HelpTopicView::makeBlock(const HelpBlock& block)
{
    using Kind = HelpBlock::Kind;
    switch (block.kind) {
    case Kind::heading: {
        // Levels 3 and deeper share one size. At a text scale of 1.5 a level 2 heading comes out
        // at 30.
        const double size = block.level == 1 ? 26 : block.level == 2 ? 20 : 16;
        QLabel* label = makeHelpLabel(inlineTextHtml(block.text), helpFont(size * m_scale, QFont::DemiBold),
                                      HelpPalette::white(), m_openLink);
        label->setAccessibleName(plainText(block.text));
        if (block.level == 1)
            return padded(label, 0, 0, 0, 2);
        if (block.level >= 3)
            return padded(label, 0, 6, 0, 0);
        // Level 2 comes this far and gets a dividing line, with 14 above the line and 14 between
        // it and the words.
        auto* holder = new QWidget;
        auto* stack = new QVBoxLayout(holder);
        stack->setContentsMargins(0, 14, 0, 0);
        stack->setSpacing(14);
        stack->addWidget(ruleLine());
        stack->addWidget(label);
        holder->setAccessibleName(label->accessibleName());
        return holder;
    }
    case Kind::paragraph:
        return styledText(block.text, HelpPalette::gray228());
    case Kind::image:
        return new HelpImageView(block.alt, block.reference, m_scale, m_cache, m_loader);
    case Kind::codeBlock: {
        auto* scroller = new QScrollArea;
        scroller->setAccessibleName(QStringLiteral("Code"));
        scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroller->setFrameShape(QFrame::NoFrame);
        auto* code = new QLabel(block.code);
        // Without this the label would guess the format, and code containing tags could be shown
        // as rich text.
        code->setTextFormat(Qt::PlainText);
        // Long lines keep their shape and scroll sideways inside the block.
        code->setWordWrap(false);
        code->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont mono = helpFont(13 * m_scale);
        mono.setFamily(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        code->setFont(mono);
        code->setContentsMargins(14, 14, 14, 14);
        code->setAccessibleName(block.code);
        code->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; }")
                                .arg(HelpPalette::gray214().name(), HelpPalette::gray27().name()));
        scroller->setWidget(code);
        scroller->setWidgetResizable(true);
        scroller->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                    .arg(HelpPalette::gray27().name(), HelpPalette::gray56().name()));
        // The height is fixed from the size hint, so font and margins have to be set first. Room
        // for the horizontal bar is kept even when it is hidden, and 2 covers the border above and
        // below. A hint of 90 and a bar of 15 give 107.
        const int scrollBar = scroller->horizontalScrollBar()->sizeHint().height();
        scroller->setFixedHeight(code->sizeHint().height() + scrollBar + 2);
        return scroller;
    }
    case Kind::blockquote: {
        auto* frame = new QFrame;
        // The rule names this frame because QLabel is itself a QFrame, and a rule for the type
        // would put the border around the quoted text too.
        frame->setObjectName(QStringLiteral("helpQuote"));
        frame->setStyleSheet(QStringLiteral("#helpQuote { background: %1; border-left: 3px solid %2; border-radius: 6px; }")
                                 .arg(HelpPalette::slate().name(), HelpPalette::royalBlue().name()));
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(18, 12, 18, 12);
        QWidget* text = styledText(block.text, HelpPalette::mist());
        layout->addWidget(text);
        frame->setAccessibleName(text->accessibleName());
        return frame;
    }
    case Kind::unorderedList:
    case Kind::orderedList:
        return makeList(block);
    case Kind::table:
        return makeTable(block);
    case Kind::rule: {
        auto* holder = padded(ruleLine(), 0, 10, 0, 10);
        holder->setAccessibleName(QStringLiteral("Divider"));
        return holder;
    }
    }
    // A kind with no case above still yields an empty widget, which keeps the block numbers in
    // line with the parsed list.
    return new QWidget;
}

QWidget* HelpTopicView::makeList(const HelpBlock& block)
{
    auto* holder = new QWidget;
    holder->setAccessibleName(block.kind == HelpBlock::Kind::orderedList ? QStringLiteral("Numbered list")
                                                                          : QStringLiteral("List"));
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(10, 0, 0, 0);
    grid->setHorizontalSpacing(9);
    grid->setVerticalSpacing(7);
    for (size_t p = 0; p < block.items.size(); ++p) {
        // Numbers come from the position in the list and start at 1, so item 0 shows "1.".
        const QString marker = block.kind == HelpBlock::Kind::orderedList ? QString::number(p + 1) + u'.'
                                                                           : QStringLiteral("\u2022");
        auto* markerLabel = new QLabel(marker);
        markerLabel->setFont(helpFont(15 * m_scale));
        markerLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(HelpPalette::gray228().name()));
        markerLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
        markerLabel->setAccessibleName(marker);
        grid->addWidget(markerLabel, int(p), 0, Qt::AlignTop);
        grid->addWidget(styledText(block.items[p], HelpPalette::gray228()), int(p), 1);
    }
    // All spare width goes to the text. The marker column stays as wide as its widest marker, and
    // right alignment puts the dots of "9." and "10." under each other.
    grid->setColumnStretch(1, 1);
    return holder;
}

QWidget* HelpTopicView::makeTable(const HelpBlock& block)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("helpTable"));
    frame->setAccessibleName(QStringLiteral("Table"));
    frame->setStyleSheet(QStringLiteral("#helpTable { border: 1px solid %1; border-radius: 6px; }")
                             .arg(HelpPalette::gray58().name()));
    auto* grid = new QGridLayout(frame);
    // Keeps the cells off the frame's border of one pixel.
    grid->setContentsMargins(1, 1, 1, 1);
    grid->setSpacing(0);
    const auto cell = [this](const HelpInlineText& text, bool header, const QColor& background) {
        QLabel* label = makeHelpLabel(inlineTextHtml(text), helpFont(14 * m_scale, header ? QFont::DemiBold : QFont::Normal),
                                      header ? HelpPalette::white() : HelpPalette::gray228(), m_openLink);
        label->setAccessibleName(plainText(text));
        label->setContentsMargins(12, 8, 12, 8);
        // An invalid colour means no fill, and the frame behind shows through. A valid one goes
        // into the palette's Window role, which is what the automatic fill paints.
        label->setAutoFillBackground(background.isValid());
        if (background.isValid()) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::Window, background);
            label->setPalette(palette);
        }
        return label;
    };
    // Counts grid rows, which run ahead of the data rows because of the lines between them. With
    // three data rows the header is in row 0, the data in rows 1, 3 and 5, and the lines in rows 2
    // and 4.
    int row = 0;
    for (size_t c = 0; c < block.headers.size(); ++c)
        grid->addWidget(cell(block.headers[c], true, HelpPalette::gray44()), row, int(c));
    ++row;
    // At least 1, so that the lines have a valid span when the table has no headers.
    const int span = std::max<int>(int(block.headers.size()), 1);
    for (size_t r = 0; r < block.rows.size(); ++r) {
        // Shades every second data row, starting with the second.
        const QColor background = r % 2 == 1 ? HelpPalette::gray39() : QColor();
        for (size_t c = 0; c < block.rows[r].size(); ++c)
            grid->addWidget(cell(block.rows[r][c], false, background), row, int(c));
        ++row;
        if (r + 1 < block.rows.size())
            grid->addWidget(ruleLine(), row++, 0, 1, span);
    }
    return frame;
}

}  // namespace ovelmere::help
