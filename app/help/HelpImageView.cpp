/*
 * Shows one illustration without holding it: each query looks the path up in the shared cache. The
 * constructor pins and loads the path, and each imagesChanged for it leads to refresh(), which
 * adds or removes the notice and asks for a new layout and repaint. The height follows the same
 * state, so it changes as the read ends or the entry is dropped.
 */
#include "app/help/HelpImageView.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "app/help/HelpPalette.h"
#include "app/help/HelpStyle.h"
#include "app/help/HelpTopicLoader.h"

namespace ovelmere::help {

namespace {

constexpr int kVerticalPaddingPx = 4;
constexpr double kCornerRadius = 8;

}  // namespace

HelpImageView::HelpImageView(QString alt, QString reference, double textScale, HelpImageCache& cache,
                             const HelpTopicLoader& loader, QWidget* parent)
    : QWidget(parent)
    , m_alt(std::move(alt))
    , m_reference(std::move(reference))
    , m_textScale(textScale)
    , m_cache(cache)
    , m_path(loader.illustrationPath(m_reference))
{
    setAccessibleName(m_alt.isEmpty() ? QStringLiteral("Help illustration") : m_alt);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // No layout: a widget with one answers for its height itself, and this one's height follows its picture.

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 102));
    setGraphicsEffect(shadow);

    // An unresolved path equals no string, so such a view ignores every signal.
    connect(&m_cache, &HelpImageCache::imagesChanged, this, [this](const QString& changed) {
        if (m_path == changed)
            refresh();
    });
    if (m_path) {
        // Pinned before loading, so the picture is already exempt from eviction when it is stored.
        m_pin = m_cache.pin(*m_path);
        m_cache.load(*m_path);
    }
    // Needed even after load(): a picture already in the cache sends no signal.
    refresh();
}

HelpImageView::~HelpImageView()
{
    // The cache is held by reference and must outlive the view. A pin from before a reset is
    // ignored there.
    if (m_pin)
        m_cache.unpin(*m_pin);
}

// The pointer leads into the cache, so it is fetched for each use and not kept.
const HelpImage* HelpImageView::picture() const
{
    if (!m_path)
        return nullptr;
    const HelpImageCache::Entry entry = m_cache.image(*m_path);
    return entry && entry->has_value() ? &**entry : nullptr;
}

bool HelpImageView::showsNotice() const
{
    if (!m_path)
        return true;
    const HelpImageCache::Entry entry = m_cache.image(*m_path);
    // An absent entry means no result yet, or one that was dropped, and shows no notice; only a
    // stored failure does.
    return entry && !entry->has_value();
}

bool HelpImageView::showsPicture() const
{
    return picture() != nullptr;
}

void HelpImageView::refresh()
{
    // The notice exists only while it shows: a hidden label would still be read out by a
    // screen reader, calling a shipped picture missing while it loads or after it is shown.
    const bool notice = showsNotice();
    if (notice && !m_notice) {
        m_notice = new QLabel(QStringLiteral("[missing image: %1]").arg(m_reference), this);
        m_notice->setFont(helpFont(13 * m_textScale));
        m_notice->setAccessibleName(m_notice->text());
        m_notice->setContentsMargins(8, 2, 8, 2);
        m_notice->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; }")
                                    .arg(HelpPalette::missingImageText().name(), HelpPalette::missingImageBackground().name()));
        placeNotice();
        // A child created after its parent is visible stays hidden until shown explicitly.
        m_notice->show();
    } else if (!notice && m_notice) {
        delete m_notice;
        m_notice = nullptr;
    }
    // The shadow belongs to the picture: the notice is drawn flat.
    if (graphicsEffect())
        graphicsEffect()->setEnabled(showsPicture());
    updateGeometry();
    update();
}

void HelpImageView::placeNotice()
{
    if (!m_notice)
        return;
    // Cut to the view's size, then centred at the top: 300 wide in a 720 view starts at 210.
    const QSize notice = m_notice->sizeHint().boundedTo(size());
    m_notice->setGeometry((width() - notice.width()) / 2, 0, notice.width(), notice.height());
}

int HelpImageView::heightForWidth(int width) const
{
    // A 1440 x 900 picture in a 720 column takes 450 plus 8 of padding, 458.
    if (const HelpImage* image = picture(); image && image->image.width() > 0)
        return int(double(width) * image->image.height() / image->image.width()) + 2 * kVerticalPaddingPx;
    if (m_notice)
        return m_notice->sizeHint().height();
    return 0;  // still being read: takes no height
}

QSize HelpImageView::sizeHint() const
{
    // A nominal width for the hint alone; the real height comes from heightForWidth().
    const int width = 720;
    return {width, heightForWidth(width)};
}

void HelpImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeNotice();
}

void HelpImageView::paintEvent(QPaintEvent*)
{
    const HelpImage* image = picture();
    if (!image)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The half-pixel inset puts the one-pixel outline on whole pixels: at height 458 the frame
    // runs from 4.5 to 453.5, and its stroke covers 4 to 454.
    const QRectF target(0.5, kVerticalPaddingPx + 0.5, width() - 1.0,
                        height() - 2.0 * kVerticalPaddingPx - 1.0);
    QPainterPath clip;
    clip.addRoundedRect(target, kCornerRadius, kCornerRadius);
    painter.save();
    painter.setClipPath(clip);
    painter.drawImage(target, image->image);
    // Lifts the clip before the outline is drawn, or the outer half of its stroke would be cut
    // off.
    painter.restore();
    painter.setPen(QPen(HelpPalette::gray58(), 1));
    painter.drawPath(clip);
}

}  // namespace ovelmere::help
