#pragma once

#include <string>
#include <vector>

#include <QFileDialog>

namespace ovelmere {

// The File > Import panel: files and folders chosen together, in one non-native dialog (the
// platform's own dialogs take either files or folders, never both). The chosen paths are the
// selected entries of the current folder, or the typed name, in the order shown.
class ImportChooserDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit ImportChooserDialog(QWidget* parent = nullptr, const QString& startFolder = {});

    const std::vector<std::string>& chosenPaths() const { return m_chosen; }
    void accept() override;

private:
    std::vector<std::string> m_chosen;
};

}  // namespace ovelmere
