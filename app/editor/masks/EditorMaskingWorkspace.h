#pragma once

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QWidget>

#include "EditingCore/ConversionModels/MaskKind.h"
#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/Uuid.h"
#include "app/editor/inspector/EditorMaskKindMenu.h"

class QBoxLayout;
class QCheckBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace ovelmere {

class EditorMaskAdjustmentPanel;
class EditorStatusStrip;
class EditorSemanticChooserSheet;
class FloatingImageEditorModel;

// The inspector column while the mask tool is active: a fixed "MASKING WORKSPACE" header with
// "Done", over the masking section in two panes. The list pane holds "Add Mask", the naming
// prompt, the people and object chooser, the mask list (layer and group rows with their menus)
// or the card of a range mask waiting for its first sample, and the notices; under a divider the
// scrolling controls pane holds the selected layer's sampling prompt and components (the master's
// with the overlay options, a brush target's with the brush settings), "Deactivate Brush",
// "Clear All Masks" and the per-mask adjustments. The editor's
// progress strip sits at the foot. Made afresh each time the workspace opens, so the prompt and
// drafts start empty. Every control calls one mask-model operation. Main thread.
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
    QDialog* prompt() const { return m_prompt; }
    QLineEdit* promptField() const { return m_promptField; }
    QPushButton* promptConfirmButton() const { return m_promptConfirm; }
    // Runs the prompt's action with the typed name (a name of only spaces does nothing), or closes it unchanged.
    void confirmNamingPrompt();
    void cancelNamingPrompt();
    QLabel* noticeLabel() const { return m_notice; }
    QCheckBox* overlayToggle() const { return m_overlayToggle; }
    QCheckBox* plateToggle() const { return m_plateToggle; }
    // The prompt of an armed range session (what is sampled, in which mode, Finish, and an error
    // when a sample fails), and the people and object chooser.
    QFrame* chooser() const { return m_chooser; }
    EditorSemanticChooserSheet* instanceChooser() const { return m_instanceChooser; }
    EditorStatusStrip* progressStrip() const { return m_strip; }
    EditorMaskAdjustmentPanel* adjustmentPanel() const { return m_panel; }
    // The card that stands in the list while a range mask waits for its first sample.
    QFrame* samplingCard() const { return m_samplingCard; }
    QScrollArea* maskListScroll() const { return m_listScroll; }
    QScrollArea* controlsScroll() const { return m_controlsScroll; }
    QLabel* segmentationNotice() const { return m_segmentationNotice; }

    // The mask list's height for `entries` rows at a text scale, in the height offered to the
    // section (0 or less: the list's natural height); `chooserAllowance` is the room an open
    // chooser takes. Rows count 40 points each; the list shows at most five without scrolling
    // and never fewer than two (or all when fewer).
    static double maskListHeight(double availableHeight, int entries, double textScale, double chooserAllowance = 0);
    // The room an open chooser takes from the list: none without one, more for people.
    static double chooserHeightAllowance(std::optional<editing::MaskKind> chooserKind, double textScale);

    // The "…" menu button of the layer's row; null when it has none.
    QToolButton* layerMenuButton(const editing::Uuid& layerID) const;
    // The layer menu as that button opens it (tests trigger its actions).
    QMenu* buildLayerMenu(const editing::Uuid& layerID, QWidget* parent);

    void finishMasking();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void rebuild();
    // Every size and text at the editor's new text scale.
    void applyTextScale();
    void applyScaledSizes();
    void rebuildList();
    void rebuildComponents();
    // The selected layer as its controls show it, with the preview component (or, for a new
    // mask, the preview layer) of a range session that waits for its first sample.
    std::optional<editing::MaskLayer> shownLayer() const;
    void addCombineControls(const editing::MaskLayer& layer);
    void refreshNotice();
    void refreshSegmentationNotice();
    // A flattened group's visibility, rename, unflatten and delete, as its menu and panel offer them.
    struct GroupAction {
        QString text;
        QString help;
        std::function<void()> run;
    };
    std::vector<GroupAction> groupActions(const editing::MaskCompound& compound, bool forMenu);
    void addGroupPanel(const editing::MaskCompound& compound);
    void refreshMultiSelectionPanel();
    void rebuildSamplingCards();
    void updateListHeight();
    void fitWidthToControls();
    // Scrolls a new layer's row to the top of the list and the controls to their top.
    void revealPending();
    // Eases the area's scroll to `target` (read at each step; below 0 stops) over a quarter second.
    void scrollSmoothly(QScrollArea* area, std::function<int()> target);
    // The naming prompt for flattening the selected neighbouring masks into one group.
    void beginFlattenSelection();
    void openPrompt(const QString& title, const QString& confirm, const QString& value, std::function<void(QString)> onConfirm);
    void queueRebuild();

    FloatingImageEditorModel& m_model;
    double m_textScale = 1;
    QFrame* m_header = nullptr;
    QLabel* m_title = nullptr;
    QScrollArea* m_listScroll = nullptr;
    QLabel* m_emptyText = nullptr;
    QFrame* m_samplingCard = nullptr;
    QWidget* m_multiPanel = nullptr;
    QLabel* m_multiTitle = nullptr;
    QLabel* m_multiHint = nullptr;
    QLabel* m_segmentationNotice = nullptr;
    QScrollArea* m_controlsScroll = nullptr;
    std::optional<editing::Uuid> m_revealLayer{};
    bool m_revealControls = false;
    QToolButton* m_addMask = nullptr;
    QPushButton* m_done = nullptr;
    QPushButton* m_flattenSelected = nullptr;
    QPushButton* m_deactivateBrush = nullptr;
    QPushButton* m_clearAll = nullptr;
    QLabel* m_notice = nullptr;
    QToolButton* m_dismissNotice = nullptr;
    QVBoxLayout* m_list = nullptr;
    QVBoxLayout* m_components = nullptr;
    QWidget* m_overlayOptions = nullptr;
    QBoxLayout* m_overlayHolder = nullptr;  // the layout the options stand in now, if any
    QDialog* m_prompt = nullptr;
    QLabel* m_promptTitle = nullptr;
    QLineEdit* m_promptField = nullptr;
    QPushButton* m_promptConfirm = nullptr;
    std::function<void(QString)> m_promptAction{};
    EditorMaskAdjustmentPanel* m_panel = nullptr;
    EditorStatusStrip* m_strip = nullptr;
    QCheckBox* m_overlayToggle = nullptr;
    QCheckBox* m_plateToggle = nullptr;
    QFrame* m_chooser = nullptr;
    EditorSemanticChooserSheet* m_instanceChooser = nullptr;
    bool m_rebuildQueued = false;
    bool m_sliderEditing = false;
    editing::MaskCombineMode m_combineDraft = editing::MaskCombineMode::add;
    std::optional<editing::Uuid> m_draftLayerID{};  // the layer the draft was chosen for
    std::set<editing::Uuid> m_collapsedRangeSettingIDs{};
    std::set<editing::Uuid> m_collapsedComponentIDs{};
    bool m_componentsCollapsed = false;
    std::optional<editing::Uuid> m_lastRangeGeneration{};
    std::optional<editing::Uuid> m_lastBrushTarget{};
    // The preview layer's and component's ids, one identity while the user samples.
    editing::Uuid m_pendingLayerID = editing::Uuid::random();
    editing::Uuid m_pendingComponentID = editing::Uuid::random();
};

}  // namespace ovelmere
