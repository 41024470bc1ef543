#pragma once

#include <optional>
#include <string>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/editor/EditorSavePanelOptions.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace ovelmere {

// The save options below the file list of "Save Edited Photo": format, size preset, long edge,
// JPEG quality and "Remove all metadata". Holds no state of its own beyond the options it edits.
class EditorSavePanelAccessory : public QWidget {
    Q_OBJECT
public:
    EditorSavePanelAccessory(EditorSavePanelOptions& options, QWidget* parent = nullptr);
    // Shows the options' values again (after a validation reset them).
    void refresh();

signals:
    void formatChanged(ovelmere::EditorSaveFormat format);

private:
    EditorSavePanelOptions& m_options;
    QComboBox* m_format = nullptr;
    QComboBox* m_size = nullptr;
    QLineEdit* m_longEdge = nullptr;
    QWidget* m_qualityRow = nullptr;
    QSlider* m_quality = nullptr;
    QLabel* m_qualityValue = nullptr;
    QCheckBox* m_strip = nullptr;
    QLabel* m_caption = nullptr;
};

// Shows "Save Edited Photo" (window-modal on `window`, else application-modal) until the user
// cancels (none) or confirms a valid long edge; a refused value resets the field, shows its
// alert and opens the panel again with the folder and name kept.
QCoro::Task<std::optional<EditorSaveChoice>> presentEditorSavePanel(QWidget* window, platform::Preferences* preferences,
                                                                    std::string sourcePath, int editedLongEdge);

}  // namespace ovelmere
