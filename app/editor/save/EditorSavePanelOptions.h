#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/editor/save/EditorSaveTypes.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

enum class EditorSaveSize { original, medium, small };

std::string rawValue(EditorSaveFormat format);
std::string displayName(EditorSaveFormat format);
std::string fileExtension(EditorSaveFormat format);
std::string rawValue(EditorSaveSize size);
std::string displayName(EditorSaveSize size);
int presetLongEdge(EditorSaveSize size, int editedLongEdge);

// The name with the format's extension in place of a photo extension, else appended.
std::string saveFileName(const std::string& name, EditorSaveFormat format);
// The name the panel confirms: the type database's preferred extension ("tiff") gives way to the
// format's ("tif"); another photo extension stays; any other name gets the format's appended.
std::string confirmedSaveFileName(const std::string& name, EditorSaveFormat format);
// The extension the type database prefers for the format's type, lower case; none when it has
// none or it is the format's own.
std::optional<std::string> panelPreferredExtension(EditorSaveFormat format);
// The name as the panel would rewrite it, with the preferred extension; none when it would not.
std::optional<std::string> panelRenamedName(const std::string& name, EditorSaveFormat format);
std::optional<std::string> panelRenamedName(const std::string& name, const std::optional<std::string>& preferredExtension);

// What the rename watch after a format change does at each check of the name field: put the
// wanted name back over the panel's rewrite, look again, or end (the user typed a name).
enum class PanelRenameStep { restore, keepWatching, stop };
PanelRenameStep panelRenameStep(const std::string& text, const std::string& before, const std::string& wanted,
                                const std::string& rewritten);
// "IMG_0042.CR3" under JPEG: "IMG_0042_edited.jpg".
std::string suggestedSaveFileName(const std::string& sourceName, EditorSaveFormat format);

// The options of one "Save Edited Photo" panel, read from the preferences once and written back
// as they change, so the next save starts where this one ended. Main thread.
class EditorSavePanelOptions {
public:
    EditorSavePanelOptions(platform::Preferences& preferences, int editedLongEdge);

    // A long edge the panel refused: the field was reset, this alert is due, then the panel again.
    struct ValidationAlert {
        std::string title{};
        std::string message{};
    };
    // The choice for `url`, or the alert of a refused long edge.
    std::variant<EditorSaveChoice, ValidationAlert> confirm(const std::string& url);

    void setFormat(EditorSaveFormat format);
    void setSizePreset(EditorSaveSize size);
    void setLongEdgeText(std::string text) { m_longEdgeText = std::move(text); }
    void setJpegQuality(double quality);
    void setStripAllMetadata(bool strip);

    EditorSaveFormat format() const { return m_format; }
    EditorSaveSize sizePreset() const { return m_sizePreset; }
    const std::string& longEdgeText() const { return m_longEdgeText; }
    double jpegQuality() const { return m_jpegQuality; }
    bool stripAllMetadata() const { return m_stripAllMetadata; }
    int editedLongEdge() const { return m_editedLongEdge; }
    int minimumLongEdge() const;

private:
    void sizePresetDidChange();

    platform::Preferences& m_preferences;
    int m_editedLongEdge = 1;
    EditorSaveFormat m_format = EditorSaveFormat::jpegMax;
    EditorSaveSize m_sizePreset = EditorSaveSize::original;
    std::string m_longEdgeText{};
    double m_jpegQuality = 100;
    bool m_stripAllMetadata = false;
    EditorSaveSize m_rememberedNonDNGSize = EditorSaveSize::original;
    std::string m_rememberedNonDNGLongEdgeText{};
    bool m_dngIsForcingOriginal = false;
    bool m_skipNextSizeChange = false;
};

}  // namespace ovelmere
