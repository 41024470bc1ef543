/*
 * Runs the save dialog for an edited photo as a coroutine that ends with a choice or with nothing.
 * One options object is shared: the accessory widget writes each user edit into it, and the
 * coroutine reads it when the dialog is accepted. A format change flows from the accessory's combo
 * box into the options, then by signal to the name keeper, which rewrites the file name field. On
 * accept the name is completed, a changed name that already exists is asked about, and the options
 * validate the long edge. A refusal at either step leads back to opening the same dialog again.
 */
#include "app/editor/save/EditorSavePanel.h"

#include <chrono>
#include <filesystem>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "app/editor/common/EditorTextScale.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/scan/common/PhotosLibraryPaths.h"

namespace ovelmere {

namespace {

// The order here must follow the enum values: refresh() uses the enum value as the combo box
// index, while the change handlers use the index to look up these arrays.
constexpr EditorSaveFormat kFormats[] = {EditorSaveFormat::jpegMax, EditorSaveFormat::tiff16, EditorSaveFormat::linearDNG};
constexpr EditorSaveSize kSizes[] = {EditorSaveSize::original, EditorSaveSize::medium, EditorSaveSize::small};

// Builds a Qt filter such as "JPEG (*.jpg)". The dialog takes the pattern from the parentheses at
// the end, so the extension has to stay last.
QString nameFilter(EditorSaveFormat format)
{
    return QString::fromStdString(displayName(format)) + QStringLiteral(" (*.") + QString::fromStdString(fileExtension(format)) +
           QStringLiteral(")");
}

QLabel* secondaryLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: #b5b5b5;"));
    return label;
}

// The dialog opens beside the source photo, except for a photo inside a Photos library, whose
// folders are managed by that library. There it falls back to Pictures, and to the home folder
// when Qt reports no Pictures location.
QString startFolder(const std::string& sourcePath)
{
    if (pathIsInsidePhotosLibrary(sourcePath)) {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        return pictures.isEmpty() ? QDir::homePath() : pictures;
    }
    return QFile::decodeName(std::filesystem::path(sourcePath).parent_path().c_str());
}

// Title and message are taken by value because the coroutine suspends while the alert is up, and
// references to the caller's strings could end before it resumes.
QCoro::Task<void> presentValidationAlert(QWidget* window, QString title, QString message)
{
    // The alert is a child of the window, so it can be deleted while this coroutine waits. The
    // guarded pointer turns null in that case, which the test after the wait relies on.
    QPointer<QMessageBox> alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, window);
    alert->setInformativeText(message);
    alert->setAccessibleName(title);
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // open() returns at once instead of running a nested event loop; the wait happens at the
    // co_await on the finished signal.
    alert->open();
    auto dismissed = qCoro(alert.data(), &QDialog::finished);
    co_await std::move(dismissed);
    if (alert)
        alert->deleteLater();
}

// The panel asks before replacing the name the user typed; the name it confirms may differ
// ("holiday" saved as "holiday.jpg"), so an existing file under that name is asked about here.
QCoro::Task<bool> confirmReplacing(QWidget* window, QString fileName, QString folderName)
{
    const QString title = QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?").arg(fileName);
    QPointer<QMessageBox> alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, window);
    alert->setInformativeText(
        QStringLiteral("A file with the same name already exists in \u201C%1\u201D. Replacing it will overwrite its current contents.")
            .arg(folderName));
    alert->setAccessibleName(title);
    QPushButton* replace = alert->addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel answers both Return and Escape, so replacing a file takes a deliberate click or focus
    // change.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    alert->open();
    auto dismissed = qCoro(alert.data(), &QDialog::finished);
    co_await std::move(dismissed);
    // With buttons added by hand the result code of finished says nothing useful, so the clicked
    // button is compared instead. An alert deleted during the wait counts as not replacing.
    const bool replacing = alert && alert->clickedButton() == replace;
    if (alert)
        alert->deleteLater();
    co_return replacing;
}

}  // namespace

// Builds the rows from top to bottom, fills them from the options with refresh(), and connects the
// signals last, so filling in the first values is not taken for user input. The options are held
// by reference and must outlive any use of these controls.
EditorSavePanelAccessory::EditorSavePanelAccessory(EditorSavePanelOptions& options, QWidget* parent)
    : QWidget(parent), m_options(options)
{
    setAccessibleName(QStringLiteral("Save options"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->setContentsMargins(0, 8, 0, 8);

    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(new QLabel(QStringLiteral("Format:")));
    m_format = new QComboBox;
    m_format->setAccessibleName(QStringLiteral("Format"));
    for (EditorSaveFormat format : kFormats)
        m_format->addItem(QString::fromStdString(displayName(format)));
    formatRow->addWidget(m_format);
    formatRow->addStretch();
    column->addLayout(formatRow);

    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(10);
    sizeRow->addWidget(new QLabel(QStringLiteral("Size preset:")));
    m_size = new QComboBox;
    m_size->setAccessibleName(QStringLiteral("Size preset"));
    for (EditorSaveSize size : kSizes)
        m_size->addItem(QString::fromStdString(displayName(size)));
    sizeRow->addWidget(m_size);
    sizeRow->addWidget(secondaryLabel(QStringLiteral("Long edge:")));
    m_longEdge = new QLineEdit;
    m_longEdge->setPlaceholderText(QStringLiteral("Pixels"));
    m_longEdge->setAccessibleName(QStringLiteral("Long edge in pixels"));
    m_longEdge->setFixedWidth(74);
    sizeRow->addWidget(m_longEdge);
    sizeRow->addWidget(secondaryLabel(QStringLiteral("px")));
    sizeRow->addStretch();
    column->addLayout(sizeRow);

    m_qualityRow = new QWidget;
    auto* qualityRow = new QHBoxLayout(m_qualityRow);
    qualityRow->setContentsMargins(0, 0, 0, 0);
    qualityRow->setSpacing(8);
    qualityRow->addWidget(secondaryLabel(QStringLiteral("JPEG quality:")));
    m_quality = new QSlider(Qt::Horizontal);
    // Same limits as the clamp in EditorSavePanelOptions::setJpegQuality(), so each slider
    // position is stored as it is shown.
    m_quality->setRange(10, 100);
    m_quality->setSingleStep(1);
    m_quality->setFixedWidth(210);
    m_quality->setAccessibleName(QStringLiteral("JPEG quality"));
    qualityRow->addWidget(m_quality);
    m_qualityRow->setObjectName(QStringLiteral("editorSaveQualityRow"));
    // refresh() casts this row's graphics effect back to QGraphicsOpacityEffect without a check,
    // so an effect of another type must not be installed here.
    m_qualityRow->setGraphicsEffect(new QGraphicsOpacityEffect(m_qualityRow));
    m_qualityValue = new QLabel;
    // Equal digit widths and a fixed label width keep the row from shifting as the value moves
    // between two and three digits.
    m_qualityValue->setFont(monospacedDigitFont(m_qualityValue->font()));
    m_qualityValue->setFixedWidth(30);
    m_qualityValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_qualityValue->setAccessibleName(QStringLiteral("JPEG quality value"));
    qualityRow->addWidget(m_qualityValue);
    qualityRow->addStretch();
    column->addWidget(m_qualityRow);

    m_strip = new QCheckBox(QStringLiteral("Remove all metadata"));
    m_strip->setAccessibleName(QStringLiteral("Remove all metadata"));
    m_strip->setToolTip(QStringLiteral("Saves the pixels and the color profile only: no camera details, dates, names, keywords "
                                       "or other information from the original, and no recipe sidecar."));
    column->addWidget(m_strip);
    m_caption = secondaryLabel(QString());
    m_caption->setAccessibleName(QStringLiteral("Size note"));
    column->addWidget(m_caption);
    setEditorFont(m_caption, TextStyle::caption);

    refresh();
    // The options change first, because switching to or from Linear DNG also changes size and long
    // edge. refresh() then shows those, and the signal goes out last, when options and controls
    // agree. A negative index means the combo box has no current item.
    connect(m_format, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        m_options.setFormat(kFormats[index]);
        refresh();
        emit formatChanged(m_options.format());
    });
    // Choosing a preset replaces the long edge text in the options, and refresh() brings the new
    // number into the field.
    connect(m_size, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        m_options.setSizePreset(kSizes[index]);
        refresh();
    });
    // textEdited fires for typing only, not for setText(), so refresh() can fill the field without
    // writing back. The raw text is kept even when it is no number; it is checked in confirm().
    connect(m_longEdge, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_options.setLongEdgeText(text.toStdString()); });
    connect(m_quality, &QSlider::valueChanged, this, [this](int value) {
        m_options.setJpegQuality(value);
        m_qualityValue->setText(QString::number(value));
    });
    connect(m_strip, &QCheckBox::toggled, this, [this](bool on) { m_options.setStripAllMetadata(on); });
}

// Copies the options into the controls and derives what is enabled. Linear DNG locks size and long
// edge, and the quality row is active for JPEG alone.
void EditorSavePanelAccessory::refresh()
{
    // Without the blockers, setting the controls would run the change handlers as if the user had
    // acted, and these call refresh() again. The long edge field needs none because its handler
    // listens to textEdited.
    const QSignalBlocker formatBlock(m_format), sizeBlock(m_size), qualityBlock(m_quality), stripBlock(m_strip);
    const bool dng = m_options.format() == EditorSaveFormat::linearDNG;
    const bool jpeg = m_options.format() == EditorSaveFormat::jpegMax;
    m_format->setCurrentIndex(static_cast<int>(m_options.format()));
    m_size->setCurrentIndex(static_cast<int>(m_options.sizePreset()));
    m_size->setEnabled(!dng);
    m_longEdge->setText(QString::fromStdString(m_options.longEdgeText()));
    m_longEdge->setEnabled(!dng);
    m_quality->setValue(static_cast<int>(m_options.jpegQuality()));
    m_qualityValue->setText(QString::number(static_cast<int>(m_options.jpegQuality())));
    m_qualityRow->setEnabled(jpeg);
    // The effect draws the whole row, labels included, at 45 percent when quality does not apply.
    static_cast<QGraphicsOpacityEffect*>(m_qualityRow->graphicsEffect())->setOpacity(jpeg ? 1.0 : 0.45);
    m_strip->setChecked(m_options.stripAllMetadata());
    m_caption->setText(dng ? QStringLiteral("Linear DNG is always saved at full resolution.")
                           : QStringLiteral("The long-edge field controls the output size. Photos are never enlarged."));
}

// Being a child of the panel ties the keeper's lifetime to it, so the plain panel pointer stays
// valid. Closing the panel with any result ends a running watch.
EditorSaveNameKeeper::EditorSaveNameKeeper(QFileDialog* panel, PreferredExtension preferredExtension)
    : QObject(panel), m_panel(panel), m_preferredExtension(std::move(preferredExtension))
{
    connect(panel, &QDialog::finished, this, &EditorSaveNameKeeper::endWatch);
}

// The timer is released with deleteLater() because this can run inside that timer's own timeout
// handler. Clearing the pointer makes isWatching() false right away, before the timer is gone.
void EditorSaveNameKeeper::endWatch()
{
    if (m_watch)
        m_watch->deleteLater();
    m_watch.clear();
}

void EditorSaveNameKeeper::applyFormat(EditorSaveFormat format)
{
    auto* nameField = m_panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // Read before the filter changes, since setNameFilter() may itself alter the text in the
    // field. The watch also needs this old name to tell it from a name the user typed.
    const std::string before = nameField ? nameField->text().toStdString() : std::string();
    m_panel->setNameFilter(nameFilter(format));
    endWatch();
    if (!nameField)
        return;
    const std::string wanted = saveFileName(before, format);
    nameField->setText(QString::fromStdString(wanted));
    // For example, "holiday.jpg" switched to TIFF gives the wanted name "holiday.tif"; if the type
    // database prefers "tiff", the rewrite to look for is "holiday.tiff". With no differing
    // preference there is nothing to watch.
    const std::optional<std::string> rewritten = panelRenamedName(wanted, m_preferredExtension(format));
    if (!rewritten)
        return;
    auto* watch = new QTimer(this);
    watch->setInterval(std::chrono::milliseconds(50));
    // The counter is shared through a pointer so that the handler, whose captures are constant,
    // can still count up between timeouts.
    auto checks = std::make_shared<int>(0);
    connect(watch, &QTimer::timeout, this, [this, watch, field = QPointer(nameField), checks, before, wanted, rewritten = *rewritten] {
        // A name field that no longer exists ends the watch. Restoring the name does not end it,
        // so a second rewrite within the time limit is undone as well.
        const PanelRenameStep step =
            field ? panelRenameStep(field->text().toStdString(), before, wanted, rewritten) : PanelRenameStep::stop;
        if (step == PanelRenameStep::restore)
            field->setText(QString::fromStdString(wanted));
        // 40 checks at 50 ms limit the watch to about two seconds.
        if (step == PanelRenameStep::stop || ++*checks >= 40) {
            watch->stop();
            // A later format change may already have installed a newer timer in m_watch; the
            // comparison keeps this one from ending that watch.
            if (m_watch == watch)
                endWatch();
        }
    });
    m_watch = watch;
    watch->start();
}

// Strings come in by value because they must survive the suspensions. Without preferences it
// returns no choice and shows nothing.
QCoro::Task<std::optional<EditorSaveChoice>> presentEditorSavePanel(QWidget* window, platform::Preferences* preferences,
                                                                    std::string sourcePath, int editedLongEdge)
{
    if (!preferences)
        co_return std::nullopt;
    // Lives in the coroutine frame across all rounds of the loop, so format, size and quality keep
    // their values when the panel opens again.
    EditorSavePanelOptions options(*preferences, editedLongEdge);
    QPointer<QFileDialog> dialog = new QFileDialog(window, QStringLiteral("Save Edited Photo"), startFolder(sourcePath));
    // Qt's own dialog is required: the code below adds a row to its grid layout and finds its
    // children "treeView" and "fileNameEdit" by name, which a native dialog does not offer.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAccessibleName(QStringLiteral("Save Edited Photo"));
    dialog->setNameFilter(nameFilter(options.format()));
    dialog->selectFile(QString::fromStdString(
        suggestedSaveFileName(std::filesystem::path(sourcePath).filename().string(), options.format())));
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The options' caption follows the user's text size, as the editor's texts do.
    setEditorTextScale(dialog, currentTextScale(*preferences));
    auto* accessory = new EditorSavePanelAccessory(options, dialog);
    // rowCount() is the first free row, so the options go below the dialog's own widgets and span
    // its full width.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    // Room for a dozen rows of files with their columns beside the format choices.
    const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    // At most 85 percent of the usable screen. With 1366 x 768 available that is 1161 x 653, and
    // the height of 653 then wins over the wished 720 because the bound is applied last.
    const QSize room = screen ? screen->availableGeometry().size() * 0.85 : QSize(1000, 760);
    dialog->resize(dialog->sizeHint().expandedTo(QSize(960, 720)).boundedTo(room));
    // The name takes the room the size, kind and date leave, each shown whole.
    if (auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = files->header();
        // Otherwise the last column would also take spare width and compete with the stretched
        // name column.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    auto* names = new EditorSaveNameKeeper(dialog);
    QObject::connect(accessory, &EditorSavePanelAccessory::formatChanged, names, &EditorSaveNameKeeper::applyFormat);

    std::optional<EditorSaveChoice> choice;
    // The dialog belongs to the window and may be deleted during a wait, so its pointer is tested
    // on each pass. Reopening the same object keeps the folder and name the user left.
    while (dialog) {
        dialog->open();
        auto closing = qCoro(dialog.data(), &QDialog::finished);
        const int result = co_await std::move(closing);
        // The null test has to come first, since the other two conditions read the dialog. Closing
        // or cancelling leaves the choice empty.
        if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            break;
        const QString picked = dialog->selectedFiles().front();
        const std::filesystem::path path(QFile::encodeName(picked).toStdString());
        const std::string confirmedName = confirmedSaveFileName(path.filename().string(), options.format());
        const std::filesystem::path confirmed = path.parent_path() / confirmedName;
        std::error_code error;
        // Asks only when the name was changed after the dialog's own check, as with "holiday"
        // becoming "holiday.jpg". symlink_status() does not follow links, so a link with a missing
        // target still counts as an existing file. The error_code form reports a failed lookup
        // without throwing.
        if (confirmedName != path.filename().string() && std::filesystem::exists(std::filesystem::symlink_status(confirmed, error))) {
            auto asking = confirmReplacing(window, QFile::decodeName(confirmedName.c_str()),
                                           QFile::decodeName(path.parent_path().filename().c_str()));
            if (!co_await std::move(asking))
                continue;
        }
        // A plain file system path, despite the name.
        const std::string url = confirmed.string();
        // A valid long edge gives the choice and is stored in the preferences; a refused one has
        // already been replaced in the options by the time this returns.
        auto decided = options.confirm(url);
        if (auto* made = std::get_if<EditorSaveChoice>(&decided)) {
            choice = *made;
            break;
        }
        const auto& alert = std::get<EditorSavePanelOptions::ValidationAlert>(decided);
        // Shows the corrected long edge in the field before the alert that explains it.
        accessory->refresh();
        auto alerting = presentValidationAlert(window, QString::fromStdString(alert.title), QString::fromStdString(alert.message));
        co_await std::move(alerting);
    }
    if (dialog)
        dialog->deleteLater();
    co_return choice;
}

}  // namespace ovelmere
