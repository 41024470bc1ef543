/*
 * Shows the panel in which people, and then regions of them, are picked for a mask, along with the
 * dialog that names a person. The controller's session holds the selection and the stage; the
 * panel only draws it. A click calls the controller, its stateChanged signal queues a single
 * rebuild, and the rebuild replaces the whole content with widgets made from the session. What
 * must outlast a rebuild, such as the start time of a progress estimate, the text scale and the
 * naming dialog, is therefore kept in the panel and not in its content. People are named
 * throughout by their offset in the session's analysis.
 */
#include "app/editor/masks/EditorSemanticChooserSheet.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/masks/EditorMaskComponentControls.h"
#include "app/editor/masks/EditorMaskingWorkspaceSupport.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"

namespace ovelmere {

using editing::PersonRegion;

namespace {

// The tile's size at scale 1. The width is also the unit for the drawn placeholder, so changing it
// alters the proportions of the head and shoulders too.
constexpr double kTileWidth = 62;
constexpr double kTileHeight = 72;

// Sets the size outright instead of multiplying the size the base already has, so passing an
// already scaled font does not scale it twice: 10 points at scale 1.25 give 12.5 whatever the
// base's size.
QFont scaledSystemFont(const QFont& base, double points, double scale)
{
    QFont font = base;
    font.setPointSizeF(points * scale);
    return font;
}

// One estimate serves each stage that shows a progress status, both the analysis and the
// preparation of regions.
constexpr double kStageEstimateSeconds = 2.4;

}  // namespace

// Needs an open session, which it dereferences for the identity. The label is part of that
// identity, so a label that changed its wording during a stage would restart the estimate.
EstimatedProgressStatus* EditorSemanticChooserSheet::estimatedStatus(const QString& label, QWidget* parent)
{
    // A panel rebuilt while the stage runs keeps its start; a new session or stage, or the same
    // stage begun again after a panel without it, starts again.
    const QString identity = QString::fromStdString(m_controller.session()->id.toString()) + label;
    // The shown identity is that of the panel being replaced. Two rebuilds in a row with "Finding
    // people…" in one session match and keep the start; a following "Preparing regions…" does not
    // match and takes a new one.
    if (m_shownEstimateIdentity != identity)
        m_estimateStart = m_now ? m_now() : QDateTime::currentDateTimeUtc();
    // Recorded for the next rebuild to compare with. A rebuild that shows no status leaves it
    // empty, and that is how a stage begun again later gets a fresh start.
    m_estimateIdentity = identity;
    auto* status = new EstimatedProgressStatus(label, kStageEstimateSeconds, Qt::Horizontal, int(std::lround(90 * m_scale)),
                                               int(std::lround(6 * m_scale)), m_estimateStart, parent);
    status->setObjectName(QStringLiteral("editorSemanticChooserStatus"));
    QLabel* text = status->labelView();
    text->setFont(scaledSystemFont(text->font(), 10, m_scale));
    text->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray136));
    return status;
}

namespace {

// The head-and-shoulders tile of a person card, or the placeholder without a portrait.
QPixmap headshotTile(const std::optional<QImage>& headshot, bool selected, QSizeF size)
{
    const int width = int(std::lround(size.width())), height = int(std::lround(size.height()));
    QPixmap tile(width, height);
    tile.fill(QColor(0, 0, 0, 31));
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // The half pixel inset puts the path on pixel centres, so the one pixel outline drawn along it
    // later falls on whole pixels and is not cut at the tile's edge.
    clip.addRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 5, 5);
    painter.setClipPath(clip);
    if (headshot && !headshot->isNull()) {
        // The portrait covers the tile and loses what sticks out. A 200 by 200 picture on a 62 by
        // 72 tile becomes 72 by 72 and is drawn from x = (62 - 72) / 2 = -5, so 5 pixels are cut
        // on each side.
        const QImage filled = headshot->scaled(width, height, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawImage(QPoint((width - filled.width()) / 2, (height - filled.height()) / 2), filled);
    } else {
        // A head over shoulders, drawn: no symbol font can be counted on.
        painter.setPen(Qt::NoPen);
        painter.setBrush(EditorPalette::gray136);
        const double unit = width / kTileWidth;
        painter.drawEllipse(QPointF(width / 2.0, height * 0.38), 9 * unit, 9 * unit);
        // Qt counts angles in sixteenths of a degree, so 180 * 16 is a half turn: the upper half
        // of the ellipse, closed by a straight line, makes the shoulders.
        painter.drawChord(QRectF(width / 2.0 - 18 * unit, height * 0.56, 36 * unit, 30 * unit), 0, 180 * 16);
    }
    // The outline runs along the clip path itself, so with clipping still on the outer half of its
    // stroke would be lost.
    painter.setClipping(false);
    painter.setPen(QPen(selected ? QColor(EditorPalette::selectedBlue) : EditorPalette::gray119, selected ? 2 : 1));
    painter.drawPath(clip);
    return tile;
}

// A selectable row of the chooser, drawn over the row style's fill: an optional head-shot tile,
// the selection mark (a ticked accent disc, or a grey ring), a title and an optional second line.
class ChoiceRow : public QAbstractButton {
public:
    // What a row draws besides its text. Sizes and fonts come in already scaled, as the row
    // applies no scale of its own to them. Without a tile the mark moves to the left edge, and an
    // empty detail takes neither a line nor the line spacing.
    struct Content {
        std::optional<QPixmap> tile{};
        double markSize = 13;
        double spacing = 8;
        QFont titleFont{};
        QColor titleColour{};
        // The most lines the title may take; titleBlockHeight caps the height there and the
        // painter clips the rest.
        int titleLines = 1;
        QString detail{};
        QFont detailFont{};
        QColor detailColour{};
        bool detailWraps = false;  // else one line, cut short
        double lineSpacing = 1;
    };

    // The button's text may hold the title and the detail on separate lines, but paintEvent takes
    // only the title from it and the detail from the content, so callers pass the detail in both
    // places.
    ChoiceRow(const QString& text, Content content, bool selected, QWidget* parent)
        : QAbstractButton(parent), m_content(std::move(content))
    {
        setText(text);
        setCheckable(true);
        setChecked(selected);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setStandIn(qCeil(contentHeight(-1)) + 4);
        setEditorButtonStyle(this, EditorHoverRowButtonStyle{selected});
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractButton::resizeEvent(event);
        // A wrapping second line takes as many lines as the new width needs.
        if (!m_content.detailWraps || m_content.detail.isEmpty())
            return;
        const int height = qCeil(contentHeight(textWidth(width()))) + 4;
        // The icon height records the height now in force. Restyling only when it differs lets a
        // resize that follows from the new height, at an unchanged width, end here.
        if (height != iconSize().height()) {
            setStandIn(height);
            setEditorButtonStyle(this, EditorHoverRowButtonStyle{isChecked()});
        }
    }

    void paintEvent(QPaintEvent*) override
    {
        // The metrics must come from the same style and scale as the applied button style, or the
        // content would be placed for a different frame.
        const EditorButtonMetrics metrics = editorButtonMetrics(EditorHoverRowButtonStyle{isChecked()}, editorTextScale(this));
        const QRectF content = QRectF(rect()).adjusted(metrics.paddingH, metrics.paddingV + 2, -metrics.paddingH, -metrics.paddingV - 2);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? 1 : 0.45);
        // Tile, mark and text block are each centred on this line, so parts of unequal height stay
        // level. From the left come the tile, the mark and the text with the spacing between them:
        // a tile of 62, a mark of 13 and a spacing of 10 start the text 95 in.
        const double middle = content.center().y();
        double x = content.left();
        if (m_content.tile) {
            const QPixmap& tile = *m_content.tile;
            painter.drawPixmap(QPointF(x, middle - tile.height() / 2.0), tile);
            x += tile.width() + m_content.spacing;
        }
        const QRectF mark(x, middle - m_content.markSize / 2, m_content.markSize, m_content.markSize);
        drawMark(painter, mark);
        x = mark.right() + m_content.spacing;

        const QFontMetricsF title(m_content.titleFont), detail(m_content.detailFont);
        const double titleHeight = titleBlockHeight(content.right() - x);
        const double detailHeight = detailBlockHeight(content.right() - x);
        // A title of 16, a spacing of 3 and a detail of 13 make 32, so the text starts 16 above
        // the middle.
        const double textHeight = titleHeight + (m_content.detail.isEmpty() ? 0 : m_content.lineSpacing + detailHeight);
        double y = middle - textHeight / 2;
        painter.setFont(m_content.titleFont);
        painter.setPen(m_content.titleColour);
        painter.drawText(QRectF(x, y, content.right() - x, titleHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, titleText());
        if (!m_content.detail.isEmpty()) {
            y += titleHeight + m_content.lineSpacing;
            painter.setFont(m_content.detailFont);
            painter.setPen(m_content.detailColour);
            // A wrapping detail is drawn in full over the height measured for it; a single line
            // that is too long ends in an ellipsis.
            if (m_content.detailWraps)
                painter.drawText(QRectF(x, y, content.right() - x, detailHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                 m_content.detail);
            else
                painter.drawText(QRectF(x, y, content.right() - x, detailHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                                 detail.elidedText(m_content.detail, Qt::ElideRight, content.right() - x));
        }
    }

private:
    // The part before the first line break: "Hair" from "Hair\nAvailable".
    QString titleText() const { return text().section(QLatin1Char('\n'), 0, 0); }

    // Measures the wrapped title in a rectangle too tall to limit it, then keeps the result
    // between one line's height and titleLines lines. With a line spacing of 17 and titleLines 2,
    // a title that wraps to three lines gets 34. The width is held at 1 or more so that a very
    // narrow row still gives a valid rectangle.
    double titleBlockHeight(double width) const
    {
        const QFontMetricsF metrics(m_content.titleFont);
        const double wrapped = metrics.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap, titleText()).height();
        return std::min(std::max(metrics.height(), wrapped), metrics.lineSpacing() * m_content.titleLines);
    }

    // The second line's height at a text width (below 0: one line).
    double detailBlockHeight(double width) const
    {
        const QFontMetricsF metrics(m_content.detailFont);
        if (!m_content.detailWraps || width < 0)
            return metrics.height();
        return std::max(metrics.height(),
                        metrics.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap, m_content.detail).height());
    }

    // The room the title and second line have in a frame of this width.
    double textWidth(int frameWidth) const
    {
        // Takes off the same padding, mark, tile and spacings that paintEvent steps over, and must
        // change along with it, or the detail would be measured at one width and drawn at another.
        // A frame of 300 with a paddingH of 6, a mark of 13, a spacing of 8 and no tile leaves 300
        // - 12 - 21 = 267.
        const EditorButtonMetrics metrics = editorButtonMetrics(EditorHoverRowButtonStyle{isChecked()}, editorTextScale(this));
        double room = frameWidth - 2 * metrics.paddingH - m_content.markSize - m_content.spacing;
        if (m_content.tile)
            room -= m_content.tile->width() + m_content.spacing;
        return std::max(1.0, room);
    }

    void setStandIn(int height)
    {
        // The style sizes the frame by the label's icon: a clear stand-in as tall as the content,
        // padded 2 above and below.
        QPixmap standIn(1, height);
        standIn.fill(Qt::transparent);
        setIcon(QIcon(standIn));
        setIconSize(QSize(1, height));
    }

    // The tallest of tile, mark and text decides. The title counts as one line here whatever
    // titleLines says, so a row that lets its title wrap relies on a taller tile for the room.
    double contentHeight(double width) const
    {
        const double text = QFontMetricsF(m_content.titleFont).height() +
                            (m_content.detail.isEmpty() ? 0 : m_content.lineSpacing + detailBlockHeight(width));
        return std::max({m_content.tile ? double(m_content.tile->height()) : 0.0, m_content.markSize, text});
    }

    void drawMark(QPainter& painter, const QRectF& box) const
    {
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(EditorPalette::selectedBlue);
            painter.drawEllipse(box);
            QPainterPath tick;
            // The tick's corners are fractions of the box, so it keeps its shape at any mark size.
            // The lower limit on the pen keeps it visible when small: a box of 13 gives 1.56, one
            // of 10 would give 1.2 and gets 1.5.
            tick.moveTo(box.left() + box.width() * 0.28, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.68);
            tick.lineTo(box.left() + box.width() * 0.72, box.top() + box.height() * 0.36);
            painter.setPen(QPen(EditorPalette::white, std::max(1.5, box.width() * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(tick);
        } else {
            painter.setPen(QPen(EditorPalette::gray136, std::max(1.0, box.width() * 0.08)));
            painter.setBrush(Qt::NoBrush);
            // A stroke lies half outside its path, so the ring is drawn half a pixel inside the
            // box.
            painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

    Content m_content;
};

}  // namespace

// ---------------------------------------------------------------- naming dialog

EditorPersonNameDialog::EditorPersonNameDialog(EditorSemanticInstanceController& controller, QWidget* parent)
    : QDialog(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("editorPersonNameDialog"));
    setWindowTitle(QStringLiteral("Name This Person"));
    setAccessibleName(QStringLiteral("Name This Person"));
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Name This Person"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto* text = new QLabel(QStringLiteral("This name is saved with this photograph and identifies the same person in its mask rows. It "
                                           "never changes the mask itself."),
                            this);
    text->setWordWrap(true);
    column->addWidget(text);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Person name"));
    m_field->setAccessibleName(QStringLiteral("Person name"));
    m_field->setToolTip(QStringLiteral("Enter a familiar name that will identify this person in the photograph"));
    column->addWidget(m_field);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = textButton(QStringLiteral("Cancel"), QStringLiteral("Keep this person's current name"), this);
    // The three buttons all end in finishWith and differ in what they pass: no value keeps the
    // name, an empty string removes it, and the field's text replaces it.
    connect(cancel, &QPushButton::clicked, this, [this] { finishWith(std::nullopt); });
    buttons->addWidget(cancel);
    m_useDefault = textButton(QStringLiteral("Use Default Name"), QStringLiteral("Remove the custom name and use the descriptive default"), this);
    connect(m_useDefault, &QPushButton::clicked, this, [this] { finishWith(QString()); });
    buttons->addWidget(m_useDefault);
    m_save = textButton(QStringLiteral("Save"), QStringLiteral("Save this name for the person in this photograph"), this);
    // As the default button, Save also answers the Return key in the name field.
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] { finishWith(m_field->text()); });
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    // A draft of nothing but spaces cannot be saved, since an empty name means removal and that
    // has its own button.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& draft) { m_save->setEnabled(!draft.trimmed().isEmpty()); });
    // Escape, closing the window and the reject call in the panel's rebuild do not pass through
    // finishWith, so the offset is dropped here.
    connect(this, &QDialog::rejected, this, [this] { m_offset.reset(); });
}

// Opens the dialog for the person at this offset. Only a custom name is filled in; a person who
// has none gets an empty field with its placeholder and no button for going back to the default.
void EditorPersonNameDialog::present(int offset)
{
    m_offset = offset;
    const std::optional<std::string> custom = m_controller.customName(offset);
    m_field->setText(custom ? QString::fromStdString(*custom) : QString());
    // setText emits textChanged only when the text really changes. On an empty field that stays
    // empty nothing would be emitted, so the state of Save is set here as well.
    m_save->setEnabled(!m_field->text().trimmed().isEmpty());
    m_useDefault->setVisible(custom.has_value());
    // open returns at once, so the answer arrives later through the buttons and m_offset has to
    // remember whom it concerns.
    open();
}

void EditorPersonNameDialog::finishWith(const std::optional<QString>& name)
{
    // The offset is taken out before the controller is called, so one opening of the dialog can
    // rename once at most, even if the call leads back here.
    const std::optional<int> offset = std::exchange(m_offset, std::nullopt);
    if (offset && name)
        m_controller.renamePerson(*offset, *name);  // the controller trims; empty removes the name
    // Cancel closes with accept too; the absent name has already kept the person unchanged, and
    // the offset is already cleared.
    accept();
}

// ---------------------------------------------------------------- panel

EditorSemanticChooserSheet::EditorSemanticChooserSheet(EditorSemanticInstanceController& controller, QWidget* parent, Clock now)
    : QFrame(parent), m_controller(controller), m_now(std::move(now))
{
    setObjectName(QStringLiteral("editorSemanticChooserSheet"));
    setAccessibleName(QStringLiteral("People and object chooser"));
    // The rule is bound to the object name, so the background and the round corners do not spread
    // to the widgets inside the panel.
    setStyleSheet(QStringLiteral("#editorSemanticChooserSheet { background: %1; border-radius: 6px; }").arg(EditorPalette::gray56.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    // The dialog is a child of the panel and not of its content, so it stays open across rebuilds.
    // It has to exist before the first rebuild, which asks whether it is visible.
    m_dialog = new EditorPersonNameDialog(controller, this);
    // Several state changes in one turn of the event loop lead to one rebuild: the first sets the
    // flag and starts the timer, the others find the flag set and return.
    connect(&controller, &EditorSemanticInstanceController::stateChanged, this, [this] {
        if (std::exchange(m_rebuildQueued, true))
            return;
        QTimer::singleShot(0, this, [this] {
            // The flag is cleared before the rebuild, so a change that arrives during it queues
            // another one and is not lost.
            m_rebuildQueued = false;
            rebuild();
        });
    });
    // The first build is made directly, as no signal may come for a state that the controller
    // already has. Without a session it hides the panel.
    rebuild();
}

// An unchanged scale is ignored to spare a rebuild, and zero or a negative one because font sizes
// are multiplied by it.
void EditorSemanticChooserSheet::setTextScale(double scale)
{
    if (scale == m_scale || scale <= 0)
        return;
    m_scale = scale;
    setEditorTextScale(this, scale);
    // Adding a number to empty margins sets all four sides alike: 10 at scale 1.25.
    layout()->setContentsMargins(QMargins() + int(std::lround(8 * scale)));
    rebuild();
}

// Portraits stop growing at scale 1.25 while the text goes on, so at scale 2 a tile is 77.5 by 90
// and leaves more of the row's width to the name.
QSizeF EditorSemanticChooserSheet::headshotTileSize(double scale)
{
    const double m = std::min(scale, 1.25);
    return {kTileWidth * m, kTileHeight * m};
}

double EditorSemanticChooserSheet::peopleListHeight(int people, double scale)
{
    const double rows = std::max(1, people);
    return std::min(200 * scale, rows * (12 * scale + headshotTileSize(scale).height() + 4) + 6 * scale * (rows - 1));
}

void EditorSemanticChooserSheet::rebuild()
{
    const std::optional<EditorSemanticChooserSession>& session = m_controller.session();
    // Moves the identity of the outgoing panel aside and clears the current one. This must come
    // before the steps are built, because estimatedStatus compares with the former and sets the
    // latter.
    m_shownEstimateIdentity = std::exchange(m_estimateIdentity, QString());
    if (m_content)
        m_content->deleteLater();  // the clicked button may still be running its signal
    m_content = nullptr;
    // The confirmation layout belongs to the outgoing content. It is forgotten at once so that a
    // resize before the next region step does not reach into a layout that is going away.
    m_confirmation = nullptr;
    setVisible(session.has_value());
    // The end of the session also closes an open naming dialog, whose offset refers to that
    // session's people.
    if (!session) {
        if (m_dialog->isVisible())
            m_dialog->reject();
        return;
    }
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(std::lround(8 * m_scale)));
    layout()->addWidget(m_content);

    const bool person = session->kind == editing::MaskKind::person;
    auto* header = new QLabel(!person                                     ? QStringLiteral("CHOOSE OBJECT")
                              : m_controller.isChoosingPersonRegions() ? QStringLiteral("CHOOSE REGIONS")
                                                                       : QStringLiteral("CHOOSE PEOPLE"),
                              m_content);
    header->setObjectName(QStringLiteral("editorSemanticChooserHeader"));
    QFont caption = header->font();
    caption.setPointSizeF(10 * m_scale);
    caption.setWeight(QFont::DemiBold);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    header->setFont(caption);
    header->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray181));
    column->addWidget(header);

    // At most one of these parts appears. A running analysis hides the steps, as there is nothing
    // to choose from yet, and an object session with no analysis running shows only the message
    // and Cancel.
    if (m_controller.analysisRunning())
        column->addWidget(estimatedStatus(person ? QStringLiteral("Finding people…") : QStringLiteral("Finding objects…"), m_content), 0,
                          Qt::AlignLeft);
    else if (person && m_controller.isChoosingPersonRegions())
        addRegionStep(*column, m_content);
    else if (person)
        addPeopleStep(*column, m_content);

    auto* message = new QLabel(session->message, m_content);
    message->setObjectName(QStringLiteral("editorSemanticChooserSheetMessage"));
    message->setWordWrap(true);
    message->setFont(scaledSystemFont(message->font(), 10, m_scale));
    message->setStyleSheet(EditorPalette::textColorRule(session->messageIsError ? EditorPalette::amber : EditorPalette::gray136));
    column->addWidget(message);

    auto* cancel = textButton(QStringLiteral("Cancel"),
                                QStringLiteral("Cancel this People or Object selection without changing the photograph"), m_content);
    cancel->setObjectName(QStringLiteral("editorSemanticChooserCancel"));
    setEditorButtonStyle(cancel, EditorHoverActionButtonStyle{});
    connect(cancel, &QPushButton::clicked, &m_controller, &EditorSemanticInstanceController::cancelSession);
    column->addWidget(cancel, 0, Qt::AlignLeft);
    // The panel is already visible at this point, and a widget added to a visible parent is not
    // shown by itself straight away.
    m_content->show();
}

// Builds one card and one rename button for each detected person, then the button for everyone and
// the one that leads to the regions. Needs an open session; one without an analysis gives an empty
// list.
void EditorSemanticChooserSheet::addPeopleStep(QVBoxLayout& panelColumn, QWidget* host)
{
    // The list and its two buttons stand closer together than the panel's parts.
    auto* step = new QVBoxLayout();
    step->setContentsMargins(0, 0, 0, 0);
    step->setSpacing(int(std::lround(6 * m_scale)));
    panelColumn.addLayout(step);
    QVBoxLayout& column = *step;
    const EditorSemanticChooserSession& session = *m_controller.session();
    const int people = session.analysis ? int(session.analysis->instances.size()) : 0;

    auto* scroll = new QScrollArea(host);
    scroll->setObjectName(QStringLiteral("editorSemanticPeopleList"));
    scroll->setAccessibleName(QStringLiteral("Detected people"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(int(std::lround(peopleListHeight(people, m_scale))));
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(int(std::lround(6 * m_scale)));
    // The index is the offset by which the controller and the session know this person, so the
    // rows must follow the order of the analysis.
    for (int i = 0; i < people; ++i) {
        const QString name = m_controller.displayName(i);
        const bool named = m_controller.customName(i).has_value();
        // The identity text becomes the second line only for a person with a custom name, so that
        // the name can still be matched to the detection.
        const QString identity = m_controller.identityText(i);
        const bool selected = session.selectedOffsets.contains(i);
        auto* line = new QHBoxLayout();
        line->setSpacing(int(std::lround(6 * m_scale)));
        // The same limit as the tile's, so mark and spacings stay in proportion to it while the
        // fonts follow the full scale.
        const double m = std::min(m_scale, 1.25);
        ChoiceRow::Content content;
        content.tile = headshotTile(m_controller.headshot(i), selected, headshotTileSize(m_scale));
        content.markSize = 13 * m;
        content.spacing = 10 * m;
        content.titleFont = scaledSystemFont(font(), 13, m_scale);
        content.titleFont.setWeight(QFont::Medium);
        content.titleColour = EditorPalette::gray224;
        content.titleLines = 2;
        content.detail = named ? identity : QString();
        content.detailFont = scaledSystemFont(font(), 11, m_scale);
        content.detailColour = EditorPalette::gray136;
        content.lineSpacing = 3 * m_scale;
        auto* card = new ChoiceRow(name + (named ? QStringLiteral("\n") + identity : QString()), std::move(content), selected, list);
        card->setObjectName(QStringLiteral("editorPersonCard-") + QString::number(i));
        card->setAccessibleName(name);
        card->setAccessibleDescription(selected ? QStringLiteral("Selected. Activate to remove this person from the mask.")
                                                : QStringLiteral("Not selected. Activate to add this person to the mask."));
        card->setToolTip(QStringLiteral("Select ") + name + QStringLiteral(" for this mask"));
        // The click flips the button's own check mark at once, but the lasting state is the
        // session's, which the next rebuild reads.
        connect(card, &QAbstractButton::clicked, &m_controller, [this, i] { m_controller.togglePerson(i); });
        line->addWidget(card, 1);
        auto* rename = new QToolButton(list);
        rename->setObjectName(QStringLiteral("editorPersonRename-") + QString::number(i));
        rename->setText(QStringLiteral("Name"));
        const int pencilSide = int(std::lround(13 * m));
        rename->setIcon(maskingworkspace::pencilIcon(pencilSide, EditorPalette::gray32, devicePixelRatioF()));
        rename->setIconSize(QSize(pencilSide, pencilSide));
        rename->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        rename->setAccessibleName(QStringLiteral("Rename ") + name);
        rename->setToolTip(QStringLiteral("Name or rename ") + identity +
                           QStringLiteral(" — the name stays with this photograph and never changes the mask"));
        setEditorButtonStyle(rename, EditorHoverActionButtonStyle{.capsLabelScale = true});
        connect(rename, &QToolButton::clicked, this, [this, i] { m_dialog->present(i); });
        line->addWidget(rename);
        rows->addLayout(line);
    }
    // Takes up the spare height, so that few rows stay at the top at their own size.
    rows->addStretch(1);
    scroll->setWidget(list);
    column.addWidget(scroll);

    auto* all = textButton(QStringLiteral("All Detected People"),
                             QStringLiteral("Select every detected person — the mask keeps following all detected people when the "
                                            "photograph is analyzed again"),
                             host);
    all->setObjectName(QStringLiteral("editorAllDetectedPeople"));
    all->setCheckable(true);
    all->setChecked(session.selectsAllPeople);
    setEditorButtonStyle(all, EditorHoverActionButtonStyle{session.selectsAllPeople});
    // With nobody detected there is nothing for this button to select; the one below likewise
    // waits for at least one selected person.
    all->setEnabled(people > 0);
    connect(all, &QPushButton::clicked, &m_controller, [this] { m_controller.selectAllPeople(); });
    column.addWidget(all, 0, Qt::AlignLeft);
    auto* regions = textButton(QStringLiteral("Choose Regions"),
                                 QStringLiteral("Continue to choose Entire Person, Hair, Skin, or Clothes for the selected people"), host);
    regions->setObjectName(QStringLiteral("editorChooseRegions"));
    regions->setEnabled(!session.selectedOffsets.empty());
    setEditorButtonStyle(regions, EditorHoverActionButtonStyle{});
    connect(regions, &QPushButton::clicked, &m_controller, [this] { m_controller.continueToRegions(); });
    column.addWidget(regions, 0, Qt::AlignLeft);
}

// Builds a row for each region, the status while regions are being prepared, and the confirmation
// buttons. It needs an open session and leaves its button layout in m_confirmation for
// arrangeConfirmation.
void EditorSemanticChooserSheet::addRegionStep(QVBoxLayout& column, QWidget* panel)
{
    const EditorSemanticChooserSession& session = *m_controller.session();
    // The rows, the status and the confirmation row stand closer together than the panel's parts.
    auto* host = new QWidget(panel);
    host->setObjectName(QStringLiteral("editorSemanticRegionStep"));
    auto* stack = new QVBoxLayout(host);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(int(std::lround(6 * m_scale)));
    std::vector<PersonRegion> offered{PersonRegion::entirePerson};
    offered.insert(offered.end(), editing::kPersonRegionSupportedRegions.begin(), editing::kPersonRegionSupportedRegions.end());
    for (const PersonRegion region : offered) {
        const QString name = QString::fromUtf8(editing::displayName(region));
        // An absent availability gives a row without a second line and a general accessible
        // description.
        const std::optional<QString> availability = m_controller.regionAvailability(region);
        const bool selected = session.selectedPersonRegions.contains(region);
        ChoiceRow::Content content;
        content.markSize = 13 * m_scale;
        content.spacing = 8 * m_scale;
        content.titleFont = scaledSystemFont(font(), 11, m_scale);
        content.titleColour = EditorPalette::gray181;
        content.detail = availability.value_or(QString());
        content.detailFont = scaledSystemFont(font(), 10, m_scale);
        // Only the exact text "Available" is drawn in grey and any other text in amber, so the
        // wording here has to stay the same as the controller's.
        content.detailColour = availability == QStringLiteral("Available") ? EditorPalette::gray136 : EditorPalette::amber;
        // An availability text may need several lines, so these rows change their height with the
        // panel's width in ChoiceRow's resizeEvent.
        content.detailWraps = true;
        auto* row = new ChoiceRow(name + (availability ? QStringLiteral("\n") + *availability : QString()), std::move(content), selected, host);
        row->setObjectName(QStringLiteral("editorPersonRegion-") + QString::fromUtf8(editing::rawValue(region)));
        row->setAccessibleName(name);
        row->setAccessibleDescription(availability.value_or(QStringLiteral("Select or clear this person region")));
        row->setToolTip(region == PersonRegion::entirePerson
                            ? QStringLiteral("Use each selected person's complete outline — the default whole-person mask")
                            : QStringLiteral("Use ") + name + QStringLiteral(" in the mask for every selected person"));
        connect(row, &QAbstractButton::clicked, &m_controller, [this, region] { m_controller.toggleRegion(region); });
        stack->addWidget(row);
    }
    // The status is added under the rows and does not replace them, so regions can still be picked
    // while they are being prepared.
    if (m_controller.personRegionPreparationRunning())
        stack->addWidget(estimatedStatus(QStringLiteral("Preparing regions…"), host), 0, Qt::AlignLeft);

    const bool separate = m_controller.offersSeparateMasks();
    // Both ways of applying need at least one region.
    const bool canApply = !session.selectedPersonRegions.empty();
    // The row never widens the panel: it stacks its buttons instead (arrangeConfirmation).
    auto* row = new QWidget(host);
    // Ignored makes the layout pass over the row's preferred width, which would otherwise push the
    // panel wider as soon as three buttons stood side by side.
    row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* confirm = new QBoxLayout(QBoxLayout::LeftToRight, row);
    confirm->setContentsMargins(0, 0, 0, 0);
    m_confirmation = confirm;
    confirm->setSpacing(int(std::lround(8 * m_scale)));
    auto* back = textButton(QStringLiteral("Back"), QStringLiteral("Return to the people list without losing the current selection"), host);
    back->setObjectName(QStringLiteral("editorRegionsBack"));
    setEditorButtonStyle(back, EditorHoverActionButtonStyle{});
    connect(back, &QPushButton::clicked, &m_controller, [this] { m_controller.returnToPeople(); });
    confirm->addWidget(back);
    // With separate masks on offer this button makes the combined one and a third button joins it;
    // otherwise it is the only way to apply and carries the controller's own title. The argument
    // of applySelection is what tells them apart: false for one mask, true for one each.
    auto* apply = textButton(separate ? QStringLiteral("Combined Mask") : m_controller.applyTitle(),
                               separate ? QStringLiteral("Create one combined mask for all selected people")
                                        : QStringLiteral("Create or update the selected People mask"),
                               host);
    apply->setObjectName(QStringLiteral("editorRegionsApply"));
    apply->setEnabled(canApply);
    setEditorButtonStyle(apply, EditorHoverActionButtonStyle{});
    connect(apply, &QPushButton::clicked, &m_controller, [this] { m_controller.applySelection(false); });
    confirm->addWidget(apply);
    if (separate) {
        auto* each = textButton(QStringLiteral("Separate Masks"), QStringLiteral("Create one independently adjustable mask for each selected person"),
                                  host);
        each->setObjectName(QStringLiteral("editorRegionsSeparate"));
        each->setEnabled(canApply);
        setEditorButtonStyle(each, EditorHoverActionButtonStyle{});
        connect(each, &QPushButton::clicked, &m_controller, [this] { m_controller.applySelection(true); });
        confirm->addWidget(each);
    }
    stack->addWidget(row);
    column.addWidget(host);
    // Called once all the buttons are in, as their number and width decide the direction; after
    // that each resize of the panel decides anew.
    arrangeConfirmation();
}

void EditorSemanticChooserSheet::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    arrangeConfirmation();
}

void EditorSemanticChooserSheet::arrangeConfirmation()
{
    // There is no confirmation row outside the region step, yet resize events arrive at any stage.
    if (!m_confirmation)
        return;
    // In one line when the buttons fit the panel's width, else one under another.
    int needed = 0;
    for (int i = 0; i < m_confirmation->count(); ++i)
        if (QWidget* button = m_confirmation->itemAt(i)->widget())
            needed += button->sizeHint().width() + (i > 0 ? int(std::lround(8 * m_scale)) : 0);
    // The panel's own width is used, less its margin of 8 scaled pixels on both sides, because a
    // newly built row has no width of its own yet. At scale 1, buttons of 60, 110 and 110 need 280
    // + 2 * 8 = 296; a panel 300 wide offers 284, so they are stacked, and one 320 wide offers 304
    // and keeps them in a line.
    const int available = width() - int(std::lround(16 * m_scale));
    m_confirmation->setDirection(needed <= available ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Stacked buttons stand 6 apart, as the step's other parts do. The sum above counts gaps of 8
    // whichever way the row now runs, so the present direction does not sway the choice.
    m_confirmation->setSpacing(int(std::lround((needed <= available ? 8 : 6) * m_scale)));
    m_confirmation->setAlignment(Qt::AlignLeft);
}

}  // namespace ovelmere
