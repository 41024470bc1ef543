#include "app/gallery/search/SearchConditionBuilder.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QToolButton>
#include <QWidgetAction>

#include "app/gallery/search/ClampingSpinBox.h"
#include "app/gallery/search/PersonFaceTiles.h"
#include "app/gallery/search/SearchDateEntry.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/DialogButtonStyles.h"
#include "app/operationlog/strip/QueryValueDropDown.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/query/NumericFieldText.h"
#include "app/query/QueryCountPicker.h"
#include "app/query/QueryScoreSlider.h"

namespace ovelmere {

namespace {

QFont addConditionFont(double scale, bool hovered)
{
    QFont font = QApplication::font();
    font.setPointSizeF((hovered ? 15 : 14) * scale);
    font.setWeight(hovered ? QFont::Bold : QFont::DemiBold);
    return font;
}

// Swaps the "Add condition" font while the pointer is over the button.
class AddConditionHover : public QObject {
public:
    AddConditionHover(double scale, QWidget* button)
        : QObject(button)
        , m_scale(scale)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            static_cast<QWidget*>(watched)->setFont(addConditionFont(m_scale, event->type() == QEvent::HoverEnter));
        return QObject::eventFilter(watched, event);
    }

private:
    double m_scale;
};

using K = BuilderSubject::Kind;

constexpr int kPersonFaceTileSide = 72;

template <class E>
QComboBox* optionPicker(const QString& accessibleName, const std::vector<const char*>& titles, E current,
                        int minimumWidth, std::function<void(E)> onChange)
{
    auto* picker = new QComboBox;
    picker->setAccessibleName(accessibleName);
    for (const char* title : titles)
        picker->addItem(QString::fromUtf8(title));
    picker->setCurrentIndex(static_cast<int>(current));
    picker->setMinimumWidth(minimumWidth);
    QObject::connect(picker, &QComboBox::activated, picker, [onChange](int index) { onChange(static_cast<E>(index)); });
    return picker;
}

QLineEdit* textField(const QString& placeholder, const QString& accessibleName, const QString& text, int width)
{
    auto* field = new QLineEdit(text);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(accessibleName);
    field->setFixedWidth(width);
    return field;
}

// The date entry of `date`, its calendar shown while `showsCalendar` holds.
SearchDateEntry* dateField(const QString& accessibleName, const QDateTime& date, bool& showsCalendar,
                           std::function<void(QDateTime)> onChange)
{
    return new SearchDateEntry(accessibleName, date, showsCalendar, std::move(onChange));
}

// A value drop-down over `values` that writes every change of its text through `onText`.
QueryValueDropDown* valueEntry(const QString& accessibleName, const QString& emptyMessage, const QString& help,
                               int width, const QStringList& values, const QString& text,
                               std::function<void(const QString&)> onText, std::function<void()> onSubmit,
                               std::function<std::optional<QImage>(const QString&)> tile = {},
                               std::function<std::vector<QString>(const QString&)> keys = {},
                               std::function<bool(const QString&)> names = {})
{
    QueryValueDropDown::Options options;
    options.tile = std::move(tile);
    options.placeholder = QStringLiteral("Choose…");
    options.width = width;
    options.keys = keys ? std::move(keys) : standardQueryValueKeys;
    // The state's list, which the builder updates in place when the catalogue's values arrive.
    if (names)
        options.names = std::move(names);
    else
        options.names = [&values](const QString& typed) { return canonicalValue(typed, values).has_value(); };
    options.emptyMessage = emptyMessage;
    options.help = help;
    options.onSubmit = std::move(onSubmit);
    auto* entry = new QueryValueDropDown(options);
    entry->setAccessibleName(accessibleName);
    entry->field()->setAccessibleName(accessibleName);
    entry->setValues(std::vector<QString>(values.begin(), values.end()));
    entry->setInitialText(text);
    QObject::connect(entry, &QueryValueDropDown::textChanged, entry, [onText](const QString& t) { onText(t); });
    return entry;
}

const std::vector<const char*> kGroupModes{"Match any checked", "Match all checked", "Match exactly one"};

// One checkable threshold row of the focus- and face-quality editors.
struct ThresholdRow {
    QString title;
    QString caption{};     // a line under the row; none when empty
    QString unitSuffix{};  // after the value; none when empty
};

// The match-mode picker over the rows, then a column of rows over `thresholds`: a row is checked
// exactly when its key is there. A row checked again starts at `fallback`, and an unchecked row
// shows it; the last checked row stays checked. `edited` follows every change. Main thread.
template <class Key>
QWidget* thresholdEditor(std::map<Key, int>& thresholds, PredicateGroupMode& mode, const QString& pickerName,
                         const std::vector<std::pair<Key, ThresholdRow>>& rows, int low, int high, int fallback,
                         std::function<void()> edited, double scale, const QString& help = {})
{
    const QFont rowFont = scaledFont(TextStyle::caption, scale);
    const QFont noteFont = scaledFont(TextStyle::caption2, scale);
    auto* editor = new QWidget;
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    editor->setMinimumWidth(360);
    if (!help.isEmpty()) {
        auto* line = new QLabel(help);
        line->setWordWrap(true);
        line->setFont(noteFont);
        line->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(line);
    }
    QComboBox* picker = optionPicker<PredicateGroupMode>(pickerName, kGroupModes, mode, 190,
                                                         [&mode, edited](PredicateGroupMode v) {
                                                             mode = v;
                                                             edited();
                                                         });
    picker->setFixedWidth(190);
    column->addWidget(picker, 0, Qt::AlignLeft);
    for (const auto& [key, row] : rows) {
        auto* line = new QWidget;
        auto* lineLayout = new QVBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->setSpacing(2);
        auto* values = new QHBoxLayout;
        values->setSpacing(8);
        auto* use = new QCheckBox(row.title);
        use->setAccessibleName(row.title);
        use->setFixedWidth(150);
        use->setFont(rowFont);
        auto* atLeast = new QLabel(QStringLiteral("\u2265"));
        atLeast->setFont(rowFont);
        auto* threshold = new ClampingSpinBox;
        threshold->setFont(rowFont);
        threshold->setFixedWidth(qRound(46 * scale));
        threshold->setRange(low, high);
        threshold->setAlignment(Qt::AlignRight);
        threshold->setAccessibleName(row.title + QStringLiteral(" threshold"));
        const auto found = thresholds.find(key);
        use->setChecked(found != thresholds.end());
        threshold->setValue(found != thresholds.end() ? found->second : fallback);
        threshold->setEnabled(use->isChecked());
        atLeast->setEnabled(use->isChecked());
        values->addWidget(use);
        values->addWidget(atLeast);
        values->addWidget(threshold);
        QLabel* unit = row.unitSuffix.isEmpty() ? nullptr : new QLabel(row.unitSuffix);
        if (unit) {
            unit->setFont(rowFont);
            unit->setEnabled(use->isChecked());
            values->addWidget(unit);
        }
        values->addStretch(1);
        lineLayout->addLayout(values);
        if (!row.caption.isEmpty()) {
            auto* caption = new QLabel(row.caption);
            caption->setWordWrap(true);
            caption->setFont(noteFont);
            caption->setForegroundRole(QPalette::PlaceholderText);
            caption->setContentsMargins(24, 0, 0, 0);
            lineLayout->addWidget(caption);
        }
        column->addWidget(line);
        QObject::connect(use, &QCheckBox::toggled, use, [&thresholds, key, use, atLeast, unit, threshold, fallback, edited](bool on) {
            if (!on && thresholds.size() < 2) {
                const QSignalBlocker keep(use);
                use->setChecked(true);
                return;
            }
            const QSignalBlocker quiet(threshold);
            if (on) {
                thresholds.emplace(key, fallback);
                threshold->setValue(thresholds.at(key));
            } else {
                thresholds.erase(key);
                threshold->setValue(fallback);
            }
            threshold->setEnabled(on);
            atLeast->setEnabled(on);
            if (unit)
                unit->setEnabled(on);
            edited();
        });
        QObject::connect(threshold, &QSpinBox::valueChanged, threshold, [&thresholds, key, edited](int value) {
            if (auto entry = thresholds.find(key); entry != thresholds.end()) {
                entry->second = value;
                edited();
            }
        });
    }
    return editor;
}

}  // namespace

SearchConditionBuilder::SearchConditionBuilder(SearchSheetState& state, coreapi::MediaType mediaType, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_mediaType(mediaType)
{
    setAccessibleName(QStringLiteral("Condition builder"));
    new QHBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

std::vector<SearchConditionBuilder::MenuColumn> SearchConditionBuilder::subjectMenu(coreapi::MediaType mediaType)
{
    const bool videosOnly = mediaType == coreapi::MediaType::videosOnly;
    const bool stillsOnly = mediaType == coreapi::MediaType::stillsOnly;
    auto numeric = [](NumericField f) { return MenuEntry{menuTitle(f), BuilderSubject::numeric(f)}; };
    auto metadata = [](const char* title, MetadataField f) {
        return MenuEntry{QString::fromUtf8(title), BuilderSubject::metadata(f)};
    };
    auto plain = [](const char* title, K kind) { return MenuEntry{QString::fromUtf8(title), BuilderSubject::of(kind)}; };

    MenuColumn picture{QStringLiteral("Picture and file"),
                       {plain("Star Rating", K::rating), plain("Flag", K::flag), plain("Color", K::color),
                        plain("Date", K::date), plain("Keyword", K::keyword), plain("File Name", K::filename),
                        plain("Looks like", K::looksLike), metadata("File Extension", MetadataField::fileExtension)}};
    if (!videosOnly)
        picture.entries.push_back(metadata("Image Kind", MetadataField::imageKind));
    picture.entries.push_back(metadata("Creator", MetadataField::creator));

    MenuColumn camera{QStringLiteral("Camera and video"),
                      {metadata("Camera Make", MetadataField::cameraMake),
                       metadata("Camera Model", MetadataField::cameraModel)}};
    if (!videosOnly) {
        camera.entries.push_back(metadata("Lens", MetadataField::lens));
        for (NumericField f : {NumericField::iso, NumericField::aperture, NumericField::shutterSpeed,
                               NumericField::focalLength})
            camera.entries.push_back(numeric(f));
    }
    if (!stillsOnly) {
        camera.entries.push_back(metadata("Codec", MetadataField::codec));
        camera.entries.push_back(numeric(NumericField::duration));
        camera.entries.push_back(numeric(NumericField::frameRate));
        camera.entries.push_back(plain("Dynamic Range", K::dynamicRange));
        camera.entries.push_back(plain("Audio", K::audio));
        camera.entries.push_back(plain("Live Photo", K::livePhoto));
    }
    std::vector<MenuColumn> columns{picture, camera};
    if (!videosOnly)
        columns.push_back({QStringLiteral("Analysis"),
                           {numeric(NumericField::focusQuality), plain("People Present", K::peopleCount),
                            plain("Face Quality", K::faceQuality), numeric(NumericField::eyesOpenCount),
                            numeric(NumericField::blinkRiskCount), numeric(NumericField::negativeConfidence)}});
    return columns;
}

QString SearchConditionBuilder::subjectTitle(const BuilderSubject& subject, const SearchSheetState& state)
{
    switch (subject.kind) {
    case K::rating: return QStringLiteral("Star rating");
    case K::filename: return QStringLiteral("File name");
    case K::dynamicRange: return QStringLiteral("Dynamic range");
    case K::numeric: return menuTitle(subject.numericField);
    case K::similarTo:
        return QStringLiteral("Looks like this photo (") +
               (state.draftSimilarSeedName && !state.draftSimilarSeedName->isEmpty()
                    ? *state.draftSimilarSeedName
                    : QString::number(state.draftSimilarSeedID)) +
               QLatin1Char(')');
    default: break;
    }
    for (const MenuColumn& column : subjectMenu(coreapi::MediaType::both))
        for (const MenuEntry& entry : column.entries)
            if (entry.subject == subject)
                return entry.title;
    return {};
}

QMenu* SearchConditionBuilder::makeSubjectMenu()
{
    auto* menu = new QMenu(this);
    menu->setAccessibleName(QStringLiteral("Condition subjects"));
    for (const MenuColumn& column : subjectMenu(m_mediaType)) {
        menu->addSection(column.header);
        for (const MenuEntry& entry : column.entries) {
            QAction* action = menu->addAction(entry.title);
            const BuilderSubject subject = entry.subject;
            connect(action, &QAction::triggered, this, [this, subject] { choose(subject); });
        }
    }
    return menu;
}

void SearchConditionBuilder::choose(BuilderSubject subject)
{
    const bool same = m_state.builderSubject && *m_state.builderSubject == subject;
    m_state.chooseFromMenu(subject);
    if (same)
        return;
    if (subject.kind == K::keyword)
        loadKeywordLabels(m_state.draftKeywordOrigin);
    if (subject.kind == K::metadata)
        loadMetadataValues(subject.metadataField);
    if (subject.kind == K::numeric)
        loadNumericValues(subject.numericField);
    changed();
    focusSoon(m_state.preferredFocus(subject));
}

void SearchConditionBuilder::focusSoon(std::optional<BuilderFocusField> field)
{
    if (!field)
        return;
    QTimer::singleShot(0, this, [this, field] {
        const auto found = m_focusTargets.find(*field);
        if (found != m_focusTargets.end() && found->second)
            found->second->setFocus(Qt::OtherFocusReason);
    });
}

void SearchConditionBuilder::changed()
{
    rebuild();
    emit stateChanged();
}

void SearchConditionBuilder::edited()
{
    if (m_action)
        m_action->setEnabled(m_state.isDraftComplete());
    emit draftEdited();
}

void SearchConditionBuilder::add()
{
    if (m_state.addDraftCondition())
        changed();
}

void SearchConditionBuilder::rebuild()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    std::optional<BuilderFocusField> hadFocus;
    for (const auto& [field, widget] : m_focusTargets)
        if (widget && widget->isAncestorOf(QApplication::focusWidget()))
            hadFocus = field;
        else if (widget && widget == QApplication::focusWidget())
            hadFocus = field;
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the window at once; deleted later, since this may run under one of its events.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    m_focusTargets.clear();
    m_keywordEntry = nullptr;
    m_action = nullptr;
    m_addCondition = nullptr;
    if (!m_state.builderSubject) {
        auto* add = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), QStringLiteral("Add condition"));
        add->setAccessibleName(QStringLiteral("Add condition"));
        add->setFont(addConditionFont(m_textScale, false));
        add->setAttribute(Qt::WA_Hover);
        add->installEventFilter(new AddConditionHover(m_textScale, add));
        // Light text on a faint blue; hovered, dark text on a light blue.
        add->setStyleSheet(QStringLiteral(
            "QPushButton { color: rgb(224,224,224); background: rgba(0,122,255,51);"
            " border: 1px solid rgba(0,122,255,115); border-radius: 6px; padding: 5px 10px; }"
            "QPushButton:hover { color: rgb(5,31,71); background: rgb(184,224,255); border-color: rgb(140,199,255); }"));
        m_addCondition = add;
        add->setMenu(makeSubjectMenu());
        row->addWidget(add);
        row->addStretch(1);
        return;
    }
    if (m_state.builderSubject->kind != K::similarTo) {
        auto* subjectButton = new QToolButton;
        subjectButton->setText(subjectTitle(*m_state.builderSubject, m_state));
        subjectButton->setAccessibleName(QStringLiteral("Condition field: ") + subjectButton->text());
        subjectButton->setToolTip(QStringLiteral("Choose a different field for this condition"));
        subjectButton->setPopupMode(QToolButton::InstantPopup);
        subjectButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Borderless, in the secondary text colour, at its ideal size: a long title is never cut.
        subjectButton->setAutoRaise(true);
        subjectButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        QPalette secondary = subjectButton->palette();
        secondary.setColor(QPalette::ButtonText, secondary.color(QPalette::PlaceholderText));
        subjectButton->setPalette(secondary);
        subjectButton->setMenu(makeSubjectMenu());
        row->addWidget(subjectButton);
    }
    addEditor(row);
    m_action = new QPushButton(m_state.editingSegmentID ? QStringLiteral("Update") : QStringLiteral("Add"));
    m_action->setAccessibleName(m_action->text());
    m_action->setEnabled(m_state.isDraftComplete());
    applyPrimaryDialogButtonStyle(*m_action);
    connect(m_action, &QPushButton::clicked, this, &SearchConditionBuilder::add);
    row->addWidget(m_action);
    auto* clear = new QPushButton(QStringLiteral("Clear"));
    clear->setAccessibleName(QStringLiteral("Clear condition"));
    applyCancelDialogButtonStyle(*clear);
    connect(clear, &QPushButton::clicked, this, [this] {
        m_state.resetBuilder();
        changed();
    });
    row->addWidget(clear);
    row->addStretch(1);
    for (const auto& [field, widget] : m_focusTargets)
        widget->installEventFilter(this);
    if (hadFocus)
        focusSoon(hadFocus);
}

bool SearchConditionBuilder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return QWidget::eventFilter(watched, event);
    // Return in a condition field adds the condition when it is complete and never reaches the
    // sheet's default button: the query runs only when the user is not typing in a condition.
    for (const auto& [field, widget] : m_focusTargets)
        if (widget == watched) {
            if (m_state.isDraftComplete())
                add();  // rebuilding deletes the fields later, never under this event
            return true;
        }
    return QWidget::eventFilter(watched, event);
}

void SearchConditionBuilder::openForEditing(const FilterSegment& segment)
{
    m_state.editCondition(segment);
    const BuilderSubject subject = *m_state.builderSubject;
    if (subject.kind == K::keyword)
        loadKeywordLabels(m_state.draftKeywordOrigin);
    if (subject.kind == K::metadata)
        loadMetadataValues(subject.metadataField);
    if (subject.kind == K::numeric)
        loadNumericValues(subject.numericField);
    changed();
    focusSoon(m_state.preferredFocus(subject));
}

void SearchConditionBuilder::addEditor(QHBoxLayout* row)
{
    SearchSheetState& s = m_state;
    auto submitIfComplete = [this] {
        if (m_state.isDraftComplete())
            add();
    };
    switch (s.builderSubject->kind) {
    case K::rating: {
        auto* unrated = new QCheckBox(QStringLiteral("Unrated"));
        unrated->setAccessibleName(QStringLiteral("Unrated"));
        unrated->setChecked(s.draftUnrated);
        connect(unrated, &QCheckBox::toggled, this, [this](bool on) {
            m_state.draftUnrated = on;
            changed();
        });
        row->addWidget(unrated);
        if (!s.draftUnrated) {
            auto* op = optionPicker<RatingOp>(QStringLiteral("Rating comparison"), {"=", ">", "<", "≥", "≤"},
                                              s.draftRatingOp, 64, [this](RatingOp v) { m_state.draftRatingOp = v; edited(); });
            op->setFixedWidth(64);
            row->addWidget(op);
            auto* stars = new QComboBox;
            stars->setAccessibleName(QStringLiteral("Stars"));
            for (int n = 1; n <= 5; ++n)
                stars->addItem(QString::number(n) + QStringLiteral(" ★"));
            stars->setCurrentIndex(s.draftRatingStars - 1);
            stars->setFixedWidth(76);
            connect(stars, &QComboBox::activated, this, [this](int index) {
                m_state.draftRatingStars = index + 1;
                edited();
            });
            row->addWidget(stars);
        }
        break;
    }
    case K::flag:
        row->addWidget(optionPicker<FlagChoice>(
            QStringLiteral("Flag"), {"Picked", "Unflagged", "Rejected", "Picked or Unflagged", "Rejected or Unflagged"},
            s.draftFlag, 170, [this](FlagChoice v) { m_state.draftFlag = v; edited(); }));
        break;
    case K::color:
        row->addWidget(optionPicker<ColorChoice>(
            QStringLiteral("Color"), {"Any color", "Red", "Yellow", "Green", "Blue", "Purple", "No color label"},
            s.draftColor, 120, [this](ColorChoice v) { m_state.draftColor = v; edited(); }));
        break;
    case K::dynamicRange:
        row->addWidget(optionPicker<DynamicRangeChoice>(QStringLiteral("Dynamic range"),
                                                        {"SDR", "HLG", "HDR10", "Dolby Vision"}, s.draftDynamicRange,
                                                        150, [this](DynamicRangeChoice v) { m_state.draftDynamicRange = v; edited(); }));
        break;
    case K::audio:
        row->addWidget(optionPicker<AudioChoice>(QStringLiteral("Audio"), {"Has audio", "No audio"}, s.draftAudio, 130,
                                                 [this](AudioChoice v) { m_state.draftAudio = v; edited(); }));
        break;
    case K::livePhoto:
        row->addWidget(optionPicker<LivePhotoChoice>(QStringLiteral("Live Photo"), {"Is a Live Photo", "Not a Live Photo"},
                                                     s.draftLivePhoto, 150,
                                                     [this](LivePhotoChoice v) { m_state.draftLivePhoto = v; edited(); }));
        break;
    case K::date: {
        auto* mode = optionPicker<DateMode>(QStringLiteral("Date comparison"),
                                            {"=", "≥", "≤", ">", "<", "Between", "Dynamic Day"}, s.draftDateMode, 130,
                                            [this](DateMode v) {
                                                m_state.draftDateMode = v;
                                                changed();
                                                if (v == DateMode::inLast &&
                                                    m_state.draftDynamicDirection == DynamicDayDirection::before)
                                                    focusSoon(BuilderFocusField::inLastCount);
                                            });
        mode->setFixedWidth(130);
        row->addWidget(mode);
        auto setFrom = [this](QDateTime d) { m_state.draftDateFrom = d; edited(); };
        if (s.draftDateMode == DateMode::inLast) {
            auto* direction = optionPicker<DynamicDayDirection>(
                QStringLiteral("Direction"), {"Before", "After"}, s.draftDynamicDirection, 90,
                [this](DynamicDayDirection v) {
                    m_state.draftDynamicDirection = v;
                    changed();
                    if (v == DynamicDayDirection::before)
                        focusSoon(BuilderFocusField::inLastCount);
                });
            direction->setFixedWidth(90);
            row->addWidget(direction);
            if (s.draftDynamicDirection == DynamicDayDirection::before) {
                auto* count = textField(QStringLiteral("count"), QStringLiteral("Count"), s.draftInLastCount, 60);
                connect(count, &QLineEdit::textEdited, this, [this](const QString& t) { m_state.draftInLastCount = t; edited(); });
                m_focusTargets[BuilderFocusField::inLastCount] = count;
                row->addWidget(count);
                for (const int step : {-1, 1}) {
                    auto* stepper = new QToolButton;
                    stepper->setText(step < 0 ? QStringLiteral("−") : QStringLiteral("+"));
                    stepper->setAccessibleName(step < 0 ? QStringLiteral("One fewer") : QStringLiteral("One more"));
                    stepper->setToolTip(QStringLiteral("One more or one fewer"));
                    stepper->setAutoRepeat(true);
                    connect(stepper, &QToolButton::clicked, this, [this, count, step] {
                        m_state.setInLastStepperValue(int64_t{m_state.inLastStepperValue()} + step);
                        count->setText(m_state.draftInLastCount);
                        edited();
                    });
                    row->addWidget(stepper);
                }
                auto* unit = optionPicker<DateUnit>(QStringLiteral("Unit"), {"days", "weeks", "months", "years"},
                                                    s.draftInLastUnit, 100,
                                                    [this](DateUnit v) { m_state.draftInLastUnit = v; edited(); });
                unit->setFixedWidth(100);
                row->addWidget(unit);
            } else {
                row->addWidget(dateField(QStringLiteral("Date"), s.draftDateFrom, s.showCalendarA, setFrom));
            }
        } else {
            row->addWidget(dateField(QStringLiteral("Date"), s.draftDateFrom, s.showCalendarA, setFrom));
            if (s.draftDateMode == DateMode::between) {
                auto* to = new QLabel(QStringLiteral("to"));
                to->setForegroundRole(QPalette::PlaceholderText);
                row->addWidget(to);
                row->addWidget(dateField(QStringLiteral("End date"), s.draftDateTo, s.showCalendarB,
                                         [this](QDateTime d) { m_state.draftDateTo = d; edited(); }));
            }
        }
        break;
    }
    case K::keyword: {
        row->addWidget(optionPicker<KeywordOp>(QStringLiteral("Keyword operation"),
                                               {"has keyword", "does not have keyword", "has no keywords"},
                                               s.draftKeywordOp, 180, [this](KeywordOp v) {
                                                   m_state.draftKeywordOp = v;
                                                   changed();
                                                   if (v != KeywordOp::hasNone)
                                                       focusSoon(BuilderFocusField::keyword);
                                               }));
        auto* origin = optionPicker<KeywordOrigin>(QStringLiteral("Keyword origin"),
                                                   {"All keywords", "user-created", "auto-created", "face recognition"},
                                                   s.draftKeywordOrigin, 140, [this](KeywordOrigin v) {
                                                       m_state.draftKeywordOrigin = v;
                                                       // The list shows nothing of the origin left
                                                       // until the new one's labels arrive.
                                                       if (m_keywordEntry)
                                                           m_keywordEntry->setValues({});
                                                       loadKeywordLabels(v);
                                                       edited();
                                                   });
        origin->setFixedWidth(140);
        row->addWidget(origin);
        if (s.draftKeywordOp != KeywordOp::hasNone) {
            // Person names of the face origin carry their face; the other origins show no pictures.
            std::function<std::optional<QImage>(const QString&)> tile;
            if (s.draftKeywordOrigin == KeywordOrigin::face)
                tile = [tiles = s.personFaceTiles](const QString& label) -> std::optional<QImage> {
                    const auto found = tiles.find(label);
                    if (found == tiles.end())
                        return std::nullopt;
                    return found->second;
                };
            auto* entry = valueEntry(
                QStringLiteral("Keyword"), QStringLiteral("No keywords in the catalog."),
                QStringLiteral("Pick a keyword from the list, or type to narrow it"), 200, s.keywordLabels,
                s.draftKeyword, [this](const QString& t) { m_state.draftKeyword = t; edited(); }, submitIfComplete,
                std::move(tile));
            entry->setTextScale(m_textScale);
            m_focusTargets[BuilderFocusField::keyword] = entry->field();
            m_keywordEntry = entry;
            row->addWidget(entry);
        }
        break;
    }
    case K::filename: {
        auto* mode = optionPicker<FilenameMode>(QStringLiteral("File name match"),
                                                {"Contains", "Starts with", "Ends with", "Is exactly"},
                                                s.draftFilenameMode, 130,
                                                [this](FilenameMode v) { m_state.draftFilenameMode = v; edited(); });
        mode->setFixedWidth(130);
        row->addWidget(mode);
        auto* field = textField(QStringLiteral("text"), QStringLiteral("File name text"), s.draftFilename, 200);
        connect(field, &QLineEdit::textEdited, this, [this](const QString& t) { m_state.draftFilename = t; edited(); });
        m_focusTargets[BuilderFocusField::filename] = field;
        row->addWidget(field);
        break;
    }
    case K::metadata: {
        if (s.builderSubject->metadataField == MetadataField::lens) {
            auto* match = optionPicker<MetadataMatch>(QStringLiteral("Lens match"), {"is", "contains"},
                                                      s.draftMetadataMode, 110, [this](MetadataMatch v) {
                                                          m_state.draftMetadataMode = v;
                                                          changed();
                                                      });
            match->setFixedWidth(110);
            row->addWidget(match);
        }
        if (s.draftMetadataMode == MetadataMatch::contains) {
            auto* field = textField(QStringLiteral("text"), QStringLiteral("Value"), s.draftMetadataValue, 220);
            connect(field, &QLineEdit::textEdited, this, [this](const QString& t) { m_state.draftMetadataValue = t; edited(); });
            m_focusTargets[BuilderFocusField::metadata] = field;
            row->addWidget(field);
        } else {
            auto* entry = valueEntry(
                QStringLiteral("Value"), QStringLiteral("No values in the catalog."),
                QStringLiteral("Pick a value from the catalog, or type to narrow the list"), 220, s.metadataValues,
                s.draftMetadataValue, [this](const QString& t) { m_state.draftMetadataValue = t; edited(); },
                submitIfComplete);
            entry->setTextScale(m_textScale);
            m_focusTargets[BuilderFocusField::metadata] = entry->field();
            row->addWidget(entry);
        }
        break;
    }
    case K::numeric:
        addNumericEditor(row, s.builderSubject->numericField);
        break;
    case K::peopleCount: {
        auto* mode = optionPicker<PeopleCountMode>(QStringLiteral("People comparison"),
                                                   {"is exactly", "is greater than", "is less than"},
                                                   s.draftPeopleCountMode, 150, [this](PeopleCountMode v) {
                                                       m_state.draftPeopleCountMode = v;
                                                       const std::vector<int> allowed = allowedCounts(v);
                                                       if (std::find(allowed.begin(), allowed.end(),
                                                                     m_state.draftPeopleCount) == allowed.end())
                                                           m_state.draftPeopleCount = allowed.front();
                                                       changed();
                                                   });
        mode->setFixedWidth(150);
        row->addWidget(mode);
        auto* count = new QComboBox;
        count->setAccessibleName(QStringLiteral("People count"));
        count->setFixedWidth(70);
        for (const int n : allowedCounts(s.draftPeopleCountMode)) {
            count->addItem(QString::number(n), n);
            if (n == s.draftPeopleCount)
                count->setCurrentIndex(count->count() - 1);
        }
        connect(count, &QComboBox::activated, this, [this, count](int index) {
            m_state.draftPeopleCount = count->itemData(index).toInt();
            edited();
        });
        row->addWidget(count);
        break;
    }
    case K::faceQuality: {
        const QString percent = QStringLiteral("%");
        row->addWidget(thresholdEditor<FaceQualityMetric>(
            s.draftFaceQualityThresholds, s.draftFaceQualityGroupMode, QStringLiteral("Face quality match"),
            {{FaceQualityMetric::best,
              {QStringLiteral("Clearest face"),
               QStringLiteral("At least one face scores this high \u2014 the photo's best face."), percent}},
             {FaceQualityMetric::average,
              {QStringLiteral("Faces on average"), QStringLiteral("The average score across every face in the photo."),
               percent}},
             {FaceQualityMetric::lowest,
              {QStringLiteral("Every face"),
               QStringLiteral("Even the weakest face scores this high \u2014 strict; good for group shots."), percent}}},
            0, 100, 70, [this] { edited(); }, m_textScale,
            QStringLiteral("Scores rate how clearly each face was captured \u2014 sharpness, lighting, pose \u2014 "
                           "from 0 to 100.")));
        break;
    }
    case K::looksLike: {
        auto* words = textField(QStringLiteral("Describe a photo…"), QStringLiteral("Description"),
                                s.draftLooksLikeWords, 240);
        words->setToolTip(QStringLiteral("Describe the photos you want to find, in your own words"));
        connect(words, &QLineEdit::textEdited, this, [this](const QString& t) { m_state.draftLooksLikeWords = t; edited(); });
        m_focusTargets[BuilderFocusField::looksLike] = words;
        row->addWidget(words);
        addBreadthControl(row);
        auto* order = new QCheckBox(QStringLiteral("Order by best match"));
        order->setAccessibleName(QStringLiteral("Order by best match"));
        order->setChecked(s.draftSemanticOrdersByMatch);
        order->setToolTip(QStringLiteral("Show the closest matches first; turn off to keep the newest photos first"));
        connect(order, &QCheckBox::toggled, this, [this](bool on) { m_state.draftSemanticOrdersByMatch = on; edited(); });
        row->addWidget(order);
        break;
    }
    case K::similarTo: {
        // The order of the condition being edited is carried over unchanged.
        const QString seed = s.draftSimilarSeedName && !s.draftSimilarSeedName->isEmpty()
                                 ? *s.draftSimilarSeedName
                                 : QString::number(s.draftSimilarSeedID);
        auto* title = new QLabel(QStringLiteral("Looks like this photo (") + seed + QStringLiteral(")"));
        title->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(title);
        addBreadthControl(row);
        break;
    }
    }
}

void SearchConditionBuilder::addBreadthControl(QHBoxLayout* row)
{
    auto* caption = new QLabel(QStringLiteral("Breadth"));
    caption->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(caption);
    QComboBox* breadth = optionPicker<SemanticBreadth>(QStringLiteral("Breadth"), {"Narrow", "Medium", "Wide"},
                                                       m_state.draftSemanticBreadth, 100, [this](SemanticBreadth v) {
                                                           m_state.draftSemanticBreadth = v;
                                                           edited();
                                                       });
    breadth->setFixedWidth(100);
    breadth->setToolTip(
        QStringLiteral("How closely photos must match: Narrow finds fewer, closer matches; Wide finds more"));
    row->addWidget(breadth);
}

void SearchConditionBuilder::addNumericEditor(QHBoxLayout* row, NumericField field)
{
    SearchSheetState& s = m_state;
    if (field == NumericField::focusQuality) {
        row->addWidget(thresholdEditor<FocusQualityBasis>(
            s.draftFocusThresholds, s.draftFocusGroupMode, QStringLiteral("Focus quality match"),
            {{FocusQualityBasis::humanFace, {QStringLiteral("Human faces")}},
             {FocusQualityBasis::animal, {QStringLiteral("Dogs and cats")}},
             {FocusQualityBasis::foreground, {QStringLiteral("Foreground subjects")}},
             {FocusQualityBasis::saliency, {QStringLiteral("Saliency")}},
             {FocusQualityBasis::animalPose, {QStringLiteral("Animal body pose")}},
             {FocusQualityBasis::wholeImage, {QStringLiteral("Whole image")}}},
            1, 10, 5, [this] { edited(); }, m_textScale));
        return;
    }
    // The film-negative score offers no "=": a score is a limit, never one exact value.
    auto* mode = new QComboBox;
    mode->setAccessibleName(QStringLiteral("Numeric comparison"));
    const std::pair<NumericMode, const char*> modes[] = {{NumericMode::isExactly, "="},
                                                         {NumericMode::atLeast, "≥"},
                                                         {NumericMode::atMost, "≤"},
                                                         {NumericMode::between, "between"}};
    for (const auto& [value, title] : modes) {
        if (value == NumericMode::isExactly && field == NumericField::negativeConfidence)
            continue;
        mode->addItem(QString::fromUtf8(title), static_cast<int>(value));
        if (value == s.draftNumericMode)
            mode->setCurrentIndex(mode->count() - 1);
    }
    mode->setFixedWidth(110);
    connect(mode, &QComboBox::activated, this, [this, mode](int index) {
        m_state.draftNumericMode = static_cast<NumericMode>(mode->itemData(index).toInt());
        changed();
    });
    row->addWidget(mode);
    // The film-negative range stands in two lines: the first slider and "and", the second below.
    QHBoxLayout* entries = row;
    QVBoxLayout* stacked = nullptr;
    if (field == NumericField::negativeConfidence && s.draftNumericMode == NumericMode::between) {
        stacked = new QVBoxLayout;
        stacked->setSpacing(8);
        entries = new QHBoxLayout;
        entries->setSpacing(8);
        stacked->addLayout(entries);
        row->addLayout(stacked);
    }
    auto chosen = [this](bool isEnd, const QString& text) {
        (isEnd ? m_state.draftNumericTextEnd : m_state.draftNumericText) = text;
        if (m_state.editingNumericOriginal)
            (isEnd ? m_state.editingNumericOriginal->endChosen : m_state.editingNumericOriginal->valueChosen) = true;
        edited();
    };
    auto entry = [&](bool isEnd) {
        const QString& text = isEnd ? s.draftNumericTextEnd : s.draftNumericText;
        if (isCount(field)) {
            auto* picker = new QueryCountPicker(QStringLiteral("Choose the number of faces"));
            picker->setAccessibleName(isEnd ? QStringLiteral("End count") : QStringLiteral("Count"));
            picker->setCount(text, s.numericValues);
            connect(picker, &QueryCountPicker::countChosen, this,
                    [chosen, isEnd](const QString& t) { chosen(isEnd, t); });
            entries->addWidget(picker);
            return;
        }
        if (field == NumericField::negativeConfidence) {
            auto* slider = new QueryScoreSlider(isEnd ? 100 : 70, QStringLiteral("Drag to set the score, from 0 to 100"),
                                                m_textScale);
            slider->setText(text);
            connect(slider, &QueryScoreSlider::scoreChosen, this,
                    [chosen, isEnd](const QString& t) { chosen(isEnd, t); });
            if (stacked && isEnd) {
                stacked->addWidget(slider, 0, Qt::AlignLeft);
                return;
            }
            entries->addWidget(slider);
            return;
        }
        auto* value = valueEntry(
            isEnd ? QStringLiteral("End value") : QStringLiteral("Value"), QStringLiteral("No values in the catalog."),
            s.draftNumericMode == NumericMode::isExactly
                ? QStringLiteral("Pick a value from the catalog, or type to narrow the list")
                : QStringLiteral("Pick a value from the catalog, or type a limit of your own"),
            130, s.numericRows,
            isEnd ? s.draftNumericTextEnd : s.draftNumericText,
            [this, isEnd](const QString& t) {
                (isEnd ? m_state.draftNumericTextEnd : m_state.draftNumericText) = t;
                edited();
            },
            [this] {
                if (m_state.isDraftComplete())
                    add();
            },
            {}, [this](const QString& shown) { return m_state.numericSearchKeys(shown); },
            [this](const QString& typed) { return m_state.catalogueNumber(typed).has_value(); });
        value->setTextScale(m_textScale);
        m_focusTargets[isEnd ? BuilderFocusField::numericEnd : BuilderFocusField::numeric] = value->field();
        entries->addWidget(value);
    };
    entry(false);
    if (s.draftNumericMode == NumericMode::between) {
        auto* joiner = new QLabel(field == NumericField::negativeConfidence ? QStringLiteral("and") : QStringLiteral("to"));
        joiner->setForegroundRole(QPalette::PlaceholderText);
        entries->addWidget(joiner);
        entry(true);
    }
}

QCoro::Task<void> SearchConditionBuilder::loadKeywordLabels(KeywordOrigin origin)
{
    QPointer self(this);
    m_state.keywordLabels.clear();  // the list belongs to the origin last asked for
    std::vector<coreapi::KeywordNode> nodes;
    if (origin == KeywordOrigin::both) {
        auto loading = coreapi::keywordVocabulary();
        nodes = co_await loading;
    } else {
        auto loading = coreapi::keywordVocabularyAll(std::string(rawValue(origin)));
        nodes = co_await loading;
    }
    if (!self || m_state.draftKeywordOrigin != origin)
        co_return;
    QStringList labels;
    for (const coreapi::KeywordNode& node : nodes)
        labels << QString::fromStdString(node.label);
    m_state.keywordLabels = orderedLabels(labels);
    if (m_state.builderSubject && m_state.builderSubject->kind == K::keyword)
        changed();
    // The tiles load once a sheet; an empty answer is asked again at the next face-origin load.
    if (origin != KeywordOrigin::face || !m_state.personFaceTiles.empty())
        co_return;
    auto tiling = loadPersonFaceTiles(kPersonFaceTileSide);
    std::map<QString, QImage> tiles = co_await tiling;
    if (!self)
        co_return;
    m_state.personFaceTiles = std::move(tiles);
    if (m_state.builderSubject && m_state.builderSubject->kind == K::keyword &&
        m_state.draftKeywordOrigin == KeywordOrigin::face && !m_state.personFaceTiles.empty())
        changed();
}

QCoro::Task<void> SearchConditionBuilder::loadMetadataValues(MetadataField field)
{
    static const char* columns[] = {"file_extension", "image_kind", "camera_make", "camera_model",
                                    "lens_model",     "creator",    "video_codec"};
    QPointer self(this);
    auto loading = coreapi::distinctImageValues(columns[static_cast<int>(field)]);
    const std::vector<std::string> values = co_await loading;
    if (!self || !m_state.builderSubject || !(*m_state.builderSubject == BuilderSubject::metadata(field)))
        co_return;
    m_state.metadataValues.clear();
    for (const std::string& value : values)
        m_state.metadataValues << QString::fromStdString(value);
    // The open value field takes the list in place: someone may be typing in it.
    const auto found = m_focusTargets.find(BuilderFocusField::metadata);
    auto* entry = found != m_focusTargets.end() && found->second
                      ? qobject_cast<QueryValueDropDown*>(found->second->parentWidget())
                      : nullptr;
    if (!entry) {
        changed();
        co_return;
    }
    entry->setValues(std::vector<QString>(m_state.metadataValues.begin(), m_state.metadataValues.end()));
    edited();
    emit stateChanged();
}

QCoro::Task<void> SearchConditionBuilder::loadNumericValues(NumericField field)
{
    QPointer self(this);
    // The film-negative score has no list; the focus scores are the whole numbers 10 down to 1.
    if (field == NumericField::negativeConfidence) {
        m_state.setNumericValues(field, {});
        co_return;
    }
    if (field == NumericField::focusQuality) {
        m_state.setNumericValues(field, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
        co_return;
    }
    auto loading = coreapi::distinctNumericValues(columnKey(field).toStdString());
    std::vector<double> values = co_await loading;
    if (!self || !m_state.builderSubject || !(*m_state.builderSubject == BuilderSubject::numeric(field)))
        co_return;
    m_state.setNumericValues(field, std::move(values));
    changed();
}

void SearchConditionBuilder::setTextScale(double scale)
{
    m_textScale = scale;
    rebuild();
}

}  // namespace ovelmere
