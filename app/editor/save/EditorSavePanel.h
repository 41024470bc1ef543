#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/editor/save/EditorSavePanelOptions.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QSlider;
class QTimer;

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

// Keeps the panel's name field in step with its format: a format change gives the name the
// format's extension and, where the type database prefers another extension the panel may turn it
// into, watches the field for that rewrite and puts the name back: 40 checks 50 ms apart, ending
// early once the user types a name of their own, at the next format change or when the panel
// closes. A child of the panel.
class EditorSaveNameKeeper : public QObject {
    Q_OBJECT
public:
    using PreferredExtension = std::function<std::optional<std::string>(EditorSaveFormat)>;
    // Over the panel's file name field ("fileNameEdit"); the type database answers by default.
    explicit EditorSaveNameKeeper(QFileDialog* panel, PreferredExtension preferredExtension = panelPreferredExtension);

    void applyFormat(EditorSaveFormat format);
    bool isWatching() const { return !m_watch.isNull(); }
    void endWatch();

private:
    QFileDialog* m_panel;
    PreferredExtension m_preferredExtension;
    QPointer<QTimer> m_watch{};
};

// Shows "Save Edited Photo" (window-modal on `window`, else application-modal) until the user
// cancels (none) or confirms a valid long edge; a refused value resets the field, shows its
// alert and opens the panel again with the folder and name kept.
QCoro::Task<std::optional<EditorSaveChoice>> presentEditorSavePanel(QWidget* window, platform::Preferences* preferences,
                                                                    std::string sourcePath, int editedLongEdge);

}  // namespace ovelmere
