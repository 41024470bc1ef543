/*
 * Builds the header row that names the shown face search and lets the user edit or end it, and
 * offers the same commands for a compact menu. Clicks go to the GalleryFaceSearch, and the row
 * learns the outcome through signals that all lead to refresh(), which reads the tab's title, the
 * active picker request and the progress afresh. The title exists twice, as a button and as a
 * label, and refresh() shows one of them according to whether there is a picker request to reopen.
 */
#include "app/gallery/faces/GalleryFaceSearchHeader.h"

#include <cmath>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QToolButton>

#include "app/gallery/faces/GalleryFaceSearch.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

namespace {

const QString kBusyHelp =
    QStringLiteral("A face search is already running. Stop it first, with the Stop button beside its progress bar.");
const QString kClearHelp = QStringLiteral("End the face search. Any query stays applied.");

// Readable on the query bar's grey (81, 81, 81), each above 4.5:1: the caption's green and the
// title's blue, lighter at hover, light grey while a face search runs.
const QString kCaptionStyle = QStringLiteral("color: #69df7e;");
const QString kTitleStyle = QStringLiteral("color: #9cccff;");
const QString kTitleButtonStyle =
    QStringLiteral("QPushButton { color: #9cccff; text-align: left; border: none; }"
                   "QPushButton:hover:enabled { color: rgb(140, 204, 255); text-decoration: underline; }"
                   "QPushButton:disabled { color: #d0d0d0; }");

}  // namespace

GalleryFaceSearchHeader::GalleryFaceSearchHeader(PhotosView& view, GalleryFaceSearch& search, double textScale,
                                                 QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_search(search)
{
    setObjectName(QStringLiteral("faceSearchHeader"));
    setAccessibleName(QStringLiteral("Face Search"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    m_caption = new QLabel(QStringLiteral("Face Search:"), this);
    m_caption->setStyleSheet(kCaptionStyle);
    m_titleButton = new FittedHeaderLink;
    m_titleButton->setParent(this);
    m_titleButton->setFlat(true);
    m_titleButton->setStyleSheet(kTitleButtonStyle);
    m_titleLabel = new FittedHeaderLabel(this);
    m_titleLabel->setStyleSheet(kTitleStyle);
    m_titleLabel->setToolTip(QStringLiteral("The face search the gallery is showing"));
    // This dereferences the caption and both title widgets, so it must come after all three are
    // created.
    setTextScale(textScale);
    m_clear = new QToolButton(this);
    m_clear->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear"), style()->standardIcon(QStyle::SP_DialogCloseButton)));
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(kClearHelp);
    m_clear->setAccessibleName(QStringLiteral("Clear Face Search"));
    row->addWidget(m_caption);
    // Button and label both have stretch 1. A hidden widget takes no room in the layout, so
    // whichever is shown gets the spare width.
    row->addWidget(m_titleButton, 1);
    row->addWidget(m_titleLabel, 1);
    row->addWidget(m_clear);

    connect(m_titleButton, &QPushButton::clicked, this, [this] {
        if (m_search.activePickerRequest())
            m_search.reopenFacePicker(*m_search.activePickerRequest());
    });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search.clearFaceSearchAndReload(); });
    // These connections cover what refresh() reads: the tab's face search, whether a search is
    // running, and the page now shown.
    connect(&m_search, &GalleryFaceSearch::faceSearchChanged, this, &GalleryFaceSearchHeader::refresh);
    connect(&m_search.progress(), &FaceRecognitionSearchProgress::changed, this, &GalleryFaceSearchHeader::refresh);
    connect(&m_view, &PhotosView::pageShown, this, &GalleryFaceSearchHeader::refresh);
    // No signal has arrived yet, so this first call sets the row's visibility and text from the
    // current state.
    refresh();
}

void GalleryFaceSearchHeader::setTextScale(double textScale)
{
    // The title is cut no shorter than this, so the header never asks for less than a readable start.
    const int leastTitle = static_cast<int>(std::lround(80 * textScale));
    // Either widget may be the one shown, so both get the same floor; at a text scale of 1.5 it is
    // 80 × 1.5 = 120.
    m_titleButton->setLeastTextWidth(leastTitle);
    m_titleLabel->setLeastTextWidth(leastTitle);
    const QFont body = scaledFont(TextStyle::body, textScale);
    QFont bold = body;
    bold.setBold(true);
    m_caption->setFont(bold);
    m_titleButton->setFont(body);
    m_titleLabel->setFont(body);
}

// The header becomes the slot's parent, so it deletes the slot with itself and hides it whenever
// refresh() hides the header. Each call appends to the end of the row; a former slot is not
// removed.
void GalleryFaceSearchHeader::setQuerySlot(QWidget* slot)
{
    slot->setParent(this);
    layout()->addWidget(slot);
}

// Title, request and progress are read once, while the menu is being filled. A menu kept for
// longer does not follow later changes, so it has to be filled again.
void GalleryFaceSearchHeader::addCompactItems(QMenu* menu, PhotosView& view, GalleryFaceSearch& search)
{
    if (!view.tabState().faceSearchTitle)
        return;
    // The actions may outlive the search object; the guarded pointer turns null when that object
    // is destroyed, and the handlers then do nothing.
    QPointer<GalleryFaceSearch> faces(&search);
    if (search.activePickerRequest()) {
        const bool searching = search.progress().isSearching();
        QAction* edit = menu->addAction(QStringLiteral("Edit Face Search…"));
        edit->setEnabled(!searching);
        edit->setToolTip(searching ? kBusyHelp : QStringLiteral("Edit this face search"));
        QObject::connect(edit, &QAction::triggered, menu, [faces] {
            // The request is tested again because it may have been cleared between filling the
            // menu and choosing the item.
            if (faces && faces->activePickerRequest())
                faces->reopenFacePicker(*faces->activePickerRequest());
        });
    }
    QAction* clear = menu->addAction(QStringLiteral("Clear Face Search"));
    clear->setToolTip(kClearHelp);
    QObject::connect(clear, &QAction::triggered, menu, [faces] {
        if (faces)
            faces->clearFaceSearchAndReload();
    });
    menu->addSeparator();
}

void GalleryFaceSearchHeader::refresh()
{
    const std::optional<std::string>& title = m_view.tabState().faceSearchTitle;
    setVisible(title.has_value());
    // The children keep their old text while hidden; it is rewritten before the next title is
    // shown.
    if (!title)
        return;
    const QString text = QString::fromStdString(*title);
    const bool picker = m_search.activePickerRequest().has_value();
    const bool searching = m_search.progress().isSearching();
    m_titleButton->setVisible(picker);
    m_titleLabel->setVisible(!picker);
    // Both keep the whole title and fit it to their width as they draw.
    m_titleButton->setText(text);
    m_titleButton->setAccessibleName(text);
    // Only editing waits for a running search; the clear button is left enabled.
    m_titleButton->setEnabled(!searching);
    m_titleButton->setToolTip(searching ? kBusyHelp : QStringLiteral("Edit this face search"));
    m_titleLabel->setText(text);
    m_titleLabel->setAccessibleName(text);
}

}  // namespace ovelmere
