/*
 * Lays out the detail panel: a picture or video above, photo information below, and a draggable
 * divider between them. Setters store their input and then call updateScreen(), which derives all
 * texts and visibilities from the members, and where sizes may change layOutImageRegion(), which
 * divides the height. A drag also runs the other way: the picture's height yields a panel width,
 * which is emitted for the host to apply. The resize this causes comes back through eventFilter
 * and is held until a timer ends the drag, so that the two don't chase each other. A negative
 * stored height means none was chosen, and the picture is then fitted on each layout.
 */
#include "app/browse/panes/DetailPanelView.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <QTimer>
#include <QResizeEvent>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/browse/panes/DetailImageRegion.h"
#include "app/browse/panes/ExifInfoView.h"
#include "app/browse/panes/SinglePhotoDownloadOverlay.h"
#include "app/browse/panes/VideoPlayerView.h"
#include "app/cloud/CloudFileClass.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

namespace {

// The divider between the picture and the information: a clear strip with a faint line across
// its middle.
class DividerHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor line = palette().color(QPalette::PlaceholderText);
        line.setAlphaF(0.35f);
        // The base class is not called, so the style's own grip is not drawn. In a handle 8 high
        // the line lies at row 4.
        painter.fillRect(QRect(0, height() / 2, width(), 1), line);
    }
};

class DividerSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    // QSplitter calls this for each child it takes in, so overriding it is what puts the faint
    // line in place of the standard handle.
    QSplitterHandle* createHandle() override { return new DividerHandle(orientation(), this); }
};

}  // namespace

DetailPanelView::DetailPanelView(KeywordStore* keywordStore, QWidget* parent)
    : QWidget(parent)
    , m_keywordStore(keywordStore)
{
    setObjectName(QStringLiteral("detailPanel"));
    setAccessibleName(QStringLiteral("Detail"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_body = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    m_split = new DividerSplitter(Qt::Vertical, m_body);
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(8);
    m_split->setAccessibleName(QStringLiteral("Resize picture"));

    // A widget created with the splitter as its parent joins it at once. The order of creation
    // therefore makes the picture index 0 and the information index 1, which handle(1), widget(1)
    // and the size lists rely on.
    m_pictureStack = new QStackedWidget(m_split);
    auto* picturePane = new QWidget(m_pictureStack);
    auto* pictureLayout = new QVBoxLayout(picturePane);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    m_image = new DetailImageRegion(picturePane);
    // The overlay and the play button are children of the picture without a layout, so
    // placeOverlays() has to position them after each change of size.
    m_downloadOverlay = new SinglePhotoDownloadOverlay(1.0, m_image);
    // A cancel handler, when set, takes the click in place of the download itself. The download
    // may already be gone by then, hence the second test.
    connect(m_downloadOverlay, &SinglePhotoDownloadOverlay::cancelClicked, this, [this] {
        if (m_cancelDownload)
            m_cancelDownload();
        else if (m_download)
            m_download->requestCancel();
    });
    m_image->installEventFilter(this);
    // The play button: a white triangle on a dark disc over the middle of the picture.
    m_playButton = new QPushButton(QStringLiteral("\u25B6"), m_image);
    m_playButton->setAccessibleName(QStringLiteral("Play video"));
    m_playButton->setToolTip(QStringLiteral("Play video"));
    m_playButton->setFixedSize(64, 64);
    m_playButton->setFlat(true);
    m_playButton->setCursor(Qt::PointingHandCursor);
    m_playButton->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 32px; color: white;"
                                               " background: rgba(0, 0, 0, 140); font-size: 26px; padding-left: 4px; }"));
    pictureLayout->addWidget(m_image, 1);
    m_video = new VideoPlayerView(m_pictureStack);
    // The page order matters: updateScreen() picks page 0 for the picture and page 1 for the video
    // by number.
    m_pictureStack->addWidget(picturePane);
    m_pictureStack->addWidget(m_video);
    connect(m_playButton, &QPushButton::clicked, this, [this] { playVideo(); });
    connect(m_image, &DetailImageRegion::doubleClicked, this, &DetailPanelView::openFloatingViewerRequested);

    auto* infoSection = new QWidget(m_split);
    auto* infoColumn = new QVBoxLayout(infoSection);
    infoColumn->setContentsMargins(0, 0, 0, 0);
    m_exifHeader = new QToolButton(infoSection);
    m_exifHeader->setText(QStringLiteral("EXIF"));
    m_exifHeader->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_exifHeader->setAutoRaise(true);
    connect(m_exifHeader, &QToolButton::clicked, this, [this] { setExifSectionExpanded(!m_exifExpanded); });
    infoColumn->addWidget(m_exifHeader);
    m_infoStack = new QStackedWidget(infoSection);
    m_noPhoto = new QLabel(QStringLiteral("No photo selected"), m_infoStack);
    m_noPhoto->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_noPhoto->setContentsMargins(0, 8, 0, 8);
    m_noPhoto->setForegroundRole(QPalette::PlaceholderText);
    m_noPhoto->setAccessibleName(m_noPhoto->text());
    m_info = new ExifInfoView(m_keywordStore);
    m_infoScroll = new QScrollArea(m_infoStack);
    m_infoScroll->setWidgetResizable(true);
    // A scroll bar that is always there keeps the content's width the same when groups open and
    // close.
    m_infoScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The scroll area takes ownership here, which is why the view was created without a parent.
    m_infoScroll->setWidget(m_info);
    m_infoScroll->setAccessibleName(QStringLiteral("Photo information"));
    QPalette panel = m_infoScroll->palette();
    panel.setColor(QPalette::Window, QColor(56, 56, 56));
    m_infoScroll->setPalette(panel);
    // Page 0 is the text for no photo and page 1 the information; updateScreen() and
    // infoPlaceholderText() use these numbers.
    m_infoStack->addWidget(m_noPhoto);
    m_infoStack->addWidget(m_infoScroll);
    infoColumn->addWidget(m_infoStack, 1);
    // Dragging the divider sizes the picture and asks for the panel width that fits the photo.
    connect(m_split, &QSplitter::splitterMoved, this, [this](int position) { dividerDragChanged(position); });
    m_split->handle(1)->installEventFilter(this);
    m_body->installEventFilter(this);
    m_dividerRelease = new QTimer(this);
    m_dividerRelease->setObjectName(QStringLiteral("dividerRelease"));
    m_dividerRelease->setSingleShot(true);
    m_dividerRelease->setInterval(300);
    connect(m_dividerRelease, &QTimer::timeout, this, &DetailPanelView::releaseDividerResize);
    bodyColumn->addWidget(m_split);
    column->addWidget(m_body, 1);
    // Both calls touch nearly every widget made above, so they have to stay at the end.
    applyTextScale();
    updateScreen();
}

DetailPanelView::~DetailPanelView()
{
    if (m_player)
        m_player->stop();
}

void DetailPanelView::setItem(std::optional<coreapi::ImageRecord> record, bool isVideo,
                              std::optional<coreapi::VideoDetails> videoDetails)
{
    // The same id means the record was merely refreshed, for instance with a new rating, so the
    // running player and the decoded picture are kept.
    const bool samePhoto = record && m_record && record->id == m_record->id;
    if (!samePhoto && m_player) {
        m_player->stop();
        // The view lets go of the player before it is deleted, so it is not left with a dangling
        // pointer.
        m_video->setPlayer(nullptr);
        m_player->deleteLater();
        m_player = nullptr;
    }
    if (!samePhoto)
        m_image->setImage({});
    // Without a record "No photo selected" takes the information's place; the record coming back
    // brings a new information panel, its groups at their first states.
    const bool cameBack = record && !m_record;
    m_record = std::move(record);
    m_isVideo = isVideo;
    if (m_record) {
        if (cameBack)
            m_info->resetGroupStates();
        m_info->setItem(*m_record, isVideo, std::move(videoDetails));
        m_image->setBadges(m_record->flag, m_record->colorLabel, m_record->rating);
    } else {
        m_image->setBadges(std::nullopt, std::nullopt, std::nullopt);
    }
    updateScreen();
    layOutImageRegion();
}

void DetailPanelView::setDecodedImage(QImage image)
{
    m_image->setImage(std::move(image));
    updateScreen();
    layOutImageRegion();  // the photo's proportion is known now
}

void DetailPanelView::setDecoding(bool decoding)
{
    m_isDecoding = decoding;
    updateScreen();
}

void DetailPanelView::setDownload(std::shared_ptr<SinglePhotoDownload> download)
{
    // The old download may live on elsewhere, so its signals are cut before the pointer is
    // replaced; otherwise it would go on refreshing this panel. Null is accepted and takes the
    // download's pill away.
    if (m_download)
        disconnect(m_download.get(), nullptr, this, nullptr);
    m_download = std::move(download);
    if (m_download)
        connect(m_download.get(), &SinglePhotoDownload::changed, this, &DetailPanelView::updateScreen);
    updateScreen();
}

bool DetailPanelView::event(QEvent* event)
{
    // A host that collapses the panel by hiding it takes the information away as well.
    if (event->type() == QEvent::HideToParent)
        m_hiddenByHost = true;
    else if (event->type() == QEvent::ShowToParent && std::exchange(m_hiddenByHost, false))
        m_info->resetGroupStates();
    return QWidget::event(event);
}

bool DetailPanelView::eventFilter(QObject* watched, QEvent* event)
{
    // The start height exists once the divider has moved, so a plain click on it ends no drag.
    if (watched == m_split->handle(1) && event->type() == QEvent::MouseButtonRelease && m_dragStartHeight)
        dividerDragEnded();
    if (watched == m_body && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // The first size is no change of width.
        if (resize->oldSize().width() >= 0 && resize->oldSize().width() != resize->size().width())
            refitImageRegion(resize->size().width(), m_split->height());
        // The layout waits for the next turn of the event loop, outside the resize event. With
        // this panel as its context, the call is dropped if the panel is destroyed first.
        QTimer::singleShot(0, this, [this] { layOutImageRegion(); });
    }
    if (watched == m_image && event->type() == QEvent::Resize)
        placeOverlays();
    if (watched == m_image && event->type() == QEvent::ContextMenu) {
        showContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        // Ending the event here keeps it from travelling up to contextMenuEvent(), which would
        // open a second menu.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DetailPanelView::contextMenuEvent(QContextMenuEvent* event)
{
    showContextMenu(event->globalPos());
    event->accept();
}

void DetailPanelView::showContextMenu(const QPoint& globalPosition)
{
    if (!m_record || !m_contextMenuContent)
        return;
    // The callback may return null for no menu. A menu it does return deletes itself on closing,
    // so the callback must not hand out one that it means to use again; popup() returns at once,
    // so it can't be deleted here.
    QMenu* menu = m_contextMenuContent(*m_record, this);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void DetailPanelView::placeOverlays()
{
    const QRectF picture = m_image->pictureRect();
    // Without a drawn picture the button falls back to the middle of the region. The pill goes by
    // the region in either case and is cut down to it: a hint 200 wide in a region 120 wide gives
    // 120 at x = 0.
    const QPointF middle = picture.isEmpty() ? QPointF(m_image->rect().center()) : picture.center();
    m_playButton->move(int(middle.x()) - m_playButton->width() / 2, int(middle.y()) - m_playButton->height() / 2);
    const QSize size = m_downloadOverlay->sizeHint().boundedTo(m_image->size());
    m_downloadOverlay->setGeometry((m_image->width() - size.width()) / 2, (m_image->height() - size.height()) / 2,
                                   size.width(), size.height());
}

// The first play checks the file on a worker thread and resumes here afterwards. Once a player
// exists, the check is skipped and playback just continues.
QCoro::Task<void> DetailPanelView::playVideo()
{
    if (!m_record || !m_isVideo)
        co_return;
    if (!m_player) {
        // The panel can be destroyed or shown another photo while the coroutine waits, so the
        // pointer is guarded and the id and path are copied beforehand.
        QPointer self(this);
        const int64_t id = m_record->id;
        const std::string path = m_record->filePath;
        QFuture<CloudFileClass> classifying = QtConcurrent::run([path] { return classifyCloudFile(path); });
        const CloudFileClass fileClass = co_await std::move(classifying);
        // A panel hidden during the check, as its host's collapse hides it, plays nothing.
        if (!self || !m_record || m_record->id != id || !m_isVideo || !isVisible())
            co_return;
        // Reading an online-only file would fetch it; one whose allocation is unknown may be one.
        if (fileClass == CloudFileClass::placeholder || fileClass == CloudFileClass::unknownAllocation)
            co_return;
    }
    // This is tested again because a second click during the wait may have created the player
    // already.
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        m_video->setPlayer(m_player);
        // A local file URL: the path is data, never interpreted by a shell.
        m_player->setSource(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(m_record->filePath))));
    }
    m_player->play();
    updateScreen();
}

bool DetailPanelView::isPlaying() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

void DetailPanelView::dropPlayer()
{
    if (!m_player)
        return;
    m_player->pause();
    m_video->setPlayer(nullptr);
    // Deletion waits for the event loop, so this can be called from a handler of the player's own
    // signals.
    m_player->deleteLater();
    m_player = nullptr;
    updateScreen();
}

void DetailPanelView::setTextScale(double textScale)
{
    if (textScale == m_textScale)
        return;
    m_textScale = textScale;
    applyTextScale();
}

void DetailPanelView::applyTextScale()
{
    QFont section = scaledFont(TextStyle::subheadline, m_textScale);
    section.setWeight(QFont::DemiBold);
    m_exifHeader->setFont(section);
    m_noPhoto->setFont(scaledFont(TextStyle::caption, m_textScale));
    m_image->setTextScale(m_textScale);
    m_downloadOverlay->setTextScale(m_textScale);
    m_info->setTextScale(m_textScale);
    // New fonts can change the pill's size hint, so the overlays are placed last.
    placeOverlays();
}

void DetailPanelView::setExifSectionExpanded(bool expanded)
{
    // The groups are reset on the step from closed to open alone, so the old state has to be read
    // before it is overwritten.
    if (expanded && !m_exifExpanded)
        m_info->resetGroupStates();
    m_exifExpanded = expanded;
    updateScreen();
    layOutImageRegion();
}

// Unlike storeImageRegionHeight(), this emits no signal, so a host can hand a saved height back
// without hearing its own value again. A negative height returns the picture to automatic fitting.
void DetailPanelView::setImageRegionHeight(double height)
{
    m_imageRegionHeight = height;
    layOutImageRegion();
}

double DetailPanelView::largestImageRegionHeight(double availableHeight)
{
    // 100 is kept for the information and 16 for spacing, but the picture gets at least 100
    // itself. A body of 800 allows 684; one of 150 still gives 100.
    return std::max(availableHeight - 100 - 16, 100.0);
}

std::optional<double> DetailPanelView::fittedImageRegionHeight(std::optional<double> ratio, double availableHeight,
                                                               double availableWidth)
{
    if (!ratio)
        return std::nullopt;
    const double content = std::max(availableWidth - 16 - 8, 0.0);
    // The ratio is height to width. With 0.75, a height of 800 and a width of 400, the content is
    // 376 wide and the result 376 * 0.75 + 8 = 290. A portrait of 1.5 at width 600 would need 872
    // and is held to 0.85 * 800 = 680.
    const double natural = content * *ratio + 8;
    return std::min(largestImageRegionHeight(availableHeight), std::max(std::min(0.85 * availableHeight, natural), 100.0));
}

double DetailPanelView::resolvedImageRegionHeight(std::optional<double> ratio, double stored, double availableHeight,
                                                  double availableWidth)
{
    double height = stored;
    // Without a stored height the fitted one is used, or half the body when the proportion is
    // unknown. A stored height is only brought into range: 900 in a body of 800 becomes 684.
    if (stored < 0) {
        if (const std::optional<double> fitted = fittedImageRegionHeight(ratio, availableHeight, availableWidth))
            return *fitted;
        height = 0.5 * availableHeight;
    }
    return std::min(largestImageRegionHeight(availableHeight), std::max(height, 100.0));
}

std::optional<double> DetailPanelView::preferredPanelWidth(std::optional<double> ratio, double height)
{
    if (!ratio || *ratio <= 0)
        return std::nullopt;
    // This undoes the sum in fittedImageRegionHeight(): a height of 290 at ratio 0.75 gives 282 /
    // 0.75 + 24 = 400. Ratios of zero or less were turned away above because of the division.
    return std::max(height - 8, 0.0) / *ratio + 8 + 16;
}

std::optional<double> DetailPanelView::imageHeightToWidthRatio() const
{
    const QSize decoded = m_image->imageSize();
    // The decoded picture takes precedence over the record's numbers, which serve until it
    // arrives. A missing and a zero size both count as unknown, so there is no division by zero.
    if (decoded.width() >= 1 && decoded.height() >= 1)
        return double(decoded.height()) / double(decoded.width());
    if (m_record && m_record->pixelWidth.value_or(0) != 0 && m_record->pixelHeight.value_or(0) != 0)
        return double(*m_record->pixelHeight) / double(*m_record->pixelWidth);
    return std::nullopt;
}

void DetailPanelView::storeImageRegionHeight(double height)
{
    if (height == m_imageRegionHeight)
        return;
    // The member is set before the signal, so a handler that reads the height or lays out again
    // finds the new value.
    m_imageRegionHeight = height;
    emit imageRegionHeightChanged(height);
}

void DetailPanelView::layOutImageRegion()
{
    // Before the first layout there is no height to divide.
    if (m_split->height() <= 0)
        return;
    if (!m_exifExpanded) {
        // The closed section keeps its header's height; the picture takes the rest.
        const int section = m_split->widget(1)->sizeHint().height();
        m_split->setSizes({std::max(0, m_split->height() - section), section});
        return;
    }
    const double available = m_split->height();
    const double height = resolvedImageRegionHeight(imageHeightToWidthRatio(), m_imageRegionHeight, available,
                                                    m_body->width());
    // With 800 available and a height of 290, the information gets 800 - 290 - 8 = 502. Sizes are
    // set only when the picture's differs.
    const int picture = static_cast<int>(height);
    // The divider's strip takes its share of the body too; sizes that also count it would be
    // scaled down, the picture with them.
    if (m_split->sizes().value(0) != picture)
        m_split->setSizes({picture, std::max(0, static_cast<int>(available) - picture - m_split->handleWidth())});
}

void DetailPanelView::refitImageRegion(double width, double height)
{
    // During a drag and the short wait after it, the latest size is just noted;
    // releaseDividerResize() uses it. Fitting at once would change the height under the user's
    // pointer.
    if (m_dividerResizeActive) {
        m_deferredBodySize = QSizeF(width, height);
        return;
    }
    // With no stored height there is nothing to update, as the layout fits the picture by itself.
    if (m_dragStartHeight || m_imageRegionHeight < 0)
        return;
    if (const std::optional<double> fitted = fittedImageRegionHeight(imageHeightToWidthRatio(), height, width))
        storeImageRegionHeight(*fitted);
}

void DetailPanelView::dividerDragChanged(double height)
{
    const double available = m_split->height();
    const double largest = largestImageRegionHeight(available);
    // The value marks a drag in progress, and is taken before the stored height changes below.
    if (!m_dragStartHeight)
        m_dragStartHeight = resolvedImageRegionHeight(imageHeightToWidthRatio(), m_imageRegionHeight, available,
                                                      m_body->width());
    // A new drag may start before the last one's timer has run out. Stopping it keeps the hold in
    // force, and a size left from that drag is dropped.
    m_dividerRelease->stop();
    m_dividerResizeActive = true;
    m_deferredBodySize.reset();
    const double dragged = std::min(largest, std::max(height, 100.0));
    const std::optional<double> ratio = imageHeightToWidthRatio();
    const std::optional<double> width = preferredPanelWidth(ratio, dragged);
    if (!width) {
        storeImageRegionHeight(dragged);
        layOutImageRegion();
        return;
    }
    // The width is limited to 320 to 680 and the height then follows from it. At ratio 0.75 in a
    // body of 800, a drag to 600 asks for a width of 813, gets 680 and so a height of 656 * 0.75 +
    // 8 = 500: the divider stops there.
    const double clamped = std::min(680.0, std::max(320.0, *width));
    storeImageRegionHeight(fittedImageRegionHeight(ratio, available, clamped).value_or(dragged));
    layOutImageRegion();
    // The host may resize the panel straight from this signal, so the height is stored and laid
    // out before it.
    emit preferredPanelWidthChanged(clamped);
}

void DetailPanelView::dividerDragEnded()
{
    // The resize hold stays on until the timer fires, as the host's last width changes may arrive
    // after the mouse button is released.
    m_dragStartHeight.reset();
    emit preferredPanelWidthChangeEnded();
    // Width changes are held back for a moment, then the last one refits the picture once.
    m_dividerRelease->start();
}

void DetailPanelView::releaseDividerResize()
{
    // The hold is lifted first, so later resizes are handled directly again. Without a noted size
    // or a known proportion, the stored height stays.
    m_dividerResizeActive = false;
    if (m_deferredBodySize)
        if (const std::optional<double> fitted = fittedImageRegionHeight(
                imageHeightToWidthRatio(), m_deferredBodySize->height(), m_deferredBodySize->width()))
            storeImageRegionHeight(*fitted);
    m_deferredBodySize.reset();
    layOutImageRegion();
}

QString DetailPanelView::placeholderText() const
{
    if (!m_record)
        return QStringLiteral("Double-click a photo to view it");
    // While a download or a decode runs its pill stands there instead.
    return m_download || m_isDecoding ? QString() : QStringLiteral("No preview");
}

QString DetailPanelView::infoPlaceholderText() const
{
    return m_infoStack->currentIndex() == 0 ? m_noPhoto->text() : QString();
}

// Brings every part of the panel in line with the members. It changes none of the panel's own
// state, so it can be called after any change and as often as needed.
void DetailPanelView::updateScreen()
{
    m_image->setPlaceholder(placeholderText());
    // An original downloading shows its pill with Cancel; one read from disk the loading pill.
    // A size no signed 64-bit count holds gives the pill no byte count.
    constexpr uint64_t kLargestByteCount = uint64_t(std::numeric_limits<int64_t>::max()) - 1;
    // A size of zero counts as unknown too.
    const std::optional<int64_t> bytes = m_record && m_record->fileSize > 0 && m_record->fileSize <= kLargestByteCount
                                             ? std::optional<int64_t>(static_cast<int64_t>(m_record->fileSize))
                                             : std::nullopt;
    if (m_download) {
        // The last argument becomes false for one case: a download whose isApple() holds and whose
        // cancel has been requested.
        m_downloadOverlay->showDownload(m_download->id().toString(), m_download->byteCount(),
                                        !(m_download->isApple() && m_download->isCancelRequested()));
    } else if (m_isDecoding && m_record) {
        m_downloadOverlay->showLoading(QFile::decodeName(QByteArray::fromStdString(m_record->filePath)), bytes);
    }
    m_downloadOverlay->setVisible(m_download || (m_isDecoding && m_record));
    // A download stands in the picture's place.
    m_image->setPictureShown(!m_download);
    // This follows the calls above because they change the pill's size hint and, through
    // setPictureShown(), the picture's rectangle.
    placeOverlays();
    m_pictureStack->setCurrentIndex(m_player && m_isVideo ? 1 : 0);
    // It stands on the picture only: over a download's or a decode's pill the pill alone shows,
    // and without a decoded picture "No preview" does.
    m_playButton->setVisible(m_record && m_isVideo && !m_player && !m_download && !m_isDecoding &&
                             !m_image->imageSize().isEmpty());
    m_exifHeader->setArrowType(m_exifExpanded ? Qt::DownArrow : Qt::RightArrow);
    m_exifHeader->setAccessibleName(QStringLiteral("EXIF"));
    m_exifHeader->setAccessibleDescription(m_exifExpanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    m_exifHeader->setToolTip(m_exifExpanded ? QStringLiteral("Activate to collapse EXIF information")
                                            : QStringLiteral("Activate to expand EXIF information"));
    m_infoStack->setVisible(m_exifExpanded);
    m_infoStack->setCurrentIndex(m_record ? 1 : 0);
    // With the section closed the divider goes too, as layOutImageRegion() then fixes the lower
    // part at its header's height.
    m_split->handle(1)->setEnabled(m_exifExpanded);
    m_split->handle(1)->setVisible(m_exifExpanded);
    m_split->handle(1)->setCursor(Qt::SizeVerCursor);
}

}  // namespace ovelmere
