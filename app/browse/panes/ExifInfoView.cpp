/*
 * Shows a photo's or video's stored facts as collapsible groups of label and value rows, with the
 * photo's keywords as the last group. Nothing is updated row by row: setItem, a finished keyword
 * reading, a new text scale and a programmatic group change each store their state and call
 * rebuild, which throws the old body away and makes a new one. Open and closed states live in a
 * map keyed by group title, so they outlast the body and carry over from photo to photo. Keywords
 * arrive asynchronously and are read again when the photo's id changes or the keyword store
 * signals a change.
 */
#include "app/browse/panes/ExifInfoView.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/browse/panes/DetailImageRegion.h"
#include "app/browse/panes/PhotoInfoFormat.h"
#include "app/collections/KeywordStore.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

using namespace photoinfo;

const QChar kUnitSeparator(0x1F);

// Only a missing value becomes kAbsent; text that is present but empty is returned as it is.
QString orAbsent(const std::optional<std::string>& text)
{
    return text ? QString::fromStdString(*text) : kAbsent;
}

// The match is exact and case-sensitive: "red" gives "Red", while a missing or unknown token gives
// kAbsent.
QString colourName(const std::optional<std::string>& token)
{
    static const std::map<std::string, QString> names{{"red", QStringLiteral("Red")},
                                                      {"yellow", QStringLiteral("Yellow")},
                                                      {"green", QStringLiteral("Green")},
                                                      {"blue", QStringLiteral("Blue")},
                                                      {"purple", QStringLiteral("Purple")}};
    if (!token)
        return kAbsent;
    const auto found = names.find(*token);
    return found == names.end() ? kAbsent : found->second;
}

// The stars of a rating, as the grid's tiles draw them.
const QColor kStarYellow(255, 214, 10);

// These words are also compared in addGroup, which picks the flag picture's accessible name by
// "Reject", so the two places have to change together.
QString flagText(const std::optional<std::string>& token)
{
    if (token && *token == "pick")
        return QStringLiteral("Pick");
    if (token && *token == "reject")
        return QStringLiteral("Reject");
    return kAbsent;
}

// A pick shows a filled flag, a reject a crossed-out one.
std::optional<FlagSymbol> flagSymbol(const std::optional<std::string>& token)
{
    if (token && *token == "pick")
        return FlagSymbol::filled;
    if (token && *token == "reject")
        return FlagSymbol::slashed;
    return std::nullopt;
}

// A rating of 3 gives three U+2605 stars; 0 is treated like no rating and gives kAbsent.
QString starsText(std::optional<uint8_t> rating)
{
    if (!rating || *rating == 0)
        return kAbsent;
    return QString(static_cast<int>(*rating), QChar(0x2605));
}

// Unlike orAbsent, this counts empty text as missing, so an empty field alone does not bring up an
// optional row or group.
bool hasText(const std::optional<std::string>& text)
{
    return text && !text->empty();
}

QFont titleFont(double textScale)
{
    QFont font = scaledFont(TextStyle::caption, textScale);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

// The view stays without a body until the first call that rebuilds. A null store is accepted:
// keywords are then still read and listed, but there is no reload on changes and no button to add
// or remove one.
ExifInfoView::ExifInfoView(KeywordStore* keywordStore, QWidget* parent)
    : QWidget(parent)
    , m_keywordStore(keywordStore)
{
    setObjectName(QStringLiteral("photoInformation"));
    setAccessibleName(QStringLiteral("Photo information"));
    setInitialGroupStates();
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 4, 0, 4);
    if (m_keywordStore)
        connect(m_keywordStore, &KeywordStore::changeTokenChanged, this, [this] { loadKeywords(); });
}

// Fonts are set while the widgets are made, so a new scale takes effect through a rebuild; an
// equal scale returns early to spare that work.
void ExifInfoView::setTextScale(double textScale)
{
    if (textScale == m_textScale)
        return;
    m_textScale = textScale;
    rebuild();
}

void ExifInfoView::setItem(coreapi::ImageRecord record, bool isVideo, std::optional<coreapi::VideoDetails> videoDetails)
{
    // Has to be worked out before m_record is overwritten below. The same id again, say with video
    // details that came later, refreshes the rows without another keyword reading.
    const bool newPhoto = !m_hasItem || record.id != m_record.id;
    m_record = std::move(record);
    m_isVideo = isVideo;
    m_videoDetails = std::move(videoDetails);
    m_hasItem = true;
    rebuild();
    if (newPhoto)
        loadKeywords();  // the old list stays on screen until the new one arrives
}

// Joins photo id and store token: id 42 at token 7 gives "42#7", and without a store the token
// part is 0.
QString ExifInfoView::keywordsLoadKey() const
{
    return QString::number(m_record.id) + QStringLiteral("#") +
           QString::number(m_keywordStore ? m_keywordStore->changeToken() : 0);
}

QCoro::Task<void> ExifInfoView::loadKeywords()
{
    if (!m_hasItem)
        co_return;
    // The view can be destroyed while the reading is suspended. The guarded pointer then turns
    // null, and the check after the await returns before any member is touched.
    QPointer self(this);
    const QString key = keywordsLoadKey();
    auto reading = coreapi::keywordsForImage(m_record.id);
    std::vector<coreapi::KeywordRow> rows = co_await reading;
    if (!self)
        co_return;
    m_keywords = std::move(rows);
    m_loadedKey = key;
    rebuild();
}

// The path is taken by value because the coroutine can outlive the button whose click started it.
// The shown list is not edited here; it is read anew when the store emits changeTokenChanged.
QCoro::Task<void> ExifInfoView::removeKeyword(std::string path)
{
    if (!m_keywordStore)
        co_return;
    co_await m_keywordStore->removeKeywordPath(std::move(path), m_record.id);
}

// Makes one group: a header button and, below it, the content it folds. Title and rows are also
// recorded for groupTitles, rowValue and rowLabels, so those answer for closed groups too. rebuild
// must have given m_body its layout first, and a title without an entry in m_expanded starts
// closed.
void ExifInfoView::addGroup(const QString& title, const std::vector<Row>& rows, QWidget* extra)
{
    m_groupOrder << title;
    m_rows[title] = rows;
    auto* toggle = new QToolButton(m_body);
    // Only the button's text is escaped: "Camera & Lens" becomes "Camera && Lens", which Qt draws
    // with a single ampersand. The plain title remains the key for states and rows.
    toggle->setText(QString(title).replace(QStringLiteral("&"), QStringLiteral("&&")));  // "&" is no mnemonic
    toggle->setAccessibleName(title);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(m_expanded[title] ? Qt::DownArrow : Qt::RightArrow);
    toggle->setAutoRaise(true);
    toggle->setFont(titleFont(m_textScale));
    auto* content = new QWidget(m_body);
    content->setAccessibleName(title);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 2, 0, 0);
    column->setSpacing(title == QStringLiteral("Keywords") ? 4 : 2);
    for (const Row& row : rows) {
        auto* line = new QWidget(content);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(4, 0, 4, 0);
        layout->setSpacing(8);
        auto* label = new QLabel(row.label, line);
        label->setTextFormat(Qt::PlainText);
        // Each row has a layout of its own, not a shared grid, so the fixed label width is what
        // makes the values line up.
        label->setFixedWidth(90);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setFont(scaledFont(TextStyle::caption2, m_textScale));
        // Catalogue values are shown as they stand: a "<" in a file name or caption is no markup.
        auto* value = new QLabel(row.value, line);
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(row.selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
        // A row's own colour takes precedence over the dimming below. It is set on a copy of the
        // palette so the other roles keep their colours.
        if (row.colour) {
            QPalette palette = value->palette();
            palette.setColor(QPalette::WindowText, *row.colour);
            value->setPalette(palette);
        } else if (!row.selectable && row.value == kAbsent) {
            // Dimming is limited to rows that cannot be selected: a rating of 0 shows kAbsent
            // dimmed, whereas a selectable row with a missing value keeps the normal text colour.
            value->setForegroundRole(QPalette::PlaceholderText);
        }
        value->setWordWrap(true);
        value->setFont(scaledFont(TextStyle::caption2, m_textScale));
        value->setAccessibleName(row.label + QStringLiteral(": ") + row.value);
        layout->addWidget(label, 0, Qt::AlignTop);
        if (row.symbol) {  // the flag's picture just before its word, the label's gap kept
            auto* pair = new QHBoxLayout;
            pair->setSpacing(4);
            auto* symbol = new QLabel(line);
            // Measured after the value's font is set, so the flag is as tall as a line of its word
            // and grows with the text scale.
            const int side = QFontMetrics(value->font()).height();
            // Takes the value's text colour from its palette, so this has to follow the colour
            // choice above; the device pixel ratio keeps the picture sharp on high-density
            // screens.
            symbol->setPixmap(flagSymbolIcon(*row.symbol, value->palette().color(QPalette::WindowText))
                                  .pixmap(QSize(side, side), devicePixelRatioF()));
            symbol->setAccessibleName(row.value == QStringLiteral("Reject") ? QStringLiteral("Rejected")
                                                                           : QStringLiteral("Picked"));
            pair->addWidget(symbol, 0, Qt::AlignTop);
            pair->addWidget(value, 1);
            layout->addLayout(pair, 1);
        } else {
            layout->addWidget(value, 1);
        }
        column->addWidget(line);
    }
    if (extra) {
        // The extra widget comes without a parent; from here the content owns it and it goes away
        // with the body.
        extra->setParent(content);
        column->addWidget(extra);
    }
    content->setVisible(m_expanded[title]);
    // A click folds the group in place without a rebuild, and the state it stores is what the next
    // rebuild reads. The captured widgets are both children of the same body, and the title is
    // copied because the argument does not outlive this call.
    connect(toggle, &QToolButton::clicked, this, [this, title, toggle, content] {
        const bool open = !m_expanded[title];
        m_expanded[title] = open;
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(open);
    });
    m_body->layout()->addWidget(toggle);
    m_body->layout()->addWidget(content);
}

// Returns a box without a parent, which addGroup adopts. Without a keyword store the list is
// read-only: neither the remove marks nor the button below it are made.
QWidget* ExifInfoView::makeKeywordsContent()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (const coreapi::KeywordRow& keyword : m_keywords) {
        std::vector<std::string> segments;
        // A path holds its levels in one string: "Places", U+001F, "Coast" gives the two segments
        // "Places" and "Coast". Empty segments are kept by split.
        for (const QString& segment : QString::fromStdString(keyword.path).split(kUnitSeparator))
            segments.push_back(segment.toStdString());
        auto* line = new QWidget(box);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(4, 0, 4, 0);
        layout->setSpacing(6);
        auto* text = new KeywordPathView(std::move(segments), line);
        text->setFont(scaledFont(TextStyle::caption2, m_textScale));
        const QString shown = text->accessibleName();
        layout->addWidget(text);
        layout->addStretch(1);
        if (m_keywordStore) {
            auto* remove = new QToolButton(line);
            remove->setText(QStringLiteral("\u2715"));
            remove->setFont(scaledFont(TextStyle::caption2, m_textScale));
            remove->setAutoRaise(true);
            QPalette secondary = remove->palette();  // the remove mark in the secondary colour
            secondary.setColor(QPalette::ButtonText, secondary.color(QPalette::PlaceholderText));
            remove->setPalette(secondary);
            remove->setToolTip(QStringLiteral("Remove this keyword"));
            remove->setAccessibleName(QStringLiteral("Remove this keyword: ") + shown);
            // Captures a copy of the full path with its separators, not the shown text. A
            // reference would dangle once a finished reading replaces m_keywords.
            connect(remove, &QToolButton::clicked, this, [this, path = keyword.path] { removeKeyword(path); });
            layout->addWidget(remove);
        }
        column->addWidget(line);
    }
    if (m_keywords.empty()) {
        auto* none = new QLabel(QStringLiteral("No keywords"), box);
        none->setFont(scaledFont(TextStyle::caption2, m_textScale));
        none->setForegroundRole(QPalette::PlaceholderText);
        none->setAccessibleName(none->text());
        column->addWidget(none);
    }
    if (m_keywordStore) {
        auto* open = new QPushButton(QStringLiteral("Keyword\u2026"), box);
        open->setAccessibleName(open->text());
        open->setFont(scaledFont(TextStyle::caption2, m_textScale));
        // The id is read at the click, not when the button is made, so it is that of the record
        // held at that moment.
        connect(open, &QPushButton::clicked, this, [this] { m_keywordStore->present({m_record.id}, false); });
        column->addSpacing(2);
        column->addWidget(open, 0, Qt::AlignLeft);
    }
    return box;
}

// Builds the whole body from the stored record, video details, keywords, group states and text
// scale. The order of the addGroup calls is the order on screen and in groupTitles.
void ExifInfoView::rebuild()
{
    if (m_body) {
        m_layout->removeWidget(m_body);
        // Deletion is deferred so that a rebuild can run while a button of the old body is still
        // handling its click. Taking the body out of the layout first keeps it from claiming space
        // beside the new one.
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_groupOrder.clear();
    m_rows.clear();
    m_layout->addWidget(m_body);
    // Before the first setItem, a scale or group change still ends up here and leaves an empty
    // body with no groups recorded.
    if (!m_hasItem)
        return;
    const coreapi::ImageRecord& r = m_record;

    std::vector<Row> capture{{QStringLiteral("Capture"), orAbsent(r.captureDatetime)}};
    // A video shows its pixel size as "Resolution" in the Video group instead.
    if (!m_isVideo)
        capture.push_back({QStringLiteral("Dimensions"), dimensionsText(r.pixelWidth, r.pixelHeight)});
    capture.push_back({QStringLiteral("Rotation"), rotationText(r.rotation)});
    capture.push_back({QStringLiteral("Color space"), orAbsent(r.colorSpace)});
    capture.push_back({QStringLiteral("Bit depth"), r.bitDepth ? QString::number(*r.bitDepth) : kAbsent});
    addGroup(QStringLiteral("Capture"), capture);

    addGroup(QStringLiteral("Camera & Lens"), {{QStringLiteral("Make"), orAbsent(r.cameraMake)},
                                               {QStringLiteral("Model"), orAbsent(r.cameraModel)},
                                               {QStringLiteral("Lens"), orAbsent(r.lensModel)}});
    if (!m_isVideo) {
        addGroup(QStringLiteral("Exposure"), {{QStringLiteral("Focal length"), focalLengthText(r.focalLength)},
                                              {QStringLiteral("Aperture"), apertureText(r.aperture)},
                                              {QStringLiteral("Shutter"), shutterText(r.shutterSpeed)},
                                              {QStringLiteral("ISO"), r.iso ? QString::number(*r.iso) : kAbsent}});
    } else {
        const std::optional<coreapi::VideoDetails>& v = m_videoDetails;
        // Resolution and bit depth come from the record, the rest from the video details. While
        // there are no details, the formatters are given nullopt, so these rows are present from
        // the start.
        std::vector<Row> video{
            {QStringLiteral("Resolution"), dimensionsText(r.pixelWidth, r.pixelHeight)},
            {QStringLiteral("Duration"), durationText(v ? v->durationSeconds : std::nullopt)},
            {QStringLiteral("Frame rate"), frameRateText(v ? v->frameRate : std::nullopt)},
            {QStringLiteral("Codec"), codecText(v ? v->videoCodec : std::nullopt, r.bitDepth)},
            {QStringLiteral("Bitrate"), bitrateText(v ? v->videoBitrate : std::nullopt)},
            {QStringLiteral("Dynamic range"),
             dynamicRangeText(v ? v->colorTransfer : std::nullopt, v ? v->dvProfile : std::nullopt)},
            {QStringLiteral("Color"), colorText(v ? v->colorPrimaries : std::nullopt, v ? v->colorRange : std::nullopt)},
            {QStringLiteral("Audio"), audioText(v)},
        };
        // Container and Live Photo appear only when they have text, unlike the fixed rows above; a
        // kind of "mov" is shown as "MOV".
        if (v && hasText(v->videoKind))
            video.push_back({QStringLiteral("Container"), QString::fromStdString(*v->videoKind).toUpper()});
        if (v && hasText(v->livePhotoId))
            video.push_back({QStringLiteral("Live Photo"), QStringLiteral("Yes")});
        addGroup(QStringLiteral("Video"), video);
    }
    // One of the three values is enough, so a record with just an altitude still gets the group,
    // with all three rows.
    if (r.gpsLatitude || r.gpsLongitude || r.gpsAltitude)
        addGroup(QStringLiteral("Location"), {{QStringLiteral("Latitude"), coordinateText(r.gpsLatitude)},
                                              {QStringLiteral("Longitude"), coordinateText(r.gpsLongitude)},
                                              {QStringLiteral("Altitude"), altitudeText(r.gpsAltitude)}});
    addGroup(QStringLiteral("File"), {{QStringLiteral("Name"), QString::fromStdString(r.fileName)},
                                      {QStringLiteral("Extension"), orAbsent(r.fileExtension)},
                                      {QStringLiteral("Size"), fileSizeText(r.fileSize)},
                                      {QStringLiteral("Path"), QString::fromStdString(r.filePath)},
                                      {QStringLiteral("Created"), fileDateText(r.createdTimestamp)},
                                      {QStringLiteral("Modified"), fileDateText(r.modifiedTimestamp)}});
    // One non-empty field brings up all three rows; a missing one among them then shows kAbsent.
    if (hasText(r.copyright) || hasText(r.creator) || hasText(r.description))
        addGroup(QStringLiteral("Provenance"), {{QStringLiteral("Copyright"), orAbsent(r.copyright)},
                                                {QStringLiteral("Creator"), orAbsent(r.creator)},
                                                {QStringLiteral("Description"), orAbsent(r.description)}});
    // The colour and the text follow the same condition: a rating of 4 gives four yellow stars,
    // and 0 or none gives kAbsent without a colour. A label colour is passed on only when it is
    // valid, so otherwise the row falls back to addGroup's own colouring.
    addGroup(QStringLiteral("Curation"),
             {{QStringLiteral("Rating"), starsText(r.rating), r.rating.value_or(0) > 0 ? std::optional(kStarYellow) : std::nullopt, false},
              {QStringLiteral("Flag"), flagText(r.flag), std::nullopt, false, flagSymbol(r.flag)},
              {QStringLiteral("Color label"), colourName(r.colorLabel),
               colourLabelColour(r.colorLabel).isValid() ? std::optional(colourLabelColour(r.colorLabel)) : std::nullopt,
               false},
              {QStringLiteral("Duplicate group"), r.duplicateGroupId ? QString::number(*r.duplicateGroupId) : kAbsent}});
    addGroup(QStringLiteral("Keywords"), {}, makeKeywordsContent());
    // The stretch takes up spare height, so the groups stay together at the top when few are open.
    column->addStretch(1);
}

// Lists the groups of the present body in screen order. A photo without position or provenance
// gives Capture, Camera & Lens, Exposure, File, Curation, Keywords.
QStringList ExifInfoView::groupTitles() const
{
    return m_groupOrder;
}

// Returns the text as displayed, so a missing value can come back as kAbsent, while an unknown
// group or label gives a null string.
QString ExifInfoView::rowValue(const QString& group, const QString& label) const
{
    const auto found = m_rows.find(group);
    if (found == m_rows.end())
        return {};
    for (const Row& row : found->second)
        if (row.label == label)
            return row.value;
    return {};
}

// "Keywords" gives an empty list, as an unknown group does, because its content is a widget and
// not rows.
QStringList ExifInfoView::rowLabels(const QString& group) const
{
    QStringList labels;
    if (const auto found = m_rows.find(group); found != m_rows.end())
        for (const Row& row : found->second)
            labels << row.label;
    return labels;
}

// Looks up with find, so asking about an unknown title adds no entry; such a group counts as
// closed.
bool ExifInfoView::isGroupExpanded(const QString& group) const
{
    const auto found = m_expanded.find(group);
    return found != m_expanded.end() && found->second;
}

// The state is kept even for a group the present photo lacks: opening "Location" on a photo
// without a position takes effect at the next one that has it.
void ExifInfoView::setGroupExpanded(const QString& group, bool expanded)
{
    m_expanded[group] = expanded;
    rebuild();
}

// The names must equal the titles passed to addGroup letter for letter, or the group starts
// closed. Exposure and Video are both listed although a body holds just one of them.
void ExifInfoView::setInitialGroupStates()
{
    for (const char* open : {"Capture", "Camera & Lens", "Exposure", "Video"})
        m_expanded[QString::fromUtf8(open)] = true;
    for (const char* closed : {"Location", "File", "Provenance", "Curation", "Keywords"})
        m_expanded[QString::fromUtf8(closed)] = false;
}

// The states are set in a separate method because the constructor needs them before m_layout
// exists, when a rebuild is not yet possible.
void ExifInfoView::resetGroupStates()
{
    setInitialGroupStates();
    rebuild();
}

}  // namespace ovelmere
