/*
 * Builds the face picker dialog and turns its widgets into one answer for the face search. The
 * constructor fills the controls from the request, and choice() reads them back through the same
 * item positions. Search and cancel share a flag that lets only the first answer through, because
 * closing a dialog can itself raise a rejection.
 */
#include "app/gallery/FacePickerSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/gallery/GalleryFaceSearch.h"

namespace ovelmere {

FacePickerSheet::FacePickerSheet(GalleryFaceSearch& search, FaceRecognitionPickerRequest request, QWidget* parent)
    : QDialog(parent)
    , m_search(search)
    , m_request(std::move(request))
{
    setWindowTitle(QStringLiteral("Search for Faces"));
    setAccessibleName(QStringLiteral("Search for Faces"));
    // Blocks input to the parent window while the sheet is open, not to the whole application.
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    auto* faces = new QWidget;
    auto* grid = new QGridLayout(faces);
    int index = 0;
    for (const FaceRecognitionFaceCandidate& candidate : m_request.candidates) {
        auto* cell = new QVBoxLayout;
        auto* picture = new QLabel;
        picture->setPixmap(QPixmap::fromImage(candidate.image));
        const QString person = candidate.personName ? QString::fromStdString(*candidate.personName)
                                                    : QStringLiteral("Unnamed face");
        picture->setAccessibleName(QStringLiteral("Face %1: %2").arg(candidate.faceIndex + 1).arg(person));
        auto* chosen = new QCheckBox(person);
        // Selections and names from the request are matched by observation ID; the face index
        // serves only for the labels, which count from 1.
        chosen->setChecked(m_request.initialSelectedFaceIDs.contains(candidate.faceObservationID));
        auto* name = new QLineEdit;
        name->setPlaceholderText(QStringLiteral("Name"));
        name->setAccessibleName(QStringLiteral("Name of face %1").arg(candidate.faceIndex + 1));
        if (const auto typed = m_request.initialNameByFaceID.find(candidate.faceObservationID);
            typed != m_request.initialNameByFaceID.end())
            name->setText(QString::fromStdString(typed->second));
        cell->addWidget(picture);
        cell->addWidget(chosen);
        cell->addWidget(name);
        // Four faces to a row: index 5 goes to row 1, column 1.
        grid->addLayout(cell, index / 4, index % 4);
        // The row keeps plain pointers to widgets that Qt's parent chain owns, so they are valid
        // as long as the sheet is.
        m_rows.push_back({candidate.faceObservationID, chosen, name});
        ++index;
    }
    auto* scroll = new QScrollArea;
    scroll->setWidget(faces);
    scroll->setWidgetResizable(true);
    column->addWidget(scroll);

    auto* form = new QFormLayout;
    m_scope = new QComboBox;
    m_scope->addItems({QStringLiteral("Current View"), QStringLiteral("All Photos")});
    // Position 0 is the current view, and choice() relies on the same order; the match mode below
    // works alike.
    m_scope->setCurrentIndex(m_request.initialScope == FaceRecognitionSearchScope::currentView ? 0 : 1);
    m_scope->setAccessibleName(QStringLiteral("Search in"));
    form->addRow(QStringLiteral("Search in:"), m_scope);
    m_matchMode = new QComboBox;
    m_matchMode->addItems({QStringLiteral("Any Selected"), QStringLiteral("All Together")});
    m_matchMode->setCurrentIndex(m_request.initialMatchMode == FaceRecognitionMatchMode::any ? 0 : 1);
    m_matchMode->setAccessibleName(QStringLiteral("Match"));
    form->addRow(QStringLiteral("Match:"), m_matchMode);
    m_breadth = new QComboBox;
    m_breadth->addItems({QStringLiteral("Wide"), QStringLiteral("Medium"), QStringLiteral("Narrow")});
    // The enum value is used directly as the position and cast back in choice(), so the order of
    // these items has to follow the enumerators.
    m_breadth->setCurrentIndex(static_cast<int>(m_request.initialSearchBreadth));
    m_breadth->setAccessibleName(QStringLiteral("Breadth"));
    form->addRow(QStringLiteral("Breadth:"), m_breadth);
    column->addLayout(form);

    auto* buttons = new QDialogButtonBox;
    QPushButton* searchButton = buttons->addButton(QStringLiteral("Search"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    searchButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &FacePickerSheet::search);
    connect(buttons, &QDialogButtonBox::rejected, this, &FacePickerSheet::cancel);
    // Covers ways of dismissing the dialog that do not use the button, such as Escape.
    connect(this, &QDialog::rejected, this, &FacePickerSheet::cancel);
    column->addWidget(buttons);
}

FacePickerSheet* FacePickerSheet::present(GalleryFaceSearch& search, FaceRecognitionPickerRequest request,
                                          QWidget* parent)
{
    auto* sheet = new FacePickerSheet(search, std::move(request), parent);
    // The returned pointer is valid only until the sheet closes, so a caller must not keep it
    // beyond that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

FacePickerChoice FacePickerSheet::choice() const
{
    FacePickerChoice choice;
    for (const Row& row : m_rows) {
        const std::string name = row.name->text().toStdString();
        // A field with only blanks counts as no name, while other text is kept as typed, outer
        // spaces included. The name is recorded even if the face is not checked, and a name
        // prefilled from the request counts as well.
        if (!row.name->text().trimmed().isEmpty()) {
            choice.personNameByFaceID[row.faceID] = name;
            choice.typedNameFaceIDs.insert(row.faceID);
        }
        if (row.chosen->isChecked()) {
            choice.faceObservationIDs.push_back(row.faceID);
            if (!row.name->text().trimmed().isEmpty())
                choice.typedName = name;
        }
    }
    // The loop leaves the name of the last checked face that has one. With two faces checked, that
    // name would stand for both, so it is kept only when exactly one is checked.
    if (choice.faceObservationIDs.size() != 1)
        choice.typedName.reset();
    choice.scope = m_scope->currentIndex() == 0 ? FaceRecognitionSearchScope::currentView
                                                : FaceRecognitionSearchScope::allPhotos;
    choice.matchMode = m_matchMode->currentIndex() == 0 ? FaceRecognitionMatchMode::any : FaceRecognitionMatchMode::all;
    choice.breadth = static_cast<FaceRecognitionSearchBreadth>(m_breadth->currentIndex());
    return choice;
}

void FacePickerSheet::search()
{
    if (m_answered)
        return;
    // Has to be set before close(): closing a visible dialog rejects it, which calls cancel(), and
    // without the flag the search would be cancelled just before it starts.
    m_answered = true;
    // The widgets are read and the request copied while the sheet is still open, so the search
    // receives values that do not depend on it.
    FacePickerChoice chosen = choice();
    FaceRecognitionPickerRequest request = m_request;
    close();
    m_search.startFaceSearchFromPicker(std::move(chosen), std::move(request));
}

void FacePickerSheet::cancel()
{
    if (m_answered)
        return;
    // Set before close() for the same reason as in search(): the rejection comes back into this
    // method, and the flag keeps the cancellation from being reported twice.
    m_answered = true;
    close();
    m_search.cancelFacePicker();
}

}  // namespace ovelmere
