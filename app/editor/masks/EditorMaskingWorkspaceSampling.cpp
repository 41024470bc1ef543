// The sampling prompt of an armed range session and the card of a new range mask.
#include "app/editor/masks/EditorMaskingWorkspace.h"

#include <algorithm>
#include <cmath>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/inspector/EditorWhiteBalanceControls.h"
#include "app/editor/masks/EditorMaskingWorkspaceSupport.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

using editing::MaskKind;
using editing::MaskLayer;
using namespace maskingworkspace;

namespace {

// The corner radius is half the label's full height, which gives round ends: with a bold font 14
// high and paddingV 3 it is (14 + 2 * 3) / 2 = 10. The height must come from the same bold font
// the label shows, or the ends lose their shape. Vertical padding is passed before horizontal, as
// the style sheet's padding rule expects.
QLabel* capsule(const QString& text, double textScale, int paddingH, int paddingV, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = scaledFont(TextStyle::caption2, textScale);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("background: %1; color: white; padding: %2px %3px; border-radius: %4px;")
                             .arg(EditorPalette::selectedBlue.name())
                             .arg(paddingV)
                             .arg(paddingH)
                             .arg((QFontMetrics(font).height() + 2 * paddingV) / 2));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// The eyedropper picture of a sampling card or prompt; `tile` puts it on a blue square. A tone
// sample's dropper is drawn half full (its upper half faint).
QLabel* eyedropperLabel(double side, bool tile, bool halfFull, QWidget* parent)
{
    const int size = int(std::lround(side));
    // On a tile the dropper keeps 18% clear on each side: a 34 pixel tile leaves 6.12 pixels
    // around a box of 21.76.
    const QRectF box = tile ? QRectF(size * 0.18, size * 0.18, size * 0.64, size * 0.64) : QRectF(0, 0, size, size);
    // The dropper gets a pixmap of its own because the fading below acts on whatever pixels are
    // already there; done over the tile, it would fade the blue square as well.
    QPixmap dropper(size, size);
    dropper.fill(Qt::transparent);
    QPainter drawing(&dropper);
    drawing.setRenderHint(QPainter::Antialiasing);
    drawEyedropper(drawing, box, tile ? EditorPalette::white : EditorPalette::focusBlue);
    if (halfFull) {
        // DestinationIn keeps the drawn pixels and multiplies their opacity by that of the fill,
        // here 115 of 255 or about 45%. The fill stops at the centre of the box, so the lower half
        // stays solid.
        drawing.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        drawing.fillRect(QRectF(0, 0, size, box.center().y()), QColor(0, 0, 0, 115));
    }
    drawing.end();
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (tile) {
        QPainterPath square;
        square.addRoundedRect(QRectF(0, 0, size, size), 7, 7);
        painter.fillPath(square, EditorPalette::selectedBlue);
    }
    painter.drawPixmap(0, 0, dropper);
    painter.end();
    auto* label = new QLabel(parent);
    label->setPixmap(picture);
    label->setFixedSize(size, size);
    return label;
}

}  // namespace

// Builds the list card and the prompt anew from the model's range session. No former widget is
// reused, so state that must outlast a rebuild belongs in the session. Without a session both
// layouts end empty and the prompt's frame is hidden.
void EditorMaskingWorkspace::rebuildSamplingCards()
{
    const EditorRangeSession& ranges = m_model.rangeSession();
    const std::optional<EditorRangeMaskSession>& session = ranges.session();
    const double s = m_textScale;
    // clearLayout hides the old widgets and deletes them later, so a rebuild that starts from the
    // click on Finish leaves that button alive until its signal has returned.
    clearLayout(m_samplingCard->layout());
    clearLayout(m_chooser->layout());
    m_chooser->setVisible(session.has_value());
    if (!session)
        return;
    // Each is filled into a fresh holder, shown at once with all it holds.
    auto* cardHolder = new QWidget(m_samplingCard);
    auto* promptHolder = new QWidget(m_chooser);
    m_samplingCard->layout()->addWidget(cardHolder);
    m_chooser->layout()->addWidget(promptHolder);
    // A kind other than colorRange is treated as a tone range, with the half full dropper and the
    // wording for tones.
    const bool color = session->kind == MaskKind::colorRange;
    const QString kindName = QString::fromUtf8(editing::displayName(session->kind));

    // The card that stands in the list while the session makes a new mask: one accessible element.
    if (session->addsNewComponent() && session->createsLayer) {
        auto* row = new QHBoxLayout(cardHolder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(eyedropperLabel(16 * s, false, !color, cardHolder));
        auto* name = new QLabel(kindName, cardHolder);
        QFont nameFont = scaledFont(TextStyle::body, s);
        nameFont.setWeight(QFont::DemiBold);
        name->setFont(nameFont);
        name->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray224));
        row->addWidget(name);
        row->addSpacing(6);
        row->addStretch(1);
        row->addWidget(capsule(QStringLiteral("READY TO SAMPLE"), s, 6, 3, cardHolder));
        // The name ends with the title of the pending mode, so a pending subtract is read out as
        // ", ready to sample, Exclude".
        m_samplingCard->setAccessibleName(kindName + QStringLiteral(", ready to sample, ") + modeTitle(session->pendingMode));
    }

    // The prompt over the controls: what is sampled, in which mode, and Finish.
    Mode mode = session->pendingMode;
    // The pending mode serves while the session has no component of its own. Once it names both a
    // layer and a component, the component's mode in the recipe wins: with a pending add and a
    // component set to subtract, the capsule reads EXCLUDE. If the layer or the component is not
    // found, the pending mode stays.
    if (session->componentID && session->layerID)
        for (const MaskLayer& layer : m_model.recipe().maskLayers)
            if (layer.id == *session->layerID) {
                const auto found = std::find_if(layer.components.begin(), layer.components.end(),
                                                [&](const editing::MaskComponent& component) { return component.id == *session->componentID; });
                if (found != layer.components.end())
                    mode = found->mode;
                break;
            }
    auto* column = new QVBoxLayout(promptHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout();
    head->setSpacing(10);
    head->addWidget(eyedropperLabel(34 * s, true, !color, promptHolder), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    QFont titleFont = scaledFont(TextStyle::body, s);
    titleFont.setBold(true);
    texts->addWidget(wrappingText(kindName.toUpper() + QStringLiteral(" — READY TO SAMPLE"), titleFont, EditorPalette::gray224, promptHolder));
    texts->addWidget(wrappingText(color ? QStringLiteral("Click a color or drag any rectangle over the photograph.")
                                        : QStringLiteral("Click a tone or drag any rectangle over the photograph."),
                                  scaledFont(TextStyle::caption, s), EditorPalette::gray181, promptHolder));
    // The stretch gives the wrapping texts all the width that the fixed-size picture leaves.
    head->addLayout(texts, 1);
    column->addLayout(head);
    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addWidget(capsule(modeTitle(mode).toUpper(), s, 7, 4, promptHolder), 0, Qt::AlignVCenter);
    actions->addWidget(wrappingText(session->addsNewComponent()
                                        ? QStringLiteral("All mask controls are shown below and activate after the first valid sample.")
                                        : QStringLiteral("Add another point or rectangle, or choose Finish to use the controls below."),
                                    scaledFont(TextStyle::caption2, s), EditorPalette::gray136, promptHolder),
                       1);
    auto* finish = new QPushButton(QStringLiteral("Finish"), promptHolder);
    finish->setObjectName(QStringLiteral("editorRangeSamplingFinish"));
    finish->setAccessibleName(QStringLiteral("Finish"));
    finish->setAccessibleDescription(QStringLiteral("Ends this picking pass and keeps accepted samples. If there are none, no mask, recipe "
                                                    "change, or undo step is created."));
    finish->setToolTip(QStringLiteral("Finish this picking pass and keep accepted samples; if there are none, nothing is created"));
    setEditorButtonStyle(finish, EditorHoverActionButtonStyle{});
    // Finish only ends the session in the model and removes no widget itself. The prompt goes when
    // a later rebuild finds no session.
    connect(finish, &QPushButton::clicked, this, [this] { m_model.rangeSession().endRangeMaskSession(); });
    actions->addWidget(finish, 0, Qt::AlignVCenter);
    column->addLayout(actions);
    // Only an error shows here; the component's own range controls carry the pass's other messages.
    const std::optional<QString>& message = ranges.message();
    if (message && ranges.messageIsError()) {
        QLabel* line = wrappingText(*message, scaledFont(TextStyle::caption2, s), EditorPalette::amber, promptHolder);
        line->setObjectName(QStringLiteral("editorRangeSamplingPromptMessage"));
        column->addWidget(line);
    }
    // A child added to a parent that is already on screen stays hidden until it is shown; showing
    // the filled holder brings up everything in it together.
    cardHolder->show();
    promptHolder->show();
}

}  // namespace ovelmere
