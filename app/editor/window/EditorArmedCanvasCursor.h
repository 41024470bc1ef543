#pragma once

#include <optional>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace ovelmere {

class FloatingImageEditorModel;

// While a canvas tool is armed, the pointer over the photo is a crosshair and the model hears
// where it is (window coordinates); elsewhere the arrow returns and the pointer is none. Pointer
// movement is watched through an application event filter that exists only while armed.
class EditorArmedCanvasCursorOwner : public QObject {
    Q_OBJECT
public:
    EditorArmedCanvasCursorOwner(FloatingImageEditorModel& model, QWidget* window, QObject* parent = nullptr);
    ~EditorArmedCanvasCursorOwner() override;

    // Installs the filter when the model's tool is armed or a mask brush is painting, stops otherwise.
    void refresh();
    void install();
    void stop();
    bool isInstalled() const { return m_installed; }
    bool ownsCursor() const { return m_ownsCursor; }
    void updateCursor(QPointF windowPoint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FloatingImageEditorModel& m_model;
    QPointer<QWidget> m_window;
    bool m_installed = false;
    bool m_ownsCursor = false;
};

}  // namespace ovelmere
