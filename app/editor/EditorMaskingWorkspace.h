#pragma once

#include <functional>
#include <optional>
#include <set>
#include <utility>

#include <QWidget>

#include "EditingCore/ConversionModels/MaskKind.h"
#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/Uuid.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ovelmere {

class EditorMaskAdjustmentPanel;
class EditorProgressStrip;
class EditorSemanticChooserSheet;
class FloatingImageEditorModel;

// The size of the editor's primary action buttons ("Done") at a text scale, capped at 125 %.
struct EditorPrimaryActionMetrics {
    double fontPoints = 13;
    double sidePadding = 10;
    double verticalPadding = 2;
    double minimumHeight = 26;
    static EditorPrimaryActionMetrics forTextScale(double textScale);
};
void applyPrimaryActionStyle(QPushButton& button, double textScale);

// The fourteen kinds in menu order, semantic kinds first, a divider, then brush, the gradients
// and the ranges; choosing one runs `onSelect` with it once.
void fillMaskKindMenu(QMenu& menu, const std::function<void(editing::MaskKind)>& onSelect);

// The inspector column while the mask tool is active: a fixed "MASKING WORKSPACE" header with
// "Done", over the masking section: "Add Mask", the mask list (layer and group rows with their
// menus), the naming prompt, the flatten notices, the selected layer's components, the brush
// controls with "Deactivate Brush", the per-mask adjustments and "Clear All Masks", with the
// editor's progress strip at its foot. Made afresh each time the workspace opens, so the prompt
// and drafts start empty. Every control calls one mask-model operation. Main thread.
class EditorMaskingWorkspace : public QWidget {
    Q_OBJECT
public:
    explicit EditorMaskingWorkspace(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    QToolButton* addMaskButton() const { return m_addMask; }
    QPushButton* doneButton() const { return m_done; }
    QPushButton* flattenSelectedButton() const { return m_flattenSelected; }
    QPushButton* deactivateBrushButton() const { return m_deactivateBrush; }
    QPushButton* clearAllButton() const { return m_clearAll; }
    // The naming prompt and its field (hidden while no prompt is open).
    QFrame* prompt() const { return m_prompt; }
    QLineEdit* promptField() const { return m_promptField; }
    QPushButton* promptConfirmButton() const { return m_promptConfirm; }
    QLabel* noticeLabel() const { return m_notice; }
    QCheckBox* overlayToggle() const { return m_overlayToggle; }
    QCheckBox* plateToggle() const { return m_plateToggle; }
    // The range sampling prompt, which says why sampling cannot start where it cannot, and the
    // people and object chooser.
    QFrame* chooser() const { return m_chooser; }
    EditorSemanticChooserSheet* instanceChooser() const { return m_instanceChooser; }
    EditorProgressStrip* progressStrip() const { return m_strip; }
    EditorMaskAdjustmentPanel* adjustmentPanel() const { return m_panel; }
    // The "…" menu button of the layer's row; null when it has none.
    QToolButton* layerMenuButton(const editing::Uuid& layerID) const;
    // The layer menu as that button opens it (tests trigger its actions).
    QMenu* buildLayerMenu(const editing::Uuid& layerID, QWidget* parent);

    void finishMasking();

private:
    void rebuild();
    void rebuildList();
    void rebuildComponents();
    void addCombineControls(const editing::MaskLayer& layer);
    void refreshNotice();
    // The naming prompt for flattening the selected neighbouring masks into one group.
    void beginFlattenSelection();
    void openPrompt(const QString& title, const QString& confirm, const QString& value, std::function<void(QString)> onConfirm);
    void closePrompt();
    // Person, object and range kinds open the chooser panel; every other kind runs `add` at once.
    // `target` names the layer and mode a new component joins; none makes a new mask.
    void chooseKind(editing::MaskKind kind, const std::function<void(editing::MaskKind)>& add,
                    std::optional<std::pair<editing::Uuid, editing::MaskCombineMode>> target = std::nullopt);
    void queueRebuild();

    FloatingImageEditorModel& m_model;
    QToolButton* m_addMask = nullptr;
    QPushButton* m_done = nullptr;
    QPushButton* m_flattenSelected = nullptr;
    QPushButton* m_deactivateBrush = nullptr;
    QPushButton* m_clearAll = nullptr;
    QLabel* m_notice = nullptr;
    QVBoxLayout* m_list = nullptr;
    QVBoxLayout* m_components = nullptr;
    QFrame* m_prompt = nullptr;
    QLabel* m_promptTitle = nullptr;
    QLineEdit* m_promptField = nullptr;
    QPushButton* m_promptConfirm = nullptr;
    std::function<void(QString)> m_promptAction{};
    EditorMaskAdjustmentPanel* m_panel = nullptr;
    EditorProgressStrip* m_strip = nullptr;
    QCheckBox* m_overlayToggle = nullptr;
    QCheckBox* m_plateToggle = nullptr;
    QFrame* m_chooser = nullptr;
    EditorSemanticChooserSheet* m_instanceChooser = nullptr;
    QLabel* m_chooserTitle = nullptr;
    QLabel* m_chooserMessage = nullptr;
    bool m_rebuildQueued = false;
    bool m_sliderEditing = false;
    editing::MaskCombineMode m_combineDraft = editing::MaskCombineMode::add;
    std::set<editing::Uuid> m_collapsedRangeSettingIDs{};
};

}  // namespace ovelmere
