#include "app/fileimport/commands/ImportChooserDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <QTreeView>

namespace ovelmere {

ImportChooserDialog::ImportChooserDialog(QWidget* parent, const QString& startFolder)
    : QFileDialog(parent, QStringLiteral("Select directories or files to import"),
                  startFolder.isEmpty() ? QDir::homePath() : startFolder)
{
    setObjectName(QStringLiteral("importChooser"));
    setAccessibleName(QStringLiteral("Select directories or files to import"));
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    // The panel names its button "Open" whenever a folder is selected, meaning "go into it";
    // here choosing a folder imports it, so the button keeps saying so.
    auto keepImportLabel = [this] {
        QTimer::singleShot(0, this, [this] { setLabelText(QFileDialog::Accept, QStringLiteral("Import")); });
    };
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        name->setAccessibleName(QStringLiteral("File name"));
        connect(name, &QLineEdit::textChanged, this, keepImportLabel);
    }
    connect(this, &QFileDialog::currentChanged, this, keepImportLabel);
    connect(this, &QFileDialog::directoryEntered, this, keepImportLabel);
    // Folders are chosen like files: selecting several rows of either kind is allowed.
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>(QStringLiteral("listView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>(QStringLiteral("treeView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void ImportChooserDialog::accept()
{
    m_chosen.clear();
    auto* model = findChild<QFileSystemModel*>();
    auto* view = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (model && view && view->selectionModel()) {
        QModelIndexList rows = view->selectionModel()->selectedRows();
        std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        for (const QModelIndex& row : rows) {
            QModelIndex source = row;
            // The view may show the model through a proxy; the path is the model's.
            if (row.model() != model)
                source = model->index(directory().absoluteFilePath(row.data().toString()));
            m_chosen.push_back(QFile::encodeName(model->filePath(source)).toStdString());
        }
    }
    if (m_chosen.empty()) {
        for (const QString& file : selectedFiles())
            if (QFileInfo::exists(file))
                m_chosen.push_back(QFile::encodeName(file).toStdString());
    }
    if (m_chosen.empty())
        return;
    QDialog::accept();
}

}  // namespace ovelmere
