/*
 * Shows the program's legal texts in one window with a row of segments to choose between them. A
 * click on a segment sets the document in the model, which first runs its callback, to retitle the
 * window, and then signals the view to load the text from the compiled resources. The controller
 * calls the same setter when asked for a document while the window is open. The window owns the
 * model and the view, and the controller's pointers to all three are cleared together as it
 * closes.
 */
#include "app/help/LicenseAgreementWindow.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/help/HelpStyle.h"
#include "app/help/LicenseAccessible.h"

// The notices are compiled into this static library; its resources need registering once.
static void registerNoticeResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside the one
    // below.
    Q_INIT_RESOURCE(Notices);
}

namespace ovelmere::help {

namespace {

const QColor kPanelBackground(26, 26, 26);

// Closing the notices window tells its controller before the window goes.
class LicenseWindow : public QWidget {
public:
    std::function<void()> onClose;

    LicenseWindow()
        : QWidget(nullptr, Qt::Window)
    {
    }

protected:
    // Runs the callback before the base class handles the event, while the window and its children
    // still exist.
    void closeEvent(QCloseEvent* event) override
    {
        if (onClose)
            onClose();
        QWidget::closeEvent(event);
    }
};

}  // namespace

namespace LicenseWindowSupport {

// These strings also form the resource file names and the segments' object names, so changing one
// means renaming its text file too.
QString rawValue(LicenseDocument document)
{
    switch (document) {
    case LicenseDocument::licenseAgreement: return QStringLiteral("licenseAgreement");
    case LicenseDocument::acknowledgments: return QStringLiteral("acknowledgments");
    case LicenseDocument::componentNotices: return QStringLiteral("componentNotices");
    }
    // Reached only by a value outside the enum.
    return {};
}

QString title(LicenseDocument document)
{
    switch (document) {
    case LicenseDocument::licenseAgreement: return QStringLiteral("License Agreement");
    case LicenseDocument::acknowledgments: return QStringLiteral("Acknowledgments");
    case LicenseDocument::componentNotices: return QStringLiteral("Component Notices");
    }
    return {};
}

QString text(LicenseDocument document)
{
    // The first letter is raised to match the file: componentNotices reads
    // ":/notices/ComponentNotices.txt". The document must be one of the enum's values, as at(0)
    // needs a non-empty string.
    const QString name = QStringLiteral(":/notices/") + rawValue(document).at(0).toUpper() + rawValue(document).mid(1) +
                         QStringLiteral(".txt");
    // The static initialiser registers the resources once, before the first file is opened.
    static const bool registered = (registerNoticeResources(), true);
    (void)registered;
    QFile file(name);
    // A resource that cannot be opened gives an empty text, not an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

std::optional<LicenseDocument> fromRawValue(const QString& raw)
{
    for (LicenseDocument document : kAllDocuments)
        if (rawValue(document) == raw)
            return document;
    return std::nullopt;
}

}  // namespace LicenseWindowSupport

LicenseViewerModel::LicenseViewerModel(LicenseDocument document, QObject* parent)
    : QObject(parent)
    , m_document(document)
{
}

// The value is stored first, so both the callback and the listeners read the new document.
void LicenseViewerModel::setDocument(LicenseDocument document)
{
    const bool changed = document != m_document;
    m_document = document;
    if (onDocumentChange)
        onDocumentChange(document);
    if (changed)
        emit documentChanged();
}

LicenseTextView::LicenseTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // Set after setReadOnly, which chooses interaction flags of its own; this adds selection by
    // keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // Always shown, so the width that resizeEvent sets aside for it is in use whatever the length
    // of the text.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The column's width is the viewport's own: no margin of the document inside it.
    document()->setDocumentMargin(0);
    setFont(helpFont(12.5));
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: rgb(228,228,228); }").arg(kPanelBackground.name()));
}

void LicenseTextView::resizeEvent(QResizeEvent* event)
{
    // Centred in the width the scroll bar leaves; an odd pixel to spare goes to the right.
    const int available = width() - verticalScrollBar()->sizeHint().width();
    // With 686 pixels available the column is 620 and each margin 33; with 466 it shrinks to 410
    // between margins of 28. The lower bound of 0 covers widths under 56.
    const int column = std::max(0, std::min(kColumnWidth, available - 2 * 28));
    const int left = std::max(28, (available - column) / 2);
    setViewportMargins(left, 20, std::max(28, available - column - left), 20);
    QPlainTextEdit::resizeEvent(event);
}

LicenseViewerView::LicenseViewerView(LicenseViewerModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kPanelBackground);
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(0, 12, 0, 8);
    pickerRow->setSpacing(0);
    pickerRow->addStretch(1);
    auto* pickerBox = new QWidget;
    pickerBox->setMaximumWidth(480);
    pickerBox->setAccessibleName(QStringLiteral("Document"));
    auto* segments = new QHBoxLayout(pickerBox);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_picker = new QButtonGroup(this);
    m_picker->setExclusive(true);
    for (LicenseDocument document : LicenseWindowSupport::kAllDocuments) {
        auto* segment = new QPushButton(LicenseWindowSupport::title(document));
        segment->setCheckable(true);
        // Called for each button before it is shown; clicks made through a screen reader then
        // arrive as idClicked like the others.
        installSegmentAccessibility(segment);
        segment->setAccessibleName(LicenseWindowSupport::title(document));
        segment->setObjectName(LicenseWindowSupport::rawValue(document));
        segment->setStyleSheet(QStringLiteral("QPushButton { color: rgb(228,228,228); background: rgb(44,44,44); "
                                              "border: 1px solid rgb(70,70,70); padding: 4px 12px; }"
                                              "QPushButton:checked { color: white; background: rgb(65,105,225); }"));
        segments->addWidget(segment);
        // The enum value is the button's id. The click handler casts it back, and segment and
        // showDocument look buttons up by it.
        m_picker->addButton(segment, int(document));
    }
    pickerRow->addWidget(pickerBox);
    pickerRow->addStretch(1);
    column->addLayout(pickerRow);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgb(60,60,60);"));
    column->addWidget(divider);
    m_text = new LicenseTextView;
    column->addWidget(m_text, 1);

    // idClicked comes from clicks, not from setChecked, so showDocument can check a segment
    // without setting the document again.
    connect(m_picker, &QButtonGroup::idClicked, this,
            [this](int id) { m_model.setDocument(static_cast<LicenseDocument>(id)); });
    connect(&m_model, &LicenseViewerModel::documentChanged, this, &LicenseViewerView::showDocument);
    // Creating the model sends no signal, so the first document is loaded by hand.
    showDocument();
}

QAbstractButton* LicenseViewerView::segment(LicenseDocument document) const
{
    return m_picker->button(int(document));
}

// Runs only when the document really changes, so choosing the one already shown keeps the reader's
// place.
void LicenseViewerView::showDocument()
{
    // The group is exclusive, so this also unchecks the segment chosen before.
    m_picker->button(int(m_model.document()))->setChecked(true);
    const QString title = LicenseWindowSupport::title(m_model.document());
    m_text->setAccessibleName(title);
    m_text->setPlainText(LicenseWindowSupport::text(m_model.document()));
    // The spacing belongs to the text blocks, which setPlainText replaces, so it is applied again
    // after each load.
    QTextCursor cursor(m_text->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    // Adds 2.5 points between lines, converted to pixels: about 3.3 at 96 dots per inch.
    spacing.setLineHeight(2.5 * m_text->logicalDpiY() / 72.0, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(spacing);
    m_text->moveCursor(QTextCursor::Start);
    m_text->verticalScrollBar()->setValue(0);
}

LicenseWindowController::LicenseWindowController(QObject* parent)
    : QObject(parent)
{
}

LicenseWindowController::~LicenseWindowController()
{
    // Takes the model and view with it, as they are the window's children. Deleting does not run
    // LicenseWindow::closeEvent, so onClose is not called; after a close the pointer is null and
    // nothing happens.
    delete m_window;
}

void LicenseWindowController::show(LicenseDocument document)
{
    // m_model is valid whenever m_window is set, since both are set here and cleared together in
    // onClose.
    if (m_window) {
        m_model->setDocument(document);
    } else {
        auto* window = new LicenseWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setObjectName(QStringLiteral("license-window"));
        window->setWindowTitle(LicenseWindowSupport::title(document));
        window->setMinimumSize(480, 360);
        window->resize(700, 720);
        applyHelpPalette(*window);
        m_model = new LicenseViewerModel(document, window);
        m_view = new LicenseViewerView(*m_model, window);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        // The callback is held by the model, itself a child of the window, so it keeps only a
        // guarded pointer to the window.
        QPointer<QWidget> weakWindow(window);
        m_model->onDocumentChange = [weakWindow](LicenseDocument shown) {
            if (weakWindow)
                weakWindow->setWindowTitle(LicenseWindowSupport::title(shown));
        };
        // The closed window is deleted a little later. Clearing the pointers at once makes a show
        // in between build a new window instead of reviving the old one.
        window->onClose = [this] {
            m_window.clear();
            m_model = nullptr;
            m_view = nullptr;
        };
        m_window = window;
        // Done only for a new window; without a primary screen the position is left to the
        // platform.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    // A minimised window comes back as it was.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// Goes through closeEvent, so the pointers are cleared just as when the user closes the window.
void LicenseWindowController::close()
{
    if (m_window)
        m_window->close();
}

}  // namespace ovelmere::help
