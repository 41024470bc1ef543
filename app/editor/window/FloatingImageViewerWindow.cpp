/*
 * Opens photos in free-standing windows, one controller per window, and takes each down after it
 * closes. openViewer builds the controller, whose constructor creates the model, the window and
 * the content view; it then places the window and starts the model's load. From there the model's
 * changed signal calls refresh, which derives the content from the model's current state. Closing
 * runs through closeEvent to windowClosed, which ends the preference observer and has the
 * controller deleted later. The list of open viewers and the cascade point are unguarded statics
 * shared by all controllers, so this code belongs on the GUI thread.
 */
#include "app/editor/window/FloatingImageViewerWindow.h"

#include <algorithm>
#include <cmath>

#include <QActionGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/browse/panes/ExifInfoView.h"
#include "app/browse/panes/SinglePhotoDownloadOverlay.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/gallery/commands/GalleryOpenActions.h"
#include "app/gallery/menus/ClosureMenuItem.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

const QColor kBackdrop(81, 81, 81);
// The details pane's style sheet spells out this same grey, so the two have to change together.
const QColor kPanel(56, 56, 56);
constexpr int kPaneWidth = 280;
constexpr int kCascadeStep = 24;

// Built on first use. The pointers own nothing: openViewer adds a controller and windowClosed
// takes it out before scheduling its deletion, an order that keeps dead pointers out of the list.
std::vector<FloatingImageViewerWindowController*>& viewers()
{
    static std::vector<FloatingImageViewerWindowController*> open;
    return open;
}

// Where the next viewer goes. (0, 0) doubles as "no position yet", which tells openViewer to
// centre the window; windowClosed restores it once the last viewer is gone.
QPoint& cascade()
{
    static QPoint point(0, 0);
    return point;
}

QString displayName(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

QString upperFirst(QString text)
{
    // text[0] needs a character to be there, so an empty text is returned as it is.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

}  // namespace

// ---------------------------------------------------------------- picture

FloatingViewerPicture::FloatingViewerPicture(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Photo"));
}

// A null image is allowed and leaves the bare backdrop.
void FloatingViewerPicture::setImage(QImage image)
{
    m_image = std::move(image);
    update();
}

void FloatingViewerPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackdrop);
    if (m_image.isNull())
        return;
    const QRect room = rect().adjusted(8, 8, -8, -8);
    // A widget 16 pixels or less in either direction has nothing left inside the margins.
    if (room.width() <= 0 || room.height() <= 0)
        return;
    // Gives the largest size that fits, enlarging small photos too. In an 800 × 600 widget the
    // room is 784 × 584, so a 6000 × 4000 photo becomes 784 × 522 and starts at y = 8 + (584 −
    // 522) / 2 = 39.
    const QSize fitted = m_image.size().scaled(room.size(), Qt::KeepAspectRatio);
    const QRect target(room.x() + (room.width() - fitted.width()) / 2, room.y() + (room.height() - fitted.height()) / 2,
                       fitted.width(), fitted.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

// ---------------------------------------------------------------- content

FloatingImageViewerContentView::FloatingImageViewerContentView(FloatingImageViewerModel& model, double textScale,
                                                               QWidget* parent)
    : QWidget(parent), m_model(model), m_textScale(textScale)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    // The same grey as the picture's own fill, so the area looks alike while the picture is
    // hidden.
    palette.setColor(QPalette::Window, kBackdrop);
    setPalette(palette);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_pane = new QScrollArea(this);
    m_pane->setAccessibleName(QStringLiteral("Photo information"));
    m_pane->setFixedWidth(kPaneWidth);
    m_pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pane->setWidgetResizable(true);
    m_pane->setStyleSheet(QStringLiteral("QScrollArea { background: rgb(56,56,56); border: none; }"));
    // Needs no parent here: setWidget below hands it to the scroll area, which then owns it.
    auto* paneContent = new QWidget;
    paneContent->setAutoFillBackground(true);
    QPalette panePalette = paneContent->palette();
    panePalette.setColor(QPalette::Window, kPanel);
    paneContent->setPalette(panePalette);
    auto* paneLayout = new QVBoxLayout(paneContent);
    paneLayout->setContentsMargins(8, 0, 8, 0);
    m_details = new ExifInfoView(nullptr, paneContent);
    paneLayout->addWidget(m_details);
    // Takes up the spare height, which keeps the details at the top of the pane.
    paneLayout->addStretch();
    m_pane->setWidget(paneContent);

    const auto divider = [this] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Plain);
        line->setStyleSheet(QStringLiteral("color: rgb(40,40,40);"));
        return line;
    };
    m_leftDivider = divider();
    m_rightDivider = divider();

    m_imageArea = new QWidget(this);
    m_imageArea->setAccessibleName(QStringLiteral("Picture"));
    // Made before its siblings so that it lies beneath them: Qt stacks later children above
    // earlier ones.
    m_picture = new FloatingViewerPicture(m_imageArea);

    m_pill = new SinglePhotoDownloadOverlay(m_textScale, m_imageArea);
    connect(m_pill, &SinglePhotoDownloadOverlay::cancelClicked, &m_model, &FloatingImageViewerModel::cancelMaterialize);

    m_noPreview = new QWidget(m_imageArea);
    auto* noPreviewLayout = new QVBoxLayout(m_noPreview);
    noPreviewLayout->setSpacing(6);
    m_noPreviewTitle = new QLabel(QStringLiteral("No preview available"), m_noPreview);
    m_noPreviewTitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,166);"));
    m_noPreviewTitle->setAlignment(Qt::AlignCenter);
    noPreviewLayout->addWidget(m_noPreviewTitle);
    m_noPreviewReason = new QLabel(m_noPreview);
    m_noPreviewReason->setStyleSheet(QStringLiteral("color: rgba(255,255,255,128);"));
    m_noPreviewReason->setAlignment(Qt::AlignCenter);
    noPreviewLayout->addWidget(m_noPreviewReason);

    m_banner = new QLabel(m_imageArea);
    m_banner->setTextFormat(Qt::RichText);
    m_banner->setObjectName(QStringLiteral("floatingViewerFallbackBanner"));
    m_banner->setStyleSheet(QStringLiteral("#floatingViewerFallbackBanner { color: rgba(255,255,255,242); "
                                           "background: rgba(0,0,0,153); border-radius: 11px; padding: 6px 12px; }"));
    // Clicks and the context menu reach the picture beneath.
    m_banner->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_placement = new QToolButton(m_imageArea);
    m_placement->setToolTip(QStringLiteral("Show EXIF information"));
    m_placement->setAccessibleName(QStringLiteral("EXIF pane placement"));
    m_placement->setPopupMode(QToolButton::InstantPopup);
    // The corner radius of 13 in the style below is half of this side, which makes the button a
    // circle.
    m_placement->setFixedSize(26, 26);
    m_placement->setStyleSheet(QStringLiteral("QToolButton { color: white; background: rgba(0,0,0,128); "
                                              "border-radius: 13px; } QToolButton::menu-indicator { image: none; }"));
    auto* placementMenu = new QMenu(m_placement);
    placementMenu->setAccessibleName(QStringLiteral("EXIF Information"));
    placementMenu->addSection(QStringLiteral("EXIF Information"));
    // Exclusive by default, so checking one row unchecks the others.
    auto* choices = new QActionGroup(placementMenu);
    const std::pair<const char*, FloatingViewerExifPlacement> rows[] = {
        {"No EXIF", FloatingViewerExifPlacement::hidden},
        {"EXIF on Left", FloatingViewerExifPlacement::left},
        {"EXIF on Right", FloatingViewerExifPlacement::right}};
    for (const auto& [title, placement] : rows) {
        QAction* choice = placementMenu->addAction(QString::fromUtf8(title));
        choice->setCheckable(true);
        // refresh compares this number with the current placement to find the row to check.
        choice->setData(static_cast<int>(placement));
        choices->addAction(choice);
        // The init-capture copies the value, since C++17 does not let a lambda capture a
        // structured binding by name. setChecked does not emit triggered, so refresh can set the
        // check marks without calling back into the model.
        connect(choice, &QAction::triggered, &m_model, [this, placement = placement] { m_model.setExifPlacement(placement); });
    }
    m_placement->setMenu(placementMenu);

    row->addWidget(m_pane);
    row->addWidget(m_leftDivider);
    row->addWidget(m_imageArea, 1);
    row->addWidget(m_rightDivider);
    connect(&m_model, &FloatingImageViewerModel::changed, this, &FloatingImageViewerContentView::refresh);
    // Has to come last: it sets fonts on the widgets made above and ends in the first refresh,
    // which also needs the row and the placement menu complete.
    setTextScale(m_textScale);
}

void FloatingImageViewerContentView::setTextScale(double textScale)
{
    m_textScale = textScale;
    m_noPreviewTitle->setFont(scaledFont(TextStyle::body, textScale));
    m_noPreviewReason->setFont(scaledFont(TextStyle::caption, textScale));
    m_banner->setFont(scaledFont(TextStyle::caption, textScale));
    m_pill->setTextScale(textScale);
    m_details->setTextScale(textScale);
    // New fonts change the size hints, so the overlays have to be placed again, which refresh does
    // at its end.
    refresh();
}

// Works from the model's current state alone, not from what was shown before. Placing the overlays
// comes last because new texts may have changed their sizes.
void FloatingImageViewerContentView::refresh()
{
    const FloatingViewerExifPlacement placement = m_model.exifPlacement();
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->removeWidget(m_pane);
    // With the pane taken out, the row holds left divider, image area and right divider, so
    // count() is 3 and the pane lands at the far right. Index 0 is the far left, which a hidden
    // pane takes as well.
    row->insertWidget(placement == FloatingViewerExifPlacement::right ? row->count() : 0, m_pane);
    m_pane->setVisible(placement != FloatingViewerExifPlacement::hidden);
    m_leftDivider->setVisible(placement == FloatingViewerExifPlacement::left);
    m_rightDivider->setVisible(placement == FloatingViewerExifPlacement::right);
    m_placement->setText(placement == FloatingViewerExifPlacement::left ? QStringLiteral("◧") : QStringLiteral("◨"));
    for (QAction* choice : m_placement->menu()->actions())
        if (choice->isCheckable())
            choice->setChecked(choice->data().toInt() == static_cast<int>(placement));
    m_details->setItem(m_model.record(), m_model.isVideo(), m_model.videoDetails());

    const std::optional<FloatingViewerFallbackReason>& reason = m_model.fallbackReason();
    const bool downloading = m_model.isDownloading();
    const bool hasPicture = !m_model.displayImage().isNull();
    m_picture->setImage(m_model.displayImage());
    // Exactly one of picture, pill and no-preview block is visible. A download shows the pill even
    // if there is a picture; otherwise a picture wins. With neither, the pill stays while decoding
    // runs and the block takes over when it ends.
    m_picture->setVisible(!downloading && hasPicture);
    const int64_t size = static_cast<int64_t>(m_model.record().fileSize);
    const QString path = QFile::decodeName(QByteArray::fromStdString(m_model.record().filePath));
    // A download goes before plain decoding. The last argument is false just when isApple() holds
    // and a cancel has already been requested.
    if (const std::shared_ptr<SinglePhotoDownload>& download = m_model.materializeDownload())
        m_pill->showDownload(download->id().toString(), download->byteCount(),
                             !(download->isApple() && download->isCancelRequested()));
    else if (!hasPicture && m_model.isDecoding())
        m_pill->showLoading(path, size);
    m_pill->setVisible(downloading || (!hasPicture && m_model.isDecoding()));
    m_noPreview->setVisible(!downloading && !hasPicture && !m_model.isDecoding());
    m_noPreviewReason->setVisible(reason.has_value());
    // Standing alone, the reason starts with a capital; the banner puts the same summary unchanged
    // after its dash.
    m_noPreviewReason->setText(reason ? upperFirst(reason->summary()) : QString());
    m_noPreviewReason->setAccessibleName(m_noPreviewReason->text());
    // A reason without a picture is left to the no-preview block.
    const bool banner = hasPicture && reason.has_value();
    m_banner->setVisible(banner);
    if (banner) {
        const QString message = reason->kind == FloatingViewerFallbackReason::Kind::cloudDamaged
                                    ? QStringLiteral("Empty or damaged file — showing the cached thumbnail")
                                    : QStringLiteral("Preview from thumbnail cache — ") + reason->summary();
        // The warning symbol in yellow before the message.
        m_banner->setText(QStringLiteral("<span style=\"color: rgb(255,204,0);\">⚠</span>&nbsp;") +
                          message.toHtmlEscaped());
        m_banner->setAccessibleName(message);
    }
    placeOverlays();
}

// The children of m_imageArea sit in no layout, so their geometry has to be set here after each
// refresh and each resize.
void FloatingImageViewerContentView::placeOverlays()
{
    const QRect area = m_imageArea->rect();
    m_picture->setGeometry(area);
    // Sizes the widget to its content, then centres it: one of 200 × 60 in an area of 800 × 600
    // lands at (300, 270).
    const auto centre = [&area](QWidget* widget) {
        widget->adjustSize();
        const QSize size = widget->sizeHint();
        widget->setGeometry(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                            size.width(), size.height());
    };
    centre(m_pill);
    centre(m_noPreview);
    m_banner->adjustSize();
    const QSize banner = m_banner->sizeHint();
    m_banner->setGeometry((area.width() - banner.width()) / 2, area.height() - banner.height() - 10, banner.width(),
                          banner.height());
    // In an area 800 wide, the 26-pixel button goes to x = 800 − 26 − 10 = 764.
    m_placement->move(area.width() - m_placement->width() - 10, 10);
    // Raised last, the banner covers the button where a small area makes them overlap.
    m_placement->raise();
    m_banner->raise();
}

void FloatingImageViewerContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

// "Open" and the reveal entry are added in any case, the others only if their service is there and
// has something to offer. The model is held through a QPointer, so choosing one of those two
// entries after it is gone does nothing.
QMenu* FloatingImageViewerContentView::buildContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // A copy, so the entries act on the photo the menu was built for even if it stays open for a
    // while.
    const coreapi::ImageRecord record = m_model.record();
    menu->setAccessibleName(displayName(record.fileName));
    QPointer<FloatingImageViewerModel> model(&m_model);
    GalleryOpenActions* opening = m_model.opening();
    const FloatingViewerServices& services = m_model.services();
    // Both functions are tested for being set before offersCompanion is called. The entry keeps
    // its own copy of openInCompanion, as services is a reference into the model.
    if (services.offersCompanion && services.openInCompanion && services.offersCompanion(record))
        menu->addAction(new ClosureMenuItem(QStringLiteral("Open in Vantelle"),
                                            [open = services.openInCompanion, record] { open(record); }, menu));
    if (opening)
        if (QAction* editor = opening->defaultEditorMenuItem(record, menu, GalleryOpenActions::PairWording::byKind))
            menu->addAction(editor);
    menu->addAction(new ClosureMenuItem(QStringLiteral("Open"), [model, record] {
        if (model)
            model->openExternally(record);
    }, menu));
    if (opening) {
        menu->addMenu(opening->openWithMenu(record, menu));
        if (QAction* pair = opening->pairOpenMenuItem(record, menu, GalleryOpenActions::PairWording::byKind))
            menu->addAction(pair);
    }
    menu->addSeparator();
    // Passes no record, unlike "Open": the model settles what to reveal at the moment of the
    // click.
    menu->addAction(new ClosureMenuItem(QStringLiteral("Reveal in the file manager"), [model] {
        if (model)
            model->revealInFileManager();
    }, menu));
    return menu;
}

void FloatingImageViewerContentView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = buildContextMenu(this);
    // popup returns at once, so the menu has to outlive this method. The attribute deletes it on
    // closing; otherwise each right click would leave one more menu with the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// ---------------------------------------------------------------- window

FloatingImageViewerWindow::FloatingImageViewerWindow(FloatingImageViewerWindowController& controller)
    : QWidget(nullptr, Qt::Window), m_controller(controller)
{
}

void FloatingImageViewerWindow::keyPressEvent(QKeyEvent* event)
{
    // Both shortcuts go through close() and so reach closeEvent like the close button. On macOS Qt
    // reports the Command key as ControlModifier.
    if (event->key() == Qt::Key_Escape ||
        (event->key() == Qt::Key_Period && event->modifiers().testFlag(Qt::ControlModifier))) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FloatingImageViewerWindow::closeEvent(QCloseEvent* event)
{
    // The close goes ahead in any case, even with a download running; windowClosed deals with
    // that.
    event->accept();
    m_controller.windowClosed();
}

// ---------------------------------------------------------------- controller

FloatingImageViewerWindowController::FloatingImageViewerWindowController(coreapi::ImageRecord record,
                                                                         FloatingViewerServices services)
{
    // Read first, because services is moved into the model below.
    const double scale = services.preferences ? currentTextScale(*services.preferences) : textScaleForPreference(0);
    // A copy for the title and the size, as record is moved from on the next line.
    const coreapi::ImageRecord shown = record;
    m_model = new FloatingImageViewerModel(std::move(record), std::move(services), this);
    m_window = new FloatingImageViewerWindow(*this);
    m_window->setObjectName(QStringLiteral("floating-image-viewer"));
    // The controller deletes the window in its destructor, so Qt must not delete it on closing as
    // well.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    const QString title = displayName(shown.fileName);
    m_window->setAccessibleName(title);
    // A title bar here has no second line: the pixel size follows the name in it.
    if (shown.pixelWidth && shown.pixelHeight) {
        const QString subtitle = QStringLiteral("%1 × %2").arg(*shown.pixelWidth).arg(*shown.pixelHeight);
        m_window->setWindowTitle(title + QStringLiteral(" — ") + subtitle);
        m_window->setAccessibleDescription(subtitle);
    } else {
        m_window->setWindowTitle(title);
    }
    m_window->setMinimumSize(240, 180);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new FloatingImageViewerContentView(*m_model, scale, m_window);
    layout->addWidget(m_content);
    m_model->setHostWindow(m_window);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
    m_window->resize(initialContentSize(shown, visible));
    // services has been moved away, so the pointer is read back from the model. If it is null, the
    // text size stays as it was on opening.
    m_preferences = m_model->services().preferences;
    if (m_preferences) {
        QPointer<FloatingImageViewerContentView> content(m_content);
        platform::Preferences* preferences = m_preferences;
        m_textSizeObserver = m_preferences->addObserver([content, preferences](const std::string& key) {
            if (key != kTextSizePreferenceKey)
                return;
            // Queued on the application object, the work runs in that object's thread, whichever
            // thread calls the observer. The view may be gone by then, which the QPointer tells;
            // preferences is a plain pointer and has to outlive the queued call.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [content, preferences] {
                if (content)
                    content->setTextScale(currentTextScale(*preferences));
            }, Qt::QueuedConnection);
        });
    }
}

FloatingImageViewerWindowController::~FloatingImageViewerWindowController()
{
    // The window has no parent to delete it. Its content view refers to the model, so it goes
    // here, before QObject's destructor deletes the controller's children.
    delete m_window;
}

// Takes 65% of the visible height and derives the width from the photo's shape; if that passes 80%
// of the visible width, the width is capped and the height derived instead. On 1440 × 900, a 6000
// × 4000 photo gets height 585 and width about 877, below the cap of 1152. An 8000 × 2000 panorama
// would need 2340, so it gets 1152 × 288.
QSize FloatingImageViewerWindowController::initialContentSize(const coreapi::ImageRecord& record,
                                                              const QRect& visibleFrame)
{
    // Height over width. This 3:2 landscape shape holds when a dimension is missing or zero, which
    // also keeps zero out of the divisions below.
    double aspect = 2.0 / 3.0;
    if (record.pixelWidth && *record.pixelWidth != 0 && record.pixelHeight && *record.pixelHeight != 0) {
        aspect = static_cast<double>(*record.pixelHeight) / static_cast<double>(*record.pixelWidth);
        int rotation = record.rotation % 360;
        // In C++ the remainder keeps the sign, so −90 is still −90 here and becomes 270.
        if (rotation < 0)
            rotation += 360;
        // A quarter turn swaps the sides: 6000 × 4000 is then sized as a portrait with aspect 1.5.
        if (rotation == 90 || rotation == 270)
            aspect = 1 / aspect;
    }
    double height = 0.65 * visibleFrame.height();
    double width = height / aspect;
    if (width > 0.8 * visibleFrame.width()) {
        width = 0.8 * visibleFrame.width();
        height = aspect * width;
    }
    // Each minimum applies to its own side, so an extreme shape loses its proportions: with aspect
    // 4, 146 × 585 is widened to 320 × 585.
    return {static_cast<int>(std::lround(std::max(width, 320.0))), static_cast<int>(std::lround(std::max(height, 240.0)))};
}

FloatingImageViewerWindowController* FloatingImageViewerWindowController::openViewer(coreapi::ImageRecord record,
                                                                                    FloatingViewerServices services)
{
    auto* controller = new FloatingImageViewerWindowController(std::move(record), std::move(services));
    viewers().push_back(controller);
    FloatingImageViewerWindow* window = controller->m_window;
    QPoint& point = cascade();
    if (point.isNull()) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
        window->move(visible.center() - QPoint(window->width() / 2, window->height() / 2));
        // If the first window lands at (280, 150), the next two open at (304, 174) and (328, 198).
        point = window->pos() + QPoint(kCascadeStep, kCascadeStep);
    } else {
        window->move(point);
        point += QPoint(kCascadeStep, kCascadeStep);
    }
    window->show();
    window->raise();
    window->activateWindow();
    QPointer<FloatingImageViewerModel> model(&controller->model());
    // The pointer is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while captures would die with this temporary lambda at the first suspension.
    // openViewer does not wait for the load to end.
    [](QPointer<FloatingImageViewerModel> loading) -> QCoro::Task<void> {
        if (loading)
            co_await loading->load();
    }(model);
    return controller;
}

const std::vector<FloatingImageViewerWindowController*>& FloatingImageViewerWindowController::openViewers()
{
    return viewers();
}

QPoint FloatingImageViewerWindowController::cascadePoint()
{
    return cascade();
}

void FloatingImageViewerWindowController::windowClosed()
{
    std::vector<FloatingImageViewerWindowController*>& open = viewers();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    if (open.empty())
        cascade() = QPoint(0, 0);
    if (m_preferences)
        m_preferences->removeObserver(m_textSizeObserver);
    // Cleared so that a second call would not remove the observer again.
    m_preferences = nullptr;
    // A download or decode under way is not cancelled: the model goes once its loading has ended,
    // so a finished download still rebuilds the thumbnail and is announced.
    if (!m_model->isDecoding()) {
        // Deferred because this call comes from the window's own closeEvent, and deleting the
        // controller deletes that window.
        deleteLater();
        return;
    }
    // changed may come several times; the first one that finds decoding over ends the wait. Until
    // then the closed window and its view live on and keep following the model.
    connect(m_model, &FloatingImageViewerModel::changed, this, [this] {
        if (!m_model->isDecoding())
            deleteLater();
    });
}

}  // namespace ovelmere
