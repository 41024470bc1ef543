/*
 * Checks how the editor's save panel turns what the user enters into a save choice or an alert.
 * The options and file name functions are tried without a window: options are set, then confirm
 * returns a variant of choice and alert. The later tests present a real QFileDialog, keep the
 * returned task in presenting, find the dialog with waitForPanel, work its controls, and wait for
 * the task last. Preferences carry format and size from one options object to the next, so tests
 * that need a clean start build their own PanelFixture. Where an alert is expected, the
 * AlertAnswerer has to exist before the panel is accepted.
 */
#include "app/editor/save/EditorSavePanel.h"

#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/settings/PreferenceDefaults.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

// The order of the members matters: preferences is initialised from dir.path(), so dir has to be
// declared first. It is also destroyed last, after the preferences that live inside it.
struct PanelFixture {
    testing::TempDir dir;
    platform::Preferences preferences{dir.path() / "preferences.json"};
    PanelFixture()
    {
        testing::ensureApplication();
        // Gives the empty preferences file its default values before any options object reads from
        // it.
        registerPreferenceDefaults(preferences);
    }
};

// Surrounding white space is dropped and the rest must be a plain whole number, so "1,000" and
// "-5" are refused. A value equal to the full edge comes back as none, since nothing has to be
// scaled.
TEST(EditorSavePanelOptions, ValidatesTheLongEdge)
{
    struct Case {
        int editedLongEdge;
        const char* text;
        std::optional<int> maxLongEdge;  // none: full size
        const char* alert;               // none: accepted
    };
    // For a 4000 pixel photo 15 is too small, but a 12 pixel photo accepts 12: the lower limit
    // gives way to the photo's own size. With an edited edge of 0 the text "1" passes and means
    // full size.
    const Case cases[] = {
        {4000, "4000", std::nullopt, nullptr},
        {4000, " +2000\t", 2000, nullptr},
        {4000, "4001", std::nullopt, "Ovelmere never enlarges exports"},
        {4000, "1,000", std::nullopt, "Enter an export size"},
        {4000, "15", std::nullopt, "Enter an export size"},
        {4000, "-5", std::nullopt, "Enter an export size"},
        {4000, "", std::nullopt, "Enter an export size"},
        {12, "12", std::nullopt, nullptr},
        {0, "1", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " of " + std::to_string(c.editedLongEdge));
        // A new fixture for each row keeps a remembered setting from reaching the next one.
        PanelFixture f;
        EditorSavePanelOptions options(f.preferences, c.editedLongEdge);
        options.setLongEdgeText(c.text);
        const auto decided = options.confirm("/out/a.jpg");
        if (c.alert) {
            // ASSERT stops here on the wrong alternative; std::get on the next line would throw.
            ASSERT_TRUE(std::holds_alternative<EditorSavePanelOptions::ValidationAlert>(decided));
            EXPECT_EQ(std::get<EditorSavePanelOptions::ValidationAlert>(decided).title, c.alert);
        } else {
            ASSERT_TRUE(std::holds_alternative<EditorSaveChoice>(decided));
            EXPECT_EQ(std::get<EditorSaveChoice>(decided).maxLongEdge, c.maxLongEdge);
        }
    }
}

TEST(EditorSavePanelOptions, TheQualitySliderBecomesAFractionFromATenthToOne)
{
    // Slider values are hundredths held between 10 and 100: 55 gives 0.55, while 4 is raised to
    // 0.1 and 140 lowered to 1.0.
    const std::pair<double, double> cases[] = {{10, 0.1}, {11, 0.11}, {55, 0.55}, {100, 1.0}, {4, 0.1}, {140, 1.0}};
    for (const auto& [slider, fraction] : cases) {
        SCOPED_TRACE(slider);
        PanelFixture f;
        EditorSavePanelOptions options(f.preferences, 4000);
        options.setJpegQuality(slider);
        const auto decided = options.confirm("/out/a.jpg");
        ASSERT_TRUE(std::holds_alternative<EditorSaveChoice>(decided));
        // Compared with a small tolerance, because fractions such as 0.11 have no exact binary
        // form.
        EXPECT_DOUBLE_EQ(std::get<EditorSaveChoice>(decided).jpegQuality, fraction);
    }
}

TEST(EditorSavePanelOptions, NeverEnlargingResetsTheFieldAndThePreset)
{
    PanelFixture f;
    EditorSavePanelOptions options(f.preferences, 4000);
    options.setSizePreset(EditorSaveSize::medium);
    EXPECT_EQ(options.longEdgeText(), "2000");
    options.setLongEdgeText("4001");
    // confirm does more than refuse here: it also changes the options, as the checks on the field
    // and the preset below show.
    const auto decided = options.confirm("/out/a.jpg");
    ASSERT_TRUE(std::holds_alternative<EditorSavePanelOptions::ValidationAlert>(decided));
    EXPECT_EQ(std::get<EditorSavePanelOptions::ValidationAlert>(decided).message,
              "The edited photo's full-resolution longest edge is 4000 pixels. Ovelmere never enlarges an exported photo, so "
              "the field was reset to 4000 pixels.");
    EXPECT_EQ(options.longEdgeText(), "4000");
    // The field now holds the full edge, so a preset left at medium would contradict it.
    EXPECT_EQ(options.sizePreset(), EditorSaveSize::original);
}

TEST(EditorSavePanelOptions, LinearDngHoldsOriginalAndRestoresThePresetAfter)
{
    PanelFixture f;
    EditorSavePanelOptions options(f.preferences, 4000);
    options.setSizePreset(EditorSaveSize::medium);
    // The format overrides the size for as long as it is chosen. Only the shown preset and field
    // change; the stored preference keeps medium, so there is something to return to.
    options.setFormat(EditorSaveFormat::linearDNG);
    EXPECT_EQ(options.sizePreset(), EditorSaveSize::original);
    EXPECT_EQ(options.longEdgeText(), "4000");
    EXPECT_EQ(f.preferences.stringValue("editorSaveSize"), "medium");
    // This text would bring up an alert for the other formats. For linear DNG the field is not
    // consulted, and the choice is full size.
    options.setLongEdgeText("nonsense");
    const auto dng = options.confirm("/out/a.dng");
    ASSERT_TRUE(std::holds_alternative<EditorSaveChoice>(dng));
    EXPECT_EQ(std::get<EditorSaveChoice>(dng).maxLongEdge, std::nullopt);
    options.setFormat(EditorSaveFormat::jpegMax);
    EXPECT_EQ(options.sizePreset(), EditorSaveSize::medium);
    EXPECT_EQ(options.longEdgeText(), "2000");

    // Remembered for the next panel.
    EditorSavePanelOptions next(f.preferences, 1500);
    EXPECT_EQ(next.format(), EditorSaveFormat::jpegMax);
    // The remembered medium preset is a limit of 2000 pixels and not a half: on a 1500 pixel photo
    // it shows 1500, as a larger figure would enlarge.
    EXPECT_EQ(next.longEdgeText(), "1500");
}

TEST(EditorSavePanelOptions, FileNamesFollowTheFormat)
{
    EXPECT_EQ(suggestedSaveFileName("IMG_0042.CR3", EditorSaveFormat::jpegMax), "IMG_0042_edited.jpg");
    // A known photo extension is replaced, while an unknown ending such as ".final" counts as part
    // of the name and gets the extension added after it.
    EXPECT_EQ(saveFileName("holiday.jpg", EditorSaveFormat::tiff16), "holiday.tif");
    EXPECT_EQ(saveFileName("holiday.final", EditorSaveFormat::tiff16), "holiday.final.tif");
    // An empty name stays empty, so the field never ends up holding a bare ".tif".
    EXPECT_EQ(saveFileName("", EditorSaveFormat::tiff16), "");
    // On confirming, a known extension of another format is kept as typed; an extension is added
    // only where the name has no known one.
    EXPECT_EQ(confirmedSaveFileName("holiday.tif", EditorSaveFormat::jpegMax), "holiday.tif");
    EXPECT_EQ(confirmedSaveFileName("holiday.final", EditorSaveFormat::jpegMax), "holiday.final.jpg");
    EXPECT_EQ(confirmedSaveFileName("holiday", EditorSaveFormat::jpegMax), "holiday.jpg");
    // The type database's own extension for a format ("tiff" for TIFF here) gives way to ours.
    for (const EditorSaveFormat format : {EditorSaveFormat::jpegMax, EditorSaveFormat::tiff16, EditorSaveFormat::linearDNG}) {
        SCOPED_TRACE(fileExtension(format));
        const std::optional<std::string> preferred = panelPreferredExtension(format);
        // An empty optional also differs from a string, so this holds both with and without a
        // preferred extension. It rules out a preference that equals our own extension, for which
        // there would be nothing to watch.
        EXPECT_NE(preferred, fileExtension(format));
        if (!preferred) {
            EXPECT_EQ(panelRenamedName("holiday.jpg", format), std::nullopt);
            continue;
        }
        // With "tiff" preferred, "holiday.tiff" is confirmed as "holiday.tif"; the next check goes
        // the other way and predicts the panel's rewrite of "holiday.tif".
        EXPECT_EQ(confirmedSaveFileName("holiday." + *preferred, format), "holiday." + fileExtension(format));
        EXPECT_EQ(panelRenamedName("holiday." + fileExtension(format), format), "holiday." + *preferred);
        EXPECT_EQ(panelRenamedName("", format), std::nullopt);
    }
}

TEST(EditorSavePanelOptions, TheRenameWatchRestoresOnlyThePanelsRewrite)
{
    struct Case {
        const char* text;
        PanelRenameStep step;
    };
    const Case cases[] = {
        {"holiday.tiff", PanelRenameStep::restore},     // the panel's rewrite
        {"holiday.tif", PanelRenameStep::keepWatching},  // the wanted name
        {"holiday.jpg", PanelRenameStep::keepWatching},  // not yet changed
        {"holiday-2.tif", PanelRenameStep::stop},        // typed by the user
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The arguments are the text now in the field, the name before the format change, the
        // wanted name, and the panel's likely rewrite. Anything that matches none of the last
        // three must be the user's own typing.
        EXPECT_EQ(panelRenameStep(c.text, "holiday.jpg", "holiday.tif", "holiday.tiff"), c.step);
    }
}

TEST(EditorSavePanel, TheRenameWatchPutsTheNameBackOverThePanelsRewriteUntilTheUserTypes)
{
    testing::ensureApplication();
    QFileDialog panel(nullptr, QStringLiteral("Save Edited Photo"));
    // Qt's own dialog is built from widgets, so the name field can be found and changed; a native
    // one would not offer it.
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    auto* nameField = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    // A type database that prefers "jpeg" and "tiff", as some systems' do.
    auto* names = new EditorSaveNameKeeper(&panel, [](EditorSaveFormat format) -> std::optional<std::string> {
        // The lookup is passed in so that the result does not depend on the type database of the
        // machine running the test.
        if (format == EditorSaveFormat::linearDNG)
            return std::nullopt;
        return std::string(format == EditorSaveFormat::jpegMax ? "jpeg" : "tiff");
    });

    nameField->setText(QStringLiteral("holiday.jpg"));
    names->applyFormat(EditorSaveFormat::tiff16);
    EXPECT_EQ(nameField->text(), QStringLiteral("holiday.tif"));
    ASSERT_TRUE(names->isWatching());
    nameField->setText(QStringLiteral("holiday.tiff"));  // the panel's rewrite
    // qWaitFor processes events while it waits, which lets the watch do its checks. Polling in a
    // plain loop would never see the name restored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return nameField->text() == QStringLiteral("holiday.tif"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !names->isWatching(); }, 20000));  // 40 checks, then it ends
    EXPECT_EQ(nameField->text(), QStringLiteral("holiday.tif"));

    // A name the user types ends the watch and stays.
    names->applyFormat(EditorSaveFormat::jpegMax);
    EXPECT_EQ(nameField->text(), QStringLiteral("holiday.jpg"));
    ASSERT_TRUE(names->isWatching());
    // Neither the old name, the wanted "holiday.jpg" nor the rewrite "holiday.jpeg", so the watch
    // takes it as typed and stops.
    nameField->setText(QStringLiteral("mine.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !names->isWatching(); }, 10000));
    EXPECT_EQ(nameField->text(), QStringLiteral("mine.jpg"));

    // No preferred extension of its own, or an empty name: nothing to watch.
    names->applyFormat(EditorSaveFormat::linearDNG);
    // The user's name is kept and just its extension follows the format.
    EXPECT_EQ(nameField->text(), QStringLiteral("mine.dng"));
    EXPECT_FALSE(names->isWatching());
    nameField->clear();
    names->applyFormat(EditorSaveFormat::tiff16);
    EXPECT_TRUE(nameField->text().isEmpty());
    EXPECT_FALSE(names->isWatching());

    // Closing the panel ends a running watch.
    nameField->setText(QStringLiteral("holiday.jpg"));
    names->applyFormat(EditorSaveFormat::tiff16);
    ASSERT_TRUE(names->isWatching());
    panel.reject();
    // Checked without waiting, so the watch has to end while the panel closes and not at its next
    // check.
    EXPECT_FALSE(names->isWatching());
}

// Returns the first visible file dialog, or null after 20 seconds. The caller does not own it and
// should check for null before using it.
QFileDialog* waitForPanel()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                return dialog;
        // Hands control to the event loop between looks; the presenting task needs that to get its
        // dialog on screen.
        QTest::qWait(10);
    }
    return nullptr;
}

TEST(EditorSavePanel, AnEnlargingLongEdgeAlertsAndOpensThePanelAgain)
{
    PanelFixture f;
    const std::string source = (f.dir.path() / "IMG_1.jpg").string();
    // The size gives the list's size column a text of some length to fit.
    std::ofstream(source) << std::string(150000, 'x');  // a file the list shows
    // Set before presenting, so the panel is built at this text size; the size note is measured
    // against the same value further down.
    f.preferences.setInteger(kTextSizePreferenceKey, 2);
    // The task is kept and not waited for yet, because it ends only when the panel is closed and
    // the test has to work the panel first.
    auto presenting = presentEditorSavePanel(nullptr, &f.preferences, source, 4000);
    QFileDialog* panel = waitForPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Save Edited Photo"));
    // The file list has room for a dozen rows beside the format choices.
    if (auto* files = panel->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        EXPECT_GE(files->viewport()->height(), 12 * files->fontMetrics().height()) << files->viewport()->height();
        // Size, kind and date are shown whole beside the name, which takes the rest.
        EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return files->model()->rowCount(files->rootIndex()) > 0; }));
        // The model loads the folder in the background, so the rows are waited for above; with
        // none, the width checks below would pass without comparing anything.
        QHeaderView* header = files->header();
        const QAbstractItemModel* model = files->model();
        // Starts at 1 because column 0 holds the name, which may be cut short in favour of the
        // others.
        for (int column = 1; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            for (int row = 0; row < model->rowCount(files->rootIndex()); ++row) {
                const QString text = model->index(row, column, files->rootIndex()).data().toString();
                EXPECT_GE(header->sectionSize(column), files->fontMetrics().horizontalAdvance(text))
                    << "column " << column << ": " << text.toStdString();
            }
        }
    } else {
        ADD_FAILURE() << "the panel has no file list";
    }
    for (QWidget* control : panel->findChild<EditorSavePanelAccessory*>()->findChildren<QWidget*>()) {
        // A control that can take the focus is reached by keyboard and screen reader users, so it
        // needs a spoken name; the others are passed over.
        if (control->focusPolicy() != Qt::NoFocus) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        }
    }
    auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    EXPECT_EQ(nameField->text(), QStringLiteral("IMG_1_edited.jpg"));
    // The format menu renames the photo; a watch runs only where the type database would rewrite.
    QComboBox* format = nullptr;
    for (QComboBox* menu : panel->findChildren<QComboBox*>())
        if (menu->accessibleName() == QStringLiteral("Format"))
            format = menu;
    ASSERT_NE(format, nullptr);
    auto* qualityRow = panel->findChild<QWidget*>(QStringLiteral("editorSaveQualityRow"));
    ASSERT_NE(qualityRow, nullptr);
    // A row without an opacity effect is drawn in full, so a missing effect counts as 1.0.
    const auto rowOpacity = [qualityRow] {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(qualityRow->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    EXPECT_EQ(rowOpacity(), 1.0);
    // Counts the labels that matched, since a renamed label would otherwise let the loop pass
    // without checking a single digit.
    int qualityValues = 0;
    for (QLabel* label : qualityRow->findChildren<QLabel*>()) {
        if (label->accessibleName() != QStringLiteral("JPEG quality value"))
            continue;
        ++qualityValues;
        const QFontMetricsF metrics(label->font());
        // Compares 1 to 9 with 0: equal widths keep the value from shifting sideways as the slider
        // moves.
        for (char digit = '1'; digit <= '9'; ++digit) {
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), metrics.horizontalAdvance(QLatin1Char('0')))
                << "the quality's digits share one width";
        }
    }
    EXPECT_EQ(qualityValues, 1);
    // The size note is a caption at the user's text size.
    QLabel* note = nullptr;
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->accessibleName() == QStringLiteral("Size note"))
            note = label;
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->font().pixelSize(), qRound(scaledFontPointSize(TextStyle::caption, textScaleForPreference(2))));
    // Index 1 is TIFF and index 0 JPEG, as the extensions in the name field show after each
    // change.
    format->setCurrentIndex(1);
    EXPECT_EQ(nameField->text(), QStringLiteral("IMG_1_edited.tif"));
    EXPECT_FALSE(qualityRow->isEnabled());
    EXPECT_DOUBLE_EQ(rowOpacity(), 0.45) << "the quality row is dimmed for other formats";
    ASSERT_NE(panel->findChild<EditorSaveNameKeeper*>(), nullptr);
    // The real type database is used here and differs between systems, so the expected answer is
    // worked out and not fixed.
    EXPECT_EQ(panel->findChild<EditorSaveNameKeeper*>()->isWatching(), panelPreferredExtension(EditorSaveFormat::tiff16).has_value());
    format->setCurrentIndex(0);
    EXPECT_EQ(nameField->text(), QStringLiteral("IMG_1_edited.jpg"));
    auto* longEdge = panel->findChild<QLineEdit*>();
    for (QLineEdit* field : panel->findChildren<QLineEdit*>()) {
        if (field->accessibleName() == QStringLiteral("Long edge in pixels"))
            longEdge = field;
    }
    longEdge->setText(QStringLiteral("4001"));
    // setText sends textChanged but not textEdited, which Qt keeps for typing. The signal is sent
    // by hand so the panel treats the text as the user's.
    emit longEdge->textEdited(QStringLiteral("4001"));

    // Created before accept, so that it is already there when the alert comes up.
    testing::AlertAnswerer answerer({"OK"});
    // accept is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so the file dialog's own version still runs.
    static_cast<QDialog*>(panel)->accept();  // as the Save button does
    QElapsedTimer waited;
    waited.start();
    while (answerer.seen().empty() && waited.elapsed() < 20000)
        QTest::qWait(10);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Ovelmere never enlarges exports"));
    QFileDialog* again = waitForPanel();
    // The same dialog has to come back. The longEdge pointer was taken from it, and its other
    // settings stay as the user left them.
    ASSERT_EQ(again, panel);
    EXPECT_EQ(longEdge->text(), QStringLiteral("4000"));
    again->reject();
    // Cancelling gives no choice. Waiting for the task here also lets it finish before the
    // fixture's preferences, which it was given by pointer, are destroyed.
    EXPECT_EQ(QCoro::waitFor(std::move(presenting)), std::nullopt);
}

TEST(EditorSavePanel, ANameThatGainsItsExtensionOnConfirmingAsksBeforeReplacingThatFile)
{
    PanelFixture f;
    const std::string source = (f.dir.path() / "IMG_2.jpg").string();
    std::ofstream(source) << "source";
    // The typed "holiday" has no file of its own; the clash appears only after the extension is
    // added, so the question has to be asked about the completed name.
    std::ofstream(f.dir.path() / "holiday.jpg") << "an earlier photo";
    auto presenting = presentEditorSavePanel(nullptr, &f.preferences, source, 4000);
    QFileDialog* panel = waitForPanel();
    ASSERT_NE(panel, nullptr);
    auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);

    // "holiday" is saved as "holiday.jpg", which exists: Cancel keeps the panel up with the name.
    testing::AlertAnswerer answerer({"Cancel", "Replace"});
    nameField->setText(QStringLiteral("holiday"));
    static_cast<QDialog*>(panel)->accept();
    ASSERT_TRUE(testing::waitUntil([&] { return answerer.seen().size() == 1; }));
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("\u201Choliday.jpg\u201D already exists. Do you want to replace it?"));
    // Cancel is the default button, so pressing Return by habit does not replace the earlier
    // photo.
    EXPECT_EQ(answerer.seen()[0].defaultButton, QStringLiteral("Cancel"));
    ASSERT_EQ(waitForPanel(), panel);
    // The field keeps the name as typed, without the added extension, so confirming again goes the
    // same way.
    EXPECT_EQ(nameField->text(), QStringLiteral("holiday"));

    // Replace goes on to the choice of that file.
    static_cast<QDialog*>(panel)->accept();
    const std::optional<EditorSaveChoice> choice = QCoro::waitFor(std::move(presenting));
    ASSERT_TRUE(choice.has_value());
    // Two questions in all: the second confirmation asks anew and does not rely on the first
    // answer.
    EXPECT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(choice->url, (f.dir.path() / "holiday.jpg").string());
}

TEST(EditorSavePanel, ANewNameIsChosenWithoutAQuestion)
{
    PanelFixture f;
    const std::string source = (f.dir.path() / "IMG_3.jpg").string();
    std::ofstream(source) << "source";
    auto presenting = presentEditorSavePanel(nullptr, &f.preferences, source, 4000);
    QFileDialog* panel = waitForPanel();
    ASSERT_NE(panel, nullptr);
    // No answers are prepared because no question is expected; the list of seen alerts has to be
    // empty at the end.
    testing::AlertAnswerer answerer({});
    panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("fresh"));
    static_cast<QDialog*>(panel)->accept();
    const std::optional<EditorSaveChoice> choice = QCoro::waitFor(std::move(presenting));
    ASSERT_TRUE(choice.has_value());
    EXPECT_TRUE(answerer.seen().empty());
    // The extension is added here too, but "fresh.jpg" does not exist, so the choice goes straight
    // through.
    EXPECT_EQ(choice->url, (f.dir.path() / "fresh.jpg").string());
}

}  // namespace
}  // namespace ovelmere
