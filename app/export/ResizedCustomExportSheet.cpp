/*
 * Keeps a window-modal sheet of controls in step with stored preferences and turns them into one
 * export request. Handlers write a preference and, where other controls or the estimate depend on
 * it, call refresh(), which reads the preferences back and sets the controls from them. The
 * widgets are therefore a view, not the state. The edge field is the exception: its text counts
 * only in the sheet until exportNow() stores it. refresh() and exportNow() both go through
 * effectiveFormat() and parsedLongEdge(), so what is shown and what is exported follow the same
 * rules.
 */
#include "app/export/ResizedCustomExportSheet.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/infrastructure/files/FileByteCount.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// Both limits are inclusive, in pixels. The hint in refresh() spells out the same two numbers as
// plain text, so change them together.
constexpr int64_t kSmallestEdge = 16;
constexpr int64_t kLargestEdge = 30000;

// These notes are shared by refresh(), which shows them, and the constructor, which measures the
// sheet with them. A longer note shown by refresh() but not measured there may not fit the fixed
// size.
const QString kFullResolutionNote = QStringLiteral("Full resolution — converts format, color, and metadata only.");
const QString kDngNote = QStringLiteral("Linear DNG — a fresh 16-bit demosaic, losslessly compressed, with raw-like "
                                        "editing latitude in Lightroom and Camera Raw.");
const QString kDngOfferNote = QStringLiteral("Convert to DNG appears when every selected photo is a RAW file.");

// The accessible name is taken once, from the text given here. Labels created empty and filled
// later by refresh() keep an empty name, and Qt then falls back to the text they show.
QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAccessibleName(text);
    return label;
}

}  // namespace

ResizedCustomExportSheet::Choices ResizedCustomExportSheet::Choices::read(const platform::Preferences& preferences)
{
    // Keys never written read as their registered defaults.
    Choices choices;
    choices.useOriginalSize = preferences.boolValue("resizedCustomUseOriginalSize");
    choices.storedLongEdge = preferences.integerValue("resizedCustomLongEdge");
    // A missing value needs no special default: effectiveFormat() takes whatever is not "dng" or
    // "tiff" as JPEG.
    choices.formatRaw = preferences.stringValue("resizedCustomFormat").value_or("");
    // Matches the slider's range. A stored 250 reads as 100 and a stored 3 as 10, so exportSpec()
    // passes on a quality between 0.1 and 1.0.
    choices.quality = std::clamp<int64_t>(preferences.integerValue("resizedCustomQuality"), 10, 100);
    choices.convertToSRGB = preferences.boolValue("resizedCustomConvertToSRGB");
    choices.stripGPS = preferences.boolValue("resizedCustomStripGPS");
    choices.stripAllMetadata = preferences.boolValue("resizedCustomStripAllMetadata");
    return choices;
}

// The empty check is needed because std::all_of is true for an empty range, which would offer DNG
// with nothing selected.
bool ResizedCustomExportSheet::allSelectedAreRAW(const std::vector<coreapi::ImageRecord>& records)
{
    return !records.empty() && std::all_of(records.begin(), records.end(), [](const coreapi::ImageRecord& record) {
        return isRawExtension(record.filePath);
    });
}

// A stored "dng" falls back to JPEG when the selection holds a file that is not RAW. The
// preference itself is left alone, so DNG is chosen again for the next all-RAW selection.
ResizedExportFormat ResizedCustomExportSheet::effectiveFormat(const std::string& formatRaw, bool allRaw)
{
    if (formatRaw == "dng")
        return allRaw ? ResizedExportFormat::dng : ResizedExportFormat::jpeg;
    if (formatRaw == "tiff")
        return ResizedExportFormat::tiff;
    return ResizedExportFormat::jpeg;
}

// Accepts a plain whole number with an optional leading sign: " 2000 " and "+2000" give 2000,
// while "2,000", "2000px" and "15" give none.
std::optional<int64_t> ResizedCustomExportSheet::parsedLongEdge(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // QChar::isDigit() also accepts digits of other scripts, hence the extra ASCII test. A sign is
    // allowed only as the first character; "-5" passes here and is refused by the range check
    // below.
    for (qsizetype index = 0; index < trimmed.size(); ++index) {
        const QChar c = trimmed[index];
        if (!(c.isDigit() && c.unicode() < 128) && !(index == 0 && (c == u'+' || c == u'-')))
            return std::nullopt;
    }
    // The flag catches what the character test lets through: a lone sign, or more digits than 64
    // bits can hold.
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok);
    if (!ok || value < kSmallestEdge || value > kLargestEdge)
        return std::nullopt;
    return value;
}

// Turns the choices into the request given to the opener. For JPEG, edge 2000 and quality 85 the
// result has target 2000, quality 0.85 and suffix "2000"; for DNG the target is none and the
// suffix "original".
ResizedExportSpec ResizedCustomExportSheet::exportSpec(const Choices& choices, ResizedExportFormat format,
                                                       std::optional<int64_t> parsedEdge)
{
    // The stored edge stands in for text that does not parse. At full resolution the value goes
    // unused.
    const int64_t edge = parsedEdge.value_or(choices.storedLongEdge);
    const bool fullResolution = format == ResizedExportFormat::dng || choices.useOriginalSize;
    // No target edge means no resizing. sRGB conversion applies to JPEG alone, and removing all
    // metadata also sets stripGPS, so code that looks only at that flag still drops the location.
    return {.targetLongEdge = fullResolution ? std::nullopt : std::optional<int64_t>(edge),
            .format = format,
            .quality = static_cast<double>(choices.quality) / 100.0,
            .convertToSRGB = format == ResizedExportFormat::jpeg && choices.convertToSRGB,
            .stripGPS = choices.stripGPS || choices.stripAllMetadata,
            .derivativeSuffix = fullResolution ? std::string("original") : std::to_string(edge),
            .stripAllMetadata = choices.stripAllMetadata};
}

int64_t ResizedCustomExportSheet::estimatedOutputBytes(const std::vector<coreapi::ImageRecord>& records,
                                                       const Choices& choices, ResizedExportFormat format,
                                                       std::optional<int64_t> parsedEdge)
{
    // Without a valid edge the estimate is made at full resolution. This also guards the
    // dereference of parsedEdge in the loop, which runs only when fullResolution is false.
    const bool fullResolution = format == ResizedExportFormat::dng || choices.useOriginalSize || !parsedEdge;
    // Rough JPEG size that climbs steeply with quality: 100 gives 1.2 bytes per pixel, 50 gives
    // 0.0625 × 1.1 + 0.1, about 0.17. TIFF and DNG use flat rates and ignore quality.
    double bytesPerPixel = std::pow(static_cast<double>(choices.quality) / 100.0, 4) * 1.1 + 0.1;
    if (format == ResizedExportFormat::tiff)
        bytesPerPixel = 2.1;
    else if (format == ResizedExportFormat::dng)
        bytesPerPixel = 3.0;
    double total = 0;
    for (const coreapi::ImageRecord& record : records) {
        const double width = record.pixelWidth.value_or(0);
        const double height = record.pixelHeight.value_or(0);
        // A photo of unknown size counts as 24 megapixels with a 6000-pixel long edge. At edge
        // 2000 the scale is 1/3, so 24,000,000 / 9 is about 2.67 million pixels, or 3.2 MB at
        // quality 100.
        const bool known = width > 0 && height > 0;
        double area = known ? width * height : 24'000'000.0;
        // Two stored zeros are told apart from missing values: such a photo counts as the full 24
        // megapixels even when an edge is set.
        const bool bothZero = record.pixelWidth && record.pixelHeight && width == 0 && height == 0;
        if (!fullResolution && !bothZero) {
            const double longest = known ? std::max(width, height) : 6000.0;
            // Capped at 1 because photos are not enlarged: a 1500-pixel photo at edge 2000 counts
            // in full. The scale applies to both sides, so the area shrinks by its square; 6000 ×
            // 4000 at edge 3000 falls from 24 to 6 million pixels.
            const double scale = std::min(1.0, static_cast<double>(*parsedEdge) / longest);
            area *= scale * scale;
        }
        total += area * bytesPerPixel;
    }
    total = std::max(0.0, total);
    // Converting a double outside the int64_t range is undefined, so the limit sits just below
    // 2^63. The maximum serves as a "no estimate" marker, which summaryLine() answers by showing
    // the count alone.
    if (!std::isfinite(total) || total >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(total);
}

QString ResizedCustomExportSheet::summaryLine(size_t count, int64_t estimate)
{
    const QString countText = count == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(count);
    if (estimate == std::numeric_limits<int64_t>::max())
        return countText;
    return countText + QStringLiteral(" → ~") + QString::fromStdString(fileByteCountText(estimate)) +
           QStringLiteral(" estimated");
}

// Builds the rows, fills them from the preferences, connects the handlers, then measures and fixes
// the size. The preferences are held by reference and must outlive the sheet.
ResizedCustomExportSheet::ResizedCustomExportSheet(std::vector<coreapi::ImageRecord> records,
                                                   platform::Preferences& preferences,
                                                   std::function<void(const ResizedExportSpec&)> onExport,
                                                   QWidget* parent)
    : QDialog(parent), m_records(std::move(records)), m_preferences(preferences), m_onExport(std::move(onExport))
{
    // Settled before any widget is made, because the format row's width and the DNG button's
    // visibility depend on it. The records do not change afterwards.
    m_allRaw = allSelectedAreRAW(m_records);
    setWindowTitle(QStringLiteral("Copy Resized — Custom"));
    setAccessibleName(windowTitle());
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    auto* title = caption(QStringLiteral("Copy Resized — Custom"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(caption(QStringLiteral("Writes resized or converted copies to a folder you choose. Originals are "
                                             "never touched, and the copies do not join the catalog."),
                              this));

    layout->addWidget(caption(QStringLiteral("Size"), this));
    auto* sizePicker = new QWidget(this);
    sizePicker->setFixedWidth(240);
    auto* sizeRow = new QHBoxLayout(sizePicker);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    m_longEdge = new QRadioButton(QStringLiteral("Long edge"), this);
    m_originalSize = new QRadioButton(QStringLiteral("Original size"), this);
    // Size and format each get their own group, so choosing in one row does not clear the other,
    // whichever parent widget the layouts give the buttons.
    auto* sizeGroup = new QButtonGroup(this);
    sizeGroup->addButton(m_longEdge);
    sizeGroup->addButton(m_originalSize);
    sizeRow->addWidget(m_longEdge);
    sizeRow->addWidget(m_originalSize);
    sizeRow->addStretch();
    layout->addWidget(sizePicker);
    auto* edgeRow = new QHBoxLayout;
    m_edgeText = new QLineEdit(this);
    m_edgeText->setPlaceholderText(QStringLiteral("2000"));
    m_edgeText->setFixedWidth(80);
    m_edgeText->setAccessibleName(QStringLiteral("Long edge in pixels"));
    edgeRow->addWidget(m_edgeText);
    m_pixels = new QLabel(QStringLiteral("px"), this);
    m_pixels->setForegroundRole(QPalette::PlaceholderText);
    edgeRow->addWidget(m_pixels);
    m_sizeNote = caption(QString(), this);
    edgeRow->addWidget(m_sizeNote, 1);
    layout->addLayout(edgeRow);

    layout->addWidget(caption(QStringLiteral("Format"), this));
    auto* formatPicker = new QWidget(this);
    formatPicker->setFixedWidth(m_allRaw ? 300 : 240);
    auto* formatRow = new QHBoxLayout(formatPicker);
    formatRow->setContentsMargins(0, 0, 0, 0);
    m_jpeg = new QRadioButton(QStringLiteral("JPEG"), this);
    m_tiff = new QRadioButton(QStringLiteral("TIFF"), this);
    m_dng = new QRadioButton(QStringLiteral("DNG"), this);
    auto* formatGroup = new QButtonGroup(this);
    for (QRadioButton* button : {m_jpeg, m_tiff, m_dng}) {
        formatGroup->addButton(button);
        formatRow->addWidget(button);
    }
    // The button exists even when DNG is not offered, so refresh() can set it without a null
    // check.
    m_dng->setVisible(m_allRaw);
    formatRow->addStretch();
    layout->addWidget(formatPicker);
    auto* qualityRow = new QHBoxLayout;
    qualityRow->setSpacing(8);
    m_qualityLabel = new QLabel(QStringLiteral("Quality"), this);
    m_qualityLabel->setForegroundRole(QPalette::PlaceholderText);
    qualityRow->addWidget(m_qualityLabel);
    m_quality = new QSlider(Qt::Horizontal, this);
    m_quality->setRange(10, 100);
    m_quality->setFixedWidth(200);
    m_quality->setAccessibleName(QStringLiteral("Quality"));
    m_qualityValue = new QLabel(this);
    m_qualityValue->setFixedWidth(32);
    qualityRow->addWidget(m_quality);
    qualityRow->addWidget(m_qualityValue);
    qualityRow->addStretch();
    layout->addLayout(qualityRow);
    m_formatNote = caption(QString(), this);
    layout->addWidget(m_formatNote);

    m_srgb = new QCheckBox(QStringLiteral("Convert to sRGB"), this);
    m_noGps = new QCheckBox(QStringLiteral("Remove location (GPS)"), this);
    m_noMetadata = new QCheckBox(QStringLiteral("Remove all metadata"), this);
    m_noMetadata->setToolTip(QStringLiteral("Exports the pixels and the color profile only: no camera details, dates, "
                                            "names, keywords, location or other information from the original."));
    for (QCheckBox* box : {m_srgb, m_noGps, m_noMetadata}) {
        box->setAccessibleName(box->text());
        layout->addWidget(box);
    }
    m_summary = caption(QString(), this);
    layout->addWidget(m_summary);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_export = new QPushButton(this);
    m_export->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_export);
    layout->addLayout(buttons);

    const Choices choices = Choices::read(m_preferences);
    // Set before textChanged is connected, so filling the field does not call refresh() early.
    // From here on only the user changes this text.
    m_edgeText->setText(QString::number(choices.storedLongEdge));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_export, &QPushButton::clicked, this, &ResizedCustomExportSheet::exportNow);
    connect(m_edgeText, &QLineEdit::textChanged, this, &ResizedCustomExportSheet::refresh);
    // The radio buttons use clicked, which Qt emits for user action but not for setChecked().
    // Setting them in refresh() therefore writes no preference.
    connect(m_longEdge, &QRadioButton::clicked, this, [this] {
        m_preferences.setBool("resizedCustomUseOriginalSize", false);
        refresh();
    });
    connect(m_originalSize, &QRadioButton::clicked, this, [this] {
        m_preferences.setBool("resizedCustomUseOriginalSize", true);
        refresh();
    });
    connect(m_jpeg, &QRadioButton::clicked, this, [this] {
        m_preferences.setString("resizedCustomFormat", "jpeg");
        refresh();
    });
    connect(m_tiff, &QRadioButton::clicked, this, [this] {
        m_preferences.setString("resizedCustomFormat", "tiff");
        refresh();
    });
    connect(m_dng, &QRadioButton::clicked, this, [this] {
        m_preferences.setString("resizedCustomFormat", "dng");
        refresh();
    });
    // valueChanged also fires when code moves the slider, so refresh() must block this signal or
    // it would write the preference and call itself again.
    connect(m_quality, &QSlider::valueChanged, this, [this](int value) {
        m_preferences.setInteger("resizedCustomQuality", value);
        refresh();
    });
    // No refresh is needed: neither another control nor the size estimate depends on this choice.
    connect(m_srgb, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setBool("resizedCustomConvertToSRGB", on); });
    // While all metadata is removed, the box is ticked because of that choice and not by the user.
    // The guard keeps such a tick out of the stored GPS choice: with GPS removal off, ticking and
    // then unticking "Remove all metadata" brings the box back to off.
    connect(m_noGps, &QCheckBox::toggled, this, [this](bool on) {
        if (!Choices::read(m_preferences).stripAllMetadata)
            m_preferences.setBool("resizedCustomStripGPS", on);
    });
    connect(m_noMetadata, &QCheckBox::toggled, this, [this](bool on) {
        m_preferences.setBool("resizedCustomStripAllMetadata", on);
        refresh();
    });
    // A fixed size, grown where this system's fonts need more room for the rows and notes that
    // any choice shows.
    for (QWidget* row : std::initializer_list<QWidget*>{m_edgeText, m_pixels, m_qualityLabel, m_quality, m_qualityValue})
        row->setVisible(true);
    // Long sample texts and visible rows stand in while the size is measured, since hidden widgets
    // take up no room in a layout.
    m_sizeNote->setText(kFullResolutionNote);
    m_formatNote->setText(kDngNote + QStringLiteral("\n") + kDngOfferNote);
    layout->activate();
    const QSize room = sizeHint();
    // Must follow the measurement, as it replaces the sample texts and hides the rows that the
    // current choice does not use.
    refresh();
    // 500 × 486 is the minimum and each side grows on its own: a hint of 520 × 470 gives 520 ×
    // 486.
    setFixedSize(room.expandedTo(QSize(500, 486)));
}

// Brings the controls into line with the preferences and the edge field. It writes no preference,
// so it can be called after any change.
void ResizedCustomExportSheet::refresh()
{
    const Choices choices = Choices::read(m_preferences);
    const ResizedExportFormat format = effectiveFormat(choices.formatRaw, m_allRaw);
    const bool dng = format == ResizedExportFormat::dng;
    const std::optional<int64_t> edge = parsedLongEdge(m_edgeText->text());
    // The blockers last until the function returns. Without them, setting the slider and check
    // boxes below would run their handlers, which write preferences and call back into this
    // function. The edge field needs none, as its text is not set here.
    const QSignalBlocker blockers[] = {QSignalBlocker(m_longEdge), QSignalBlocker(m_originalSize), QSignalBlocker(m_jpeg),
                                       QSignalBlocker(m_tiff),     QSignalBlocker(m_dng),          QSignalBlocker(m_quality),
                                       QSignalBlocker(m_srgb),     QSignalBlocker(m_noGps),        QSignalBlocker(m_noMetadata)};
    // DNG shows "Original size" without storing it, so the user's own size choice returns when
    // another format is picked.
    const bool original = dng || choices.useOriginalSize;
    // The checked button of an exclusive group ignores setChecked(false); it is cleared when its
    // partner is checked. The pair therefore ends up right in either order, and the format buttons
    // below rely on the same rule.
    m_originalSize->setChecked(original);
    m_longEdge->setChecked(!original);
    m_longEdge->setEnabled(!dng);
    m_originalSize->setEnabled(!dng);
    m_edgeText->setVisible(!original);
    m_pixels->setVisible(!original);
    if (dng)
        m_sizeNote->setText(QStringLiteral("DNG is always written at full resolution."));
    else if (choices.useOriginalSize)
        m_sizeNote->setText(kFullResolutionNote);
    else if (edge)
        m_sizeNote->setText(QStringLiteral("Smaller photos keep their own size — never upscaled."));
    else
        m_sizeNote->setText(QStringLiteral("Enter 16–30000"));
    // Red marks only the "Enter 16–30000" hint; an empty style sheet takes the colour away again.
    m_sizeNote->setStyleSheet(!dng && !choices.useOriginalSize && !edge ? QStringLiteral("color: #ff6b6b;") : QString());
    m_jpeg->setChecked(format == ResizedExportFormat::jpeg);
    m_tiff->setChecked(format == ResizedExportFormat::tiff);
    m_dng->setChecked(dng);
    m_quality->setValue(static_cast<int>(choices.quality));
    m_qualityValue->setText(QString::number(choices.quality));
    m_qualityLabel->setVisible(format == ResizedExportFormat::jpeg);
    m_quality->setVisible(format == ResizedExportFormat::jpeg);
    m_qualityValue->setVisible(format == ResizedExportFormat::jpeg);
    QString note;
    if (format == ResizedExportFormat::tiff)
        note = QStringLiteral("TIFF is lossless (LZW-compressed) and keeps the working color space.");
    else if (dng)
        note = kDngNote;
    // Only a mixed selection gets the explanation of the missing DNG button. With no RAW file
    // nothing is said, and with all RAW the button itself is there.
    const bool someRaw = std::any_of(m_records.begin(), m_records.end(),
                                     [](const coreapi::ImageRecord& record) { return isRawExtension(record.filePath); });
    if (!m_allRaw && someRaw)
        note += (note.isEmpty() ? QString() : QStringLiteral("\n")) +
                kDngOfferNote;
    m_formatNote->setText(note);
    m_srgb->setChecked(choices.convertToSRGB);
    m_srgb->setEnabled(format == ResizedExportFormat::jpeg);
    // Shows the effective result, not the stored GPS choice, and locks the box while removing all
    // metadata already covers the location.
    m_noGps->setChecked(choices.stripGPS || choices.stripAllMetadata);
    m_noGps->setEnabled(!choices.stripAllMetadata);
    m_noMetadata->setChecked(choices.stripAllMetadata);
    m_summary->setText(summaryLine(m_records.size(), estimatedOutputBytes(m_records, choices, format, edge)));
    const QString countText =
        m_records.size() == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(m_records.size());
    m_export->setText(QStringLiteral("Export ") + countText);
    m_export->setAccessibleName(m_export->text());
    // An invalid edge blocks the export only when it would be used; DNG and original size ignore
    // the field.
    m_export->setEnabled(!m_records.empty() && (dng || choices.useOriginalSize || edge));
}

// Reads the preferences and the field afresh, then hands the request to the callback.
void ResizedCustomExportSheet::exportNow()
{
    const Choices choices = Choices::read(m_preferences);
    const ResizedExportFormat format = effectiveFormat(choices.formatRaw, m_allRaw);
    const std::optional<int64_t> edge = parsedLongEdge(m_edgeText->text());
    // The edge is stored only by an export that uses it. A typed edge is thus dropped on Cancel,
    // while the other choices were stored as they were made.
    if (format != ResizedExportFormat::dng && !choices.useOriginalSize)
        m_preferences.setInteger("resizedCustomLongEdge", edge.value_or(choices.storedLongEdge));
    m_preferences.synchronize();
    // Calling an empty std::function would throw.
    if (m_onExport)
        m_onExport(exportSpec(choices, format, edge));
}

}  // namespace ovelmere
