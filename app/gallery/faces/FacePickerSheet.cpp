/*
 * Shows a window-modal sheet in which the user picks detected faces, names them and sets how to
 * search, then hands the result to GalleryFaceSearch. The constructor builds a layout for one face
 * or a grid for several; after that the handlers change members and call refresh(), which brings
 * the widgets in line with them. Renaming runs in a popover whose pointers are cleared whenever it
 * closes. The sheet answers at most once, with search() or cancel(), and m_answered guards that
 * through the closing steps.
 */
#include "app/gallery/faces/FacePickerSheet.h"

#include <algorithm>
#include <cmath>

#include <QButtonGroup>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/faces/FaceNameSuggestions.h"
#include "app/faces/FaceSheetControls.h"
#include "app/faces/FaceSheetPalette.h"
#include "app/gallery/faces/GalleryFaceSearch.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {
namespace {

namespace P = faces::FaceSheetPalette;

QString css(const QColor& colour)
{
    return faces::styleSheetColour(colour);
}

QFont semiboldFont(TextStyle style, double scale)
{
    QFont font = scaledFont(style, scale);
    font.setWeight(QFont::DemiBold);
    return font;
}

// One line, shortened at its end to fit `width`.
QString tailElided(const QString& text, const QFont& font, int width)
{
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

}  // namespace

FacePickerSheet::FacePickerSheet(GalleryFaceSearch& search, FaceRecognitionPickerRequest request, QWidget* parent)
    : FacePickerSheet(search, std::move(request), Options{}, parent)
{
}

// The initial selection, scope, match mode and breadth are read from m_request because the
// parameter has been moved from by then. That relies on m_request being declared before those
// members in the class.
FacePickerSheet::FacePickerSheet(GalleryFaceSearch& search, FaceRecognitionPickerRequest request, Options options,
                                 QWidget* parent)
    : QDialog(parent)
    , m_search(search)
    , m_request(std::move(request))
    , m_options(std::move(options))
    , m_selected(m_request.initialSelectedFaceIDs)
    , m_scope(m_request.initialScope)
    , m_matchMode(m_request.initialMatchMode)
    , m_breadth(m_request.initialSearchBreadth)
{
    // Renames go into this map and leave m_request as it came, so the search gets the original
    // request beside the user's choice.
    for (const auto& [id, name] : m_request.initialNameByFaceID)
        m_personNameByFaceID[id] = QString::fromStdString(name);
    setWindowTitle(QStringLiteral("Search for Faces"));
    setAccessibleName(QStringLiteral("Search for Faces"));
    setWindowModality(Qt::WindowModal);
    setPalette(P::sheetPalette());
    setAutoFillBackground(true);
    if (isSingleFaceLayout()) {
        // The face is named and selected as the sheet appears.
        const FaceRecognitionFaceCandidate& only = m_request.candidates.front();
        // An entry in the request's map wins over the candidate's own personName even when it is
        // empty. With an empty entry and the personName Ann, the face at index 0 starts as Face 1,
        // not Ann.
        QString name;
        if (const auto found = m_request.initialNameByFaceID.find(only.faceObservationID);
            found != m_request.initialNameByFaceID.end())
            name = QString::fromStdString(found->second);
        else if (only.personName)
            name = QString::fromStdString(*only.personName);
        name = faces::trimmedText(name);
        m_singleFaceName = name.isEmpty() ? genericName(only.faceObservationID) : name;
        // Replaces any initial selection from the request: with one face there is nothing to
        // choose.
        m_selected = {only.faceObservationID};
    }
    // The order matters here: this creates the widgets, refresh() fills them from the state, and
    // the default button can be set only once it exists.
    buildShell();
    // Made the default once it sits in the dialog, so that Return presses it.
    m_searchButton->setDefault(true);
    refresh();
    // The backup service has no signal the sheet can reach; its state is read twice a second so
    // that Search follows a backup or restore starting or ending while the sheet is open.
    m_busyWatch = new QTimer(this);
    m_busyWatch->setInterval(500);
    connect(m_busyWatch, &QTimer::timeout, this, &FacePickerSheet::refreshSearchButton);
    // Without a callback there is no busy state to read, so the timer stays stopped.
    if (m_options.backupOrRestoreBusy)
        m_busyWatch->start();
    // The coroutine starts running at once and goes on after the constructor returns; the sheet
    // can be used before the names arrive.
    loadNames();
}

FacePickerSheet* FacePickerSheet::present(GalleryFaceSearch& search, FaceRecognitionPickerRequest request,
                                          QWidget* parent, Options options)
{
    // The sheet deletes itself when it closes, and open() returns without waiting for an answer. A
    // caller that keeps the returned pointer must expect it to dangle after that, so a QPointer is
    // the fitting holder.
    auto* sheet = new FacePickerSheet(search, std::move(request), std::move(options), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

int FacePickerSheet::scaled(double points) const
{
    // Rounds to the nearest pixel, with halves going up: 14 points at a text scale of 1.25 are
    // 17.5 and become 18.
    return int(std::lround(points * m_options.textScale));
}

// Returns a pointer into m_request.candidates, which stays valid as long as that list is not
// changed. The first match wins if an ID occurs twice, and an unknown ID gives null.
const FaceRecognitionFaceCandidate* FacePickerSheet::candidate(int64_t faceID) const
{
    for (const FaceRecognitionFaceCandidate& face : m_request.candidates)
        if (face.faceObservationID == faceID)
            return &face;
    return nullptr;
}

QString FacePickerSheet::genericName(int64_t faceID) const
{
    const FaceRecognitionFaceCandidate* face = candidate(faceID);
    // The index counts from zero and the label from one, so index 2 reads Face 3. An unknown ID is
    // treated as index 0 and reads Face 1. The value is widened to 64 bits before 1 is added.
    return QStringLiteral("Face ") + QString::number(int64_t(face ? face->faceIndex : 0) + 1);
}

// Falls back to the generic name, so callers have text to show even for a face nobody has named.
QString FacePickerSheet::displayName(int64_t faceID) const
{
    // With one face, a rename is kept in m_singleFaceName and the map of names is not consulted
    // here.
    if (isSingleFaceLayout()) {
        const QString single = faces::trimmedText(m_singleFaceName);
        if (!single.isEmpty())
            return single;
        const FaceRecognitionFaceCandidate* face = candidate(faceID);
        if (face && face->personName) {
            const QString person = faces::trimmedText(QString::fromStdString(*face->personName));
            if (!person.isEmpty())
                return person;
        }
        return genericName(faceID);
    }
    QString taken;
    if (const auto stored = m_personNameByFaceID.find(faceID); stored != m_personNameByFaceID.end())
        taken = stored->second;  // a stored name wins, even an empty one
    else if (const FaceRecognitionFaceCandidate* face = candidate(faceID); face && face->personName)
        taken = QString::fromStdString(*face->personName);
    taken = faces::trimmedText(taken);
    return taken.isEmpty() ? genericName(faceID) : taken;
}

// Separates real names from the placeholder. For the face at index 2 the text Face 3 gives no
// name, so a generic label does not reach the search as if it were a person; the same holds if the
// user types exactly that text.
std::optional<std::string> FacePickerSheet::searchName(int64_t faceID, const QString& display) const
{
    const QString name = faces::trimmedText(display);
    if (name.isEmpty() || name == genericName(faceID))
        return std::nullopt;
    return name.toStdString();
}

bool FacePickerSheet::showsMatchMode() const
{
    return !isSingleFaceLayout() && m_selected.size() >= 2;
}

bool FacePickerSheet::canSearch() const
{
    // The busy callback is asked afresh on every call, so the answer can change without anything
    // happening in the sheet.
    if (m_options.backupOrRestoreBusy && m_options.backupOrRestoreBusy())
        return false;
    return isSingleFaceLayout() || !m_selected.empty();
}

// Turns the sheet's state into the answer for the search. Text still standing in an open rename
// popover is not part of it, because a rename counts once it is committed.
FacePickerChoice FacePickerSheet::choice() const
{
    FacePickerChoice choice{.scope = m_scope, .breadth = m_breadth};
    if (isSingleFaceLayout()) {
        const int64_t id = m_request.candidates.front().faceObservationID;
        choice.faceObservationIDs = {id};
        // One face cannot be combined with another, so the match mode is any whatever the request
        // started with.
        choice.matchMode = FaceRecognitionMatchMode::any;
        choice.typedName = searchName(id, displayName(id));
        if (choice.typedName)
            choice.personNameByFaceID[id] = *choice.typedName;
        if (m_typedNameFaceIDs.contains(id))
            choice.typedNameFaceIDs.insert(id);
        return choice;
    }
    // Walking the candidates rather than m_selected gives the IDs in the order of the picture's
    // faces, drops selected IDs that are not candidates and adds a repeated one once. Candidates
    // 5, 3, 5 with 3, 5 and 8 selected give 5, 3.
    for (const FaceRecognitionFaceCandidate& face : m_request.candidates)
        if (m_selected.contains(face.faceObservationID)
            && std::find(choice.faceObservationIDs.begin(), choice.faceObservationIDs.end(), face.faceObservationID)
                == choice.faceObservationIDs.end())
            choice.faceObservationIDs.push_back(face.faceObservationID);
    // Faces without a real name get no entry, so the map can be smaller than the list of IDs.
    for (int64_t id : choice.faceObservationIDs)
        if (auto name = searchName(id, displayName(id)))
            choice.personNameByFaceID[id] = *name;
    // typedName is filled for a single chosen face; with two or more, the names travel in
    // personNameByFaceID alone.
    if (choice.faceObservationIDs.size() <= 1) {
        choice.matchMode = FaceRecognitionMatchMode::any;
        if (choice.faceObservationIDs.size() == 1)
            if (const auto named = choice.personNameByFaceID.find(choice.faceObservationIDs.front());
                named != choice.personNameByFaceID.end())
                choice.typedName = named->second;
    } else {
        choice.matchMode = m_matchMode;
    }
    // A face may have been renamed and then deselected, so the typed marks are narrowed to the
    // faces that are really being searched for.
    for (int64_t id : m_typedNameFaceIDs)
        if (std::find(choice.faceObservationIDs.begin(), choice.faceObservationIDs.end(), id)
            != choice.faceObservationIDs.end())
            choice.typedNameFaceIDs.insert(id);
    return choice;
}

// The face search is told first, then the sheet closes.
void FacePickerSheet::search()
{
    // canSearch() is asked again because a backup may have begun since the button was last
    // refreshed, up to half a second ago.
    if (m_answered || !canSearch())
        return;
    // Has to be set before close(): closing a visible dialog calls reject(), which would otherwise
    // report a cancel for a search that has just started.
    m_answered = true;
    FacePickerChoice chosen = choice();
    // A copy is handed over because the sheet still holds its own request while it closes.
    FaceRecognitionPickerRequest request = m_request;
    closePopover();
    m_search.startFaceSearchFromPicker(std::move(chosen), std::move(request));
    close();
}

void FacePickerSheet::cancel()
{
    if (m_answered)
        return;
    // Set first for the same reason as in search(): close() comes back through reject(), which
    // must then find the sheet answered.
    m_answered = true;
    closePopover();
    m_search.cancelFacePicker();
    close();
}

// Escape and the window's close button: the same as Cancel.
void FacePickerSheet::reject()
{
    // Runs twice on Escape. The first pass goes to cancel(), whose close() calls reject() again;
    // by then m_answered is set, and the second pass reaches QDialog::reject(), which hides the
    // dialog.
    if (!m_answered) {
        cancel();
        return;
    }
    QDialog::reject();
}

void FacePickerSheet::toggleFace(int64_t faceID)
{
    // erase() returns 0 when the face was not selected, and in that case it is added.
    if (!m_selected.erase(faceID))
        m_selected.insert(faceID);
    // The match mode control is hidden below two faces. Going back to any here means that a
    // selection which grows again does not start with a mode the user could not see in between.
    if (m_selected.size() <= 1)
        m_matchMode = FaceRecognitionMatchMode::any;
    refresh();
}

void FacePickerSheet::setScope(FaceRecognitionSearchScope scope)
{
    m_scope = scope;
    refresh();
}

void FacePickerSheet::setMatchMode(FaceRecognitionMatchMode mode)
{
    // The mode is stored whatever the size of the selection; choice() passes it on when at least
    // two faces are chosen.
    m_matchMode = mode;
    refresh();
}

void FacePickerSheet::setBreadth(FaceRecognitionSearchBreadth breadth)
{
    m_breadth = breadth;
    refresh();
}

// Layout.

void FacePickerSheet::buildShell()
{
    auto* outer = new QVBoxLayout(this);
    // These 16 pixels do not follow the text scale, while the panel's margins of 20 do. The title
    // widths and the grid's column count subtract both, so a change here has to be carried over
    // there.
    outer->setContentsMargins(16, 16, 16, 16);
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("facePickerPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#facePickerPanel { background: %1; border-radius: 12px; }")
                             .arg(css(P::panel())));
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(scaled(20), scaled(20), scaled(20), scaled(20));
    rows->setSpacing(scaled(14));
    // Either builder also sets m_searchButton, which the constructor uses right after this method.
    rows->addWidget(isSingleFaceLayout() ? buildSingleFaceLayout() : buildSeveralFacesLayout());
    outer->addWidget(panel);
    // The widths 860 and 980 are repeated where the builders work out the room for the title and
    // the grid columns.
    if (isSingleFaceLayout())
        resize(scaled(860), scaled(400));
    else
        resize(scaled(980), scaled(560));
}

// Fills the given group member, which stays null in a layout without that control. refresh() and
// the click handlers convert between button IDs and enum values by cast, so the titles have to be
// listed in the order of the enum.
QWidget* FacePickerSheet::segmentColumn(const QString& label, QButtonGroup*& group, const std::vector<QString>& titles,
                                        const std::vector<QString>& help, int minimumWidth, int current)
{
    return faces::faceSheetSegmentColumn(label, group, titles, help, minimumWidth, current, m_options.textScale);
}

QLabel* FacePickerSheet::titleLabel(int width) const
{
    auto* title = new QLabel;
    title->setFont(scaledFont(TextStyle::headline, m_options.textScale));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(css(P::primaryText())));
    const QString fileName = QString::fromStdString(m_request.record.fileName);
    // One line, shortened in the middle so that a long name keeps its start and its extension.
    title->setText(QFontMetrics(title->font()).elidedText(fileName, Qt::ElideMiddle, width));
    // The label may show a shortened name, so the full one stays available as tooltip and to
    // screen readers.
    title->setToolTip(fileName);
    title->setAccessibleName(fileName);
    return title;
}

QWidget* FacePickerSheet::buildSingleFaceLayout()
{
    const FaceRecognitionFaceCandidate& face = m_request.candidates.front();
    auto* layout = new QWidget;
    auto* rows = new QVBoxLayout(layout);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(scaled(14));
    // The sheet's width less both pairs of margins: at scale 1 that is 860 - 32 - 40 = 788.
    rows->addWidget(titleLabel(scaled(860) - 2 * 16 - 2 * scaled(20)));

    auto* area = new QFrame;
    area->setObjectName(QStringLiteral("cardArea"));
    area->setStyleSheet(QStringLiteral("QFrame#cardArea { background: %1; border: 1px solid %2; border-radius: 8px; }")
                            .arg(css(P::card()), css(P::hairline())));
    area->setMinimumHeight(scaled(230));
    auto* areaRow = new QHBoxLayout(area);
    areaRow->setContentsMargins(16, 16, 16, 16);
    areaRow->setSpacing(scaled(18));
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("faceCard"));
    card->setAccessibleName(QStringLiteral("Face card"));
    card->setToolTip(QStringLiteral("Click to rename"));
    // A fixed size is needed because the click catcher below takes its geometry from the card once
    // and is not managed by the layout.
    card->setFixedSize(scaled(210), scaled(235));
    card->setStyleSheet(QStringLiteral("QFrame#faceCard { background: %1; border: 2px solid %2; border-radius: 8px; }")
                            .arg(css(P::accentTint()), css(P::accent())));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(14, 14, 14, 14);
    cardColumn->setSpacing(10);
    auto* picture = new QLabel;
    // The aspect ratio is ignored, so a face crop that is not square is stretched to fill the
    // square.
    picture->setPixmap(QPixmap::fromImage(face.image.scaled(scaled(150), scaled(150), Qt::IgnoreAspectRatio,
                                                            Qt::SmoothTransformation)));
    picture->setFixedSize(scaled(150), scaled(150));
    picture->setStyleSheet(QStringLiteral("border: 3px solid %1; border-radius: 6px;").arg(css(P::accent())));
    cardColumn->addWidget(picture, 0, Qt::AlignHCenter);
    // Left without text here; refresh() sets it, shortened to the same 190 points.
    m_singleName = new QLabel;
    m_singleName->setFont(semiboldFont(TextStyle::headline, m_options.textScale));
    m_singleName->setStyleSheet(QStringLiteral("color: white;"));
    m_singleName->setMaximumWidth(scaled(190));
    m_singleName->setAlignment(Qt::AlignCenter);
    cardColumn->addWidget(m_singleName, 0, Qt::AlignHCenter);
    // Over the whole card: any press opens the rename popover.
    auto* catcher = new faces::FaceRecognitionClickCatcher([this] { beginSingleFaceRename(); }, card);
    catcher->setGeometry(0, 0, card->width(), card->height());
    catcher->setAccessibleName(QStringLiteral("Rename face"));
    // Keeps the catcher above the picture and the name, which would otherwise receive the presses
    // themselves.
    catcher->raise();
    areaRow->addWidget(card);
    areaRow->addStretch();
    rows->addWidget(area);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(scaled(14));
    bar->addWidget(segmentColumn(QStringLiteral("Scope"), m_scopeButtons,
                                 {QStringLiteral("Current View"), QStringLiteral("All Photos")}, {}, 98,
                                 int(m_scope)));
    bar->addWidget(segmentColumn(QStringLiteral("Results"), m_breadthButtons,
                                 {QStringLiteral("Wide"), QStringLiteral("Medium"), QStringLiteral("Narrow")},
                                 {faceSearchThresholdHelp(FaceRecognitionSearchBreadth::wide),
                                  faceSearchThresholdHelp(FaceRecognitionSearchBreadth::medium),
                                  faceSearchThresholdHelp(FaceRecognitionSearchBreadth::narrow)},
                                 76, int(m_breadth)));
    bar->addStretch();
    auto* cancelButton = new faces::FaceRecognitionButton(QStringLiteral("Cancel"), faces::FaceRecognitionButton::Role::secondary);
    m_searchButton = new faces::FaceRecognitionButton(QStringLiteral("Search"), faces::FaceRecognitionButton::Role::primary);
    bar->addWidget(cancelButton, 0, Qt::AlignBottom);
    bar->addWidget(m_searchButton, 0, Qt::AlignBottom);
    rows->addLayout(bar);
    rows->addStretch();
    connect(cancelButton, &QPushButton::clicked, this, &FacePickerSheet::cancel);
    connect(m_searchButton, &QPushButton::clicked, this, &FacePickerSheet::search);
    // The groups exist only after segmentColumn() has filled them, so they are connected at the
    // end.
    connect(m_scopeButtons, &QButtonGroup::idClicked, this,
            [this](int id) { setScope(FaceRecognitionSearchScope(id)); });
    connect(m_breadthButtons, &QButtonGroup::idClicked, this,
            [this](int id) { setBreadth(FaceRecognitionSearchBreadth(id)); });
    return layout;
}

QWidget* FacePickerSheet::tile(const FaceRecognitionFaceCandidate& face)
{
    auto* frame = new QFrame;
    // The object names of the frame and its two buttons are used by refresh(), both as style sheet
    // selectors and to find the buttons again. Changing one here without changing it there would
    // leave findChild() returning null, which refresh() does not test for.
    frame->setObjectName(QStringLiteral("faceTile"));
    frame->setFixedSize(scaled(196), scaled(222));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* picture = new QPushButton;
    picture->setObjectName(QStringLiteral("facePicture"));
    picture->setFlat(true);
    picture->setIcon(QIcon(QPixmap::fromImage(face.image)));
    picture->setIconSize(QSize(scaled(150), scaled(150)));
    picture->setFixedSize(scaled(150), scaled(150));
    // Return is the sheet's Search, never the tile that has focus.
    picture->setAutoDefault(false);
    picture->setToolTip(QStringLiteral("Click to include this face in the search"));
    picture->setAccessibleName(genericName(face.faceObservationID));
    // The handlers capture the ID by value, so they do not depend on the candidate reference
    // outliving this call.
    const int64_t id = face.faceObservationID;
    connect(picture, &QPushButton::clicked, this, [this, id] { toggleFace(id); });
    auto* name = new QPushButton;
    name->setObjectName(QStringLiteral("faceName"));
    name->setFlat(true);
    name->setFont(semiboldFont(TextStyle::caption, m_options.textScale));
    name->setMaximumWidth(scaled(170));
    name->setAutoDefault(false);
    name->setToolTip(QStringLiteral("Click to rename this face"));
    connect(name, &QPushButton::clicked, this, [this, id] { beginGridRename(id); });
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addWidget(name, 0, Qt::AlignHCenter);
    // Registers the tile so that refresh() can restyle it and beginGridRename() can place its
    // popover.
    m_tiles[id] = frame;
    return frame;
}

QWidget* FacePickerSheet::buildSeveralFacesLayout()
{
    auto* layout = new QWidget;
    auto* rows = new QVBoxLayout(layout);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(scaled(14));
    auto* header = new QHBoxLayout;
    // The count keeps its room beside the name.
    header->addWidget(titleLabel(scaled(980) - 2 * 16 - 2 * scaled(20) - scaled(120)));
    header->addStretch();
    m_countLabel = faces::faceSheetCaption({}, m_options.textScale);
    header->addWidget(m_countLabel);
    rows->addLayout(header);

    auto* grid = new QWidget;
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(12, 12, 12, 12);
    cells->setHorizontalSpacing(14);
    cells->setVerticalSpacing(12);
    // Columns 194 to 214 points wide with 14 between them, as many as the width holds.
    const int columns = std::max(1, (scaled(980) - 2 * 16 - 2 * scaled(20) - 24 + 14) / (194 + 14));
    int index = 0;
    for (const FaceRecognitionFaceCandidate& face : m_request.candidates) {
        // With 4 columns the fifth face has index 4 and lands in row 1, column 0.
        cells->addWidget(tile(face), index / columns, index % columns, Qt::AlignLeft | Qt::AlignTop);
        ++index;
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("faceGrid"));
    scroll->setAccessibleName(QStringLiteral("Faces"));
    scroll->setWidget(grid);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(scaled(280));
    scroll->setMaximumHeight(scaled(360));
    scroll->setStyleSheet(QStringLiteral("QScrollArea#faceGrid { background: %1; border: 1px solid %2; border-radius: 8px; }")
                              .arg(css(P::card()), css(P::hairline())));
    rows->addWidget(scroll);

    auto* options = new QHBoxLayout;
    options->setSpacing(scaled(16));
    options->addWidget(segmentColumn(QStringLiteral("Scope"), m_scopeButtons,
                                     {QStringLiteral("Current View"), QStringLiteral("All Photos")}, {}, 98,
                                     int(m_scope)));
    // The whole column is kept in a member so that refresh() can hide its caption and buttons
    // together.
    m_matchColumn = segmentColumn(QStringLiteral("Photos Contain"), m_matchButtons,
                                  {QStringLiteral("Any Selected"), QStringLiteral("All Together")},
                                  {QStringLiteral("Find photos containing at least one selected person"),
                                   QStringLiteral("Find photos containing every selected person")},
                                  122, int(m_matchMode));
    options->addWidget(m_matchColumn);
    options->addWidget(segmentColumn(QStringLiteral("Results"), m_breadthButtons,
                                     {QStringLiteral("Wide"), QStringLiteral("Medium"), QStringLiteral("Narrow")},
                                     {faceSearchThresholdHelp(FaceRecognitionSearchBreadth::wide),
                                      faceSearchThresholdHelp(FaceRecognitionSearchBreadth::medium),
                                      faceSearchThresholdHelp(FaceRecognitionSearchBreadth::narrow)},
                                     76, int(m_breadth)));
    options->addStretch();
    rows->addLayout(options);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancelButton = new faces::FaceRecognitionButton(QStringLiteral("Cancel"), faces::FaceRecognitionButton::Role::secondary);
    m_searchButton = new faces::FaceRecognitionButton(QStringLiteral("Search"), faces::FaceRecognitionButton::Role::primary);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_searchButton);
    rows->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &FacePickerSheet::cancel);
    connect(m_searchButton, &QPushButton::clicked, this, &FacePickerSheet::search);
    connect(m_scopeButtons, &QButtonGroup::idClicked, this,
            [this](int id) { setScope(FaceRecognitionSearchScope(id)); });
    connect(m_matchButtons, &QButtonGroup::idClicked, this,
            [this](int id) { setMatchMode(FaceRecognitionMatchMode(id)); });
    connect(m_breadthButtons, &QButtonGroup::idClicked, this,
            [this](int id) { setBreadth(FaceRecognitionSearchBreadth(id)); });
    return layout;
}

// Brings the widgets in line with the state, whichever layout was built; controls the other layout
// owns are null and skipped. setChecked() does not emit idClicked, so ticking the buttons here
// does not call the setters again.
void FacePickerSheet::refresh()
{
    if (m_scopeButtons)
        m_scopeButtons->button(int(m_scope))->setChecked(true);
    if (m_breadthButtons)
        m_breadthButtons->button(int(m_breadth))->setChecked(true);
    if (m_matchButtons)
        m_matchButtons->button(int(m_matchMode))->setChecked(true);
    if (m_matchColumn)
        m_matchColumn->setVisible(showsMatchMode());
    if (m_countLabel)
        m_countLabel->setText(QString::number(m_selected.size()) + QStringLiteral(" selected"));
    if (m_singleName) {
        // The label gets the shortened name and the accessible name the full one.
        const QString name = displayName(m_request.candidates.front().faceObservationID);
        m_singleName->setText(tailElided(name, m_singleName->font(), scaled(190)));
        m_singleName->setAccessibleName(QStringLiteral("Name: ") + name);
    }
    for (auto& [id, frame] : m_tiles) {
        const bool selected = m_selected.contains(id);
        // Each arg() call fills the lowest-numbered markers still open, so the calls have to
        // follow the order from %1 to %6. A selected tile gets a 2-pixel frame and a 3-pixel
        // picture border, any other tile 1 and 1.
        frame->setStyleSheet(QStringLiteral("QFrame#faceTile { background: %1; border: %2px solid %3; border-radius: 8px; }"
                                            "QPushButton#faceName { color: %4; border: none; padding: 0; }"
                                            "QPushButton#facePicture { border: %5px solid %6; border-radius: 6px; }")
                                 .arg(css(selected ? P::accentTint() : P::controlPressed()))
                                 .arg(selected ? 2 : 1)
                                 .arg(css(selected ? P::accent() : P::hairline()),
                                      css(selected ? QColor(Qt::white) : P::primaryText()))
                                 .arg(selected ? 3 : 1)
                                 .arg(css(selected ? P::accent() : P::hairline())));
        auto* name = frame->findChild<QPushButton*>(QStringLiteral("faceName"));
        name->setText(tailElided(displayName(id), name->font(), scaled(170)));
        name->setAccessibleName(QStringLiteral("Name: ") + displayName(id));
        auto* picture = frame->findChild<QPushButton*>(QStringLiteral("facePicture"));
        // The selection is otherwise shown by colour and border width alone, so it is also put
        // into words for screen readers.
        picture->setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    }
    refreshSearchButton();
}

// Kept apart from refresh() so that the busy timer can call it twice a second without restyling
// the tiles.
void FacePickerSheet::refreshSearchButton()
{
    if (m_searchButton)
        m_searchButton->setEnabled(canSearch());
}

// Naming.

QCoro::Task<void> FacePickerSheet::loadNames()
{
    // Taken before the first suspension, because the sheet may be closed and deleted while the
    // names load. After co_await, no member may be touched until this pointer has been tested.
    QPointer self(this);
    std::vector<QString> labels;
    if (m_options.loadNames) {
        auto loading = m_options.loadNames();
        labels = co_await loading;
    } else {
        auto loading = faces::loadFaceNameSuggestions();
        labels = co_await loading;
    }
    if (self)
        setNameSuggestionLabels(std::move(labels));
}

void FacePickerSheet::setNameSuggestionLabels(std::vector<QString> labels)
{
    // The names may arrive while a rename popover is already open, in which case its list is built
    // again from the text typed so far.
    m_labels = std::move(labels);
    if (renameField())
        listSuggestions(m_field->text(), m_isRenamingSingleFace);
}

std::vector<QString> FacePickerSheet::nameSuggestionsFor(const QString& text) const
{
    return faces::nameSuggestions(m_labels, text);
}

QLineEdit* FacePickerSheet::renameField() const
{
    // A popover that has been closed may still await deletion, so having the pointer is not enough
    // and visibility is tested as well.
    return m_popover && m_popover->isVisible() ? m_field : nullptr;
}

void FacePickerSheet::openPopover(QWidget* anchor, bool single)
{
    // Closes an earlier popover first, so that the members set below describe one popover at a
    // time.
    closePopover();
    // For the grid the face comes from m_renamingFaceID, which therefore has to be set before this
    // method is called.
    const int64_t id = single ? m_request.candidates.front().faceObservationID : m_renamingFaceID.value_or(0);
    // A popup window closes on a click outside it, and closing leads to its deletion; the
    // destroyed handler below then resets the members.
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    // The grid's popover sits on the panel colour; the card's keeps the sheet's own.
    QPalette palette = P::sheetPalette();
    if (!single)
        palette.setColor(QPalette::Window, P::panel());
    m_popover->setPalette(palette);
    m_popover->setAutoFillBackground(true);
    m_popover->setFixedWidth(scaled(300));
    auto* column = new QVBoxLayout(m_popover);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    column->addWidget(faces::faceSheetCaption(QStringLiteral("Face name"), m_options.textScale));
    m_field = new QLineEdit;
    m_field->setPlaceholderText(genericName(id));
    m_field->setFixedWidth(scaled(260));
    m_field->setAccessibleName(QStringLiteral("Face name"));
    QColor listOutline = P::hairline();
    if (single)
        listOutline.setAlphaF(listOutline.alphaF() * 0.55f);
    m_suggestionList = new QScrollArea;
    m_suggestionList->setObjectName(QStringLiteral("faceNameList"));
    m_suggestionList->setAccessibleName(QStringLiteral("Known names"));
    m_suggestionList->setWidgetResizable(true);
    m_suggestionList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_suggestionList->setMaximumHeight(scaled(140));
    m_suggestionList->setStyleSheet(
        QStringLiteral("QScrollArea#faceNameList { background: %1; border: 1px solid %2; border-radius: 6px; }")
            .arg(css(P::control()), css(listOutline)));
    // Using the popover as context ends this connection together with it. m_saveButton is read
    // when the text changes, not captured, because it is assigned further down.
    connect(m_field, &QLineEdit::textChanged, m_popover, [this, single](const QString& text) {
        listSuggestions(text, single);
        if (m_saveButton)
            m_saveButton->setEnabled(!faces::trimmedText(text).isEmpty());
    });
    column->addWidget(m_field);
    column->addWidget(m_suggestionList);
    auto* buttons = new QHBoxLayout;
    faces::FaceRecognitionButton* left = nullptr;
    faces::FaceRecognitionButton* right = nullptr;
    if (single) {
        left = new faces::FaceRecognitionButton(QStringLiteral("Use ") + genericName(id), faces::FaceRecognitionButton::Role::secondary);
        right = new faces::FaceRecognitionButton(QStringLiteral("Done"), faces::FaceRecognitionButton::Role::primary);
        connect(left, &QPushButton::clicked, this, &FacePickerSheet::useGenericSingleFaceName);
        connect(right, &QPushButton::clicked, this, &FacePickerSheet::commitSingleFaceRename);
        connect(m_field, &QLineEdit::returnPressed, this, &FacePickerSheet::commitSingleFaceRename);
        // Done stays enabled for empty text, which stands for the generic name. In the grid, Save
        // is disabled while the field is blank.
        m_saveButton = nullptr;
    } else {
        left = new faces::FaceRecognitionButton(QStringLiteral("Cancel"), faces::FaceRecognitionButton::Role::secondary);
        right = new faces::FaceRecognitionButton(QStringLiteral("Save"), faces::FaceRecognitionButton::Role::primary);
        connect(left, &QPushButton::clicked, this, &FacePickerSheet::cancelGridRename);
        connect(right, &QPushButton::clicked, this, &FacePickerSheet::commitGridRename);
        connect(m_field, &QLineEdit::returnPressed, this, &FacePickerSheet::commitGridRename);
        m_saveButton = right;
    }
    buttons->addWidget(left);
    buttons->addStretch();
    buttons->addWidget(right);
    column->addLayout(buttons);
    // A click outside closes the popover without committing.
    connect(m_popover, &QObject::destroyed, this, [this, popover = m_popover] {
        // Deletion comes after closing, so another popover may be open by now. The old pointer is
        // compared but not followed, and a mismatch leaves the newer popover's members alone.
        if (m_popover != popover)
            return;
        m_popover = nullptr;
        m_field = nullptr;
        m_saveButton = nullptr;
        m_suggestionList = nullptr;
        m_isRenamingSingleFace = false;
        m_renamingFaceID.reset();
    });
    const QString current = displayName(id);
    // A generic name is not put in as text: the field starts empty and shows it as the
    // placeholder.
    m_field->setText(current == genericName(id) ? QString() : current);
    // Called directly because setText() with an empty string on a new field changes nothing and
    // emits no textChanged. The Save button is set by hand below for the same reason.
    listSuggestions(m_field->text(), single);
    if (m_saveButton)
        m_saveButton->setEnabled(!faces::trimmedText(m_field->text()).isEmpty());
    // The popover is a window of its own, so the anchor's lower left corner has to be turned into
    // screen coordinates.
    if (anchor)
        m_popover->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    m_popover->show();
    m_field->setFocus();
}

void FacePickerSheet::listSuggestions(const QString& text, bool single)
{
    if (!m_suggestionList)
        return;
    // The rows are built anew for each text instead of being updated in place.
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    int listed = 0;
    for (const QString& name : nameSuggestionsFor(text)) {
        // At most 40 names are listed, the first ones in the order nameSuggestionsFor() returns
        // them; typing more narrows the list.
        if (listed == 40)
            break;
        auto* row = new QPushButton(name);
        row->setObjectName(QStringLiteral("faceNameSuggestion"));
        row->setFlat(true);
        row->setAutoDefault(false);
        row->setAccessibleName(name);
        row->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; padding: 4px 8px; border: none; }")
                               .arg(css(P::primaryText())));
        // The name and the kind of rename are captured by value, so a row works without looking at
        // the current list.
        connect(row, &QPushButton::clicked, this, [this, single, name] {
            if (single)
                pickSingleFaceSuggestion(name);
            else
                pickGridSuggestion(name);
        });
        column->addWidget(row);
        ++listed;
    }
    column->addStretch();
    // A row may be the one being clicked: the earlier rows go once its click is over.
    if (QWidget* earlier = m_suggestionList->takeWidget())
        earlier->deleteLater();
    m_suggestionList->setWidget(rows);
    // With no match the list disappears instead of leaving an empty box.
    m_suggestionList->setVisible(listed > 0);
}

std::vector<QPushButton*> FacePickerSheet::listedSuggestions() const
{
    std::vector<QPushButton*> rows;
    // Gives no rows unless a popover is open with a list that is showing.
    if (!renameField() || !m_suggestionList || m_suggestionList->isHidden() || !m_suggestionList->widget())
        return rows;
    for (QPushButton* row : m_suggestionList->widget()->findChildren<QPushButton*>(QStringLiteral("faceNameSuggestion")))
        rows.push_back(row);
    return rows;
}

void FacePickerSheet::closePopover()
{
    if (!m_popover)
        return;
    QFrame* popover = m_popover;
    // The members are cleared before close() so that the destroyed handler finds a different
    // pointer and does nothing. Which face is being renamed is not reset here, so the callers do
    // that themselves.
    m_popover = nullptr;
    m_field = nullptr;
    m_saveButton = nullptr;
    m_suggestionList = nullptr;
    popover->close();
}

void FacePickerSheet::beginSingleFaceRename()
{
    if (!isSingleFaceLayout())
        return;
    // Set before the popover opens; closing an earlier one inside openPopover() leaves it alone.
    // Names that load later use it to give their rows the right click action.
    m_isRenamingSingleFace = true;
    openPopover(findChild<QFrame*>(QStringLiteral("faceCard")), true);
}

void FacePickerSheet::commitSingleFaceRename()
{
    if (!isSingleFaceLayout())
        return;
    const int64_t id = m_request.candidates.front().faceObservationID;
    // The text has to be read before closePopover() clears m_field.
    const QString typed = m_field ? faces::trimmedText(m_field->text()) : QString();
    m_singleFaceName = typed.isEmpty() ? genericName(id) : typed;
    // Marked even when the text was empty: going back to the generic name is the user's decision
    // too, and choice() then reports the face as typed but without a name.
    m_typedNameFaceIDs.insert(id);
    m_isRenamingSingleFace = false;
    closePopover();
    refresh();
}

// Has the same effect as committing an empty field.
void FacePickerSheet::useGenericSingleFaceName()
{
    if (!isSingleFaceLayout())
        return;
    const int64_t id = m_request.candidates.front().faceObservationID;
    m_singleFaceName = genericName(id);
    m_typedNameFaceIDs.insert(id);
    m_isRenamingSingleFace = false;
    closePopover();
    refresh();
}

void FacePickerSheet::pickSingleFaceSuggestion(const QString& name)
{
    if (!isSingleFaceLayout())
        return;
    // The name is taken straight from the row and does not pass through the text field.
    m_singleFaceName = name;
    m_typedNameFaceIDs.insert(m_request.candidates.front().faceObservationID);
    m_isRenamingSingleFace = false;
    closePopover();
    refresh();
}

void FacePickerSheet::beginGridRename(int64_t faceID)
{
    if (isSingleFaceLayout() || !candidate(faceID))
        return;
    closePopover();
    // Has to come before openPopover(), which reads it to find the name and the placeholder for
    // the field.
    m_renamingFaceID = faceID;
    QWidget* anchor = m_tiles.contains(faceID) ? m_tiles[faceID]->findChild<QPushButton*>(QStringLiteral("faceName")) : nullptr;
    openPopover(anchor, false);
    m_renamingFaceID = faceID;
}

void FacePickerSheet::commitGridRename()
{
    if (!m_renamingFaceID || !m_field)
        return;
    const QString typed = faces::trimmedText(m_field->text());
    if (typed.isEmpty())
        return;  // the popover stays open
    // Copied out before the reset below empties the optional.
    const int64_t id = *m_renamingFaceID;
    m_personNameByFaceID[id] = typed;
    // Naming a face also selects it. If it is the first one, the count becomes 1 and the match
    // mode falls back to any, as it does in toggleFace().
    m_selected.insert(id);
    if (m_selected.size() <= 1)
        m_matchMode = FaceRecognitionMatchMode::any;
    m_typedNameFaceIDs.insert(id);
    m_renamingFaceID.reset();
    closePopover();
    refresh();
}

void FacePickerSheet::cancelGridRename()
{
    // Name and selection stay as they were. The ID is reset here because the destroyed handler
    // skips a popover closed through closePopover().
    m_renamingFaceID.reset();
    closePopover();
}

void FacePickerSheet::pickGridSuggestion(const QString& name)
{
    if (!m_field || name.isEmpty())
        return;
    // Going through the field gives a picked name the same path as a typed one. Setting the text
    // also rebuilds the list, which is why the clicked row is deleted later and not at once.
    m_field->setText(name);
    commitGridRename();
}

}  // namespace ovelmere
