#include "app/gallery/faces/GalleryFaceSearchHeader.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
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
    m_caption->setStyleSheet(QStringLiteral("color: #4cd964;"));
    m_titleButton = new QPushButton(this);
    m_titleButton->setFlat(true);
    m_titleButton->setStyleSheet(QStringLiteral("QPushButton { color: #4aa3ff; text-align: left; border: none; }"
                                                "QPushButton:hover:enabled { color: rgb(140, 204, 255); text-decoration: underline; }"
                                                "QPushButton:disabled { color: palette(mid); }"));
    m_titleLabel = new QLabel(this);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #4aa3ff;"));
    m_titleLabel->setToolTip(QStringLiteral("The face search the gallery is showing"));
    const QFont body = scaledFont(TextStyle::body, textScale);
    QFont bold = body;
    bold.setBold(true);
    m_caption->setFont(bold);
    m_titleButton->setFont(body);
    m_titleLabel->setFont(body);
    m_clear = new QToolButton(this);
    m_clear->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear"), style()->standardIcon(QStyle::SP_DialogCloseButton)));
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(kClearHelp);
    m_clear->setAccessibleName(QStringLiteral("Clear Face Search"));
    row->addWidget(m_caption);
    row->addWidget(m_titleButton, 1);
    row->addWidget(m_titleLabel, 1);
    row->addWidget(m_clear);

    connect(m_titleButton, &QPushButton::clicked, this, [this] {
        if (m_search.activePickerRequest())
            m_search.reopenFacePicker(*m_search.activePickerRequest());
    });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search.clearFaceSearchAndReload(); });
    connect(&m_search, &GalleryFaceSearch::faceSearchChanged, this, &GalleryFaceSearchHeader::refresh);
    connect(&m_search.progress(), &FaceRecognitionSearchProgress::changed, this, &GalleryFaceSearchHeader::refresh);
    connect(&m_view, &PhotosView::pageShown, this, &GalleryFaceSearchHeader::refresh);
    refresh();
}

void GalleryFaceSearchHeader::setQuerySlot(QWidget* slot)
{
    slot->setParent(this);
    layout()->addWidget(slot);
}

void GalleryFaceSearchHeader::addCompactItems(QMenu* menu, PhotosView& view, GalleryFaceSearch& search)
{
    if (!view.tabState().faceSearchTitle)
        return;
    QPointer<GalleryFaceSearch> faces(&search);
    if (search.activePickerRequest()) {
        const bool searching = search.progress().isSearching();
        QAction* edit = menu->addAction(QStringLiteral("Edit Face Search…"));
        edit->setEnabled(!searching);
        edit->setToolTip(searching ? kBusyHelp : QStringLiteral("Edit this face search"));
        QObject::connect(edit, &QAction::triggered, menu, [faces] {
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

void GalleryFaceSearchHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The title is cut to the room the row has now.
    if (event->size().width() != event->oldSize().width())
        refresh();
}

void GalleryFaceSearchHeader::refresh()
{
    const std::optional<std::string>& title = m_view.tabState().faceSearchTitle;
    setVisible(title.has_value());
    if (!title)
        return;
    const QString text = QString::fromStdString(*title);
    const bool picker = m_search.activePickerRequest().has_value();
    const bool searching = m_search.progress().isSearching();
    m_titleButton->setVisible(picker);
    m_titleLabel->setVisible(!picker);
    // One line, cut at the end.
    const int room = std::max(80, width() - m_caption->width() - m_clear->width() - 40);
    const QString shown = m_titleLabel->fontMetrics().elidedText(text, Qt::ElideRight, room);
    m_titleButton->setText(shown);
    m_titleButton->setAccessibleName(text);
    m_titleButton->setEnabled(!searching);
    m_titleButton->setToolTip(searching ? kBusyHelp : QStringLiteral("Edit this face search"));
    m_titleLabel->setText(shown);
    m_titleLabel->setAccessibleName(text);
}

}  // namespace ovelmere
