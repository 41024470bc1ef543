/*
 * Holds the rules behind the save panel: which sizes, qualities and file names are allowed, and
 * what is remembered for the next save. The free functions translate formats and sizes to stored
 * strings, labels and extensions and work out file names. The options object loads the preferences
 * in its constructor, and its setters for format, preset, quality and metadata write back at once.
 * A typed long edge is different: it stays as text and is parsed, checked and stored only in
 * confirm(). While Linear DNG is chosen, size and long edge are forced to the full photo and the
 * earlier pair is kept aside to be restored.
 */
#include "app/editor/save/EditorSavePanelOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include <QMimeDatabase>

#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// The parameter type of the lambda matters: std::tolower is undefined for negative values, which
// plain char can give for bytes outside ASCII.
std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Expects lower case, as stemAndExtension() delivers it. Each value of fileExtension() must be
// listed, or a format change would append a second extension instead of replacing the first.
bool isPhotoExtension(const std::string& extension)
{
    static const char* const managed[] = {"jpg", "jpeg", "tif", "tiff", "dng"};
    return std::any_of(std::begin(managed), std::end(managed), [&](const char* known) { return extension == known; });
}

// The extension after the last "." and the name before it; no extension: empty.
std::pair<std::string, std::string> stemAndExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // A leading dot is part of the name, so ".hidden" has no extension.
    if (dot == std::string::npos || dot == 0)
        return {name, {}};
    // Only the extension is lowered: "Trip.v2.JPG" gives "Trip.v2" and "jpg".
    return {name.substr(0, dot), lowercase(name.substr(dot + 1))};
}

// Parses the whole text or nothing: " +2000 " gives 2000, while "2000px", an empty text or a
// number too large for 64 bits gives none. A negative number does parse and is left to the
// caller's range check.
std::optional<int64_t> decimalInteger(std::string text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front()))
        text.erase(text.begin());
    while (!text.empty() && isBlank(text.back()))
        text.pop_back();
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are removed
    // beforehand.
    if (!text.empty() && text.front() == '+')
        text.erase(text.begin());
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Matches the exact string written by rawValue(). An unknown one gives none, and the constructor
// then falls back to a default.
std::optional<EditorSaveFormat> formatFromRaw(const std::string& raw)
{
    for (EditorSaveFormat format : {EditorSaveFormat::jpegMax, EditorSaveFormat::tiff16, EditorSaveFormat::linearDNG})
        if (rawValue(format) == raw)
            return format;
    return std::nullopt;
}

std::optional<EditorSaveSize> sizeFromRaw(const std::string& raw)
{
    for (EditorSaveSize size : {EditorSaveSize::original, EditorSaveSize::medium, EditorSaveSize::small})
        if (rawValue(size) == raw)
            return size;
    return std::nullopt;
}

}  // namespace

// These strings are stored in the preferences; after renaming one, values saved earlier would no
// longer be recognised.
std::string rawValue(EditorSaveFormat format)
{
    switch (format) {
    case EditorSaveFormat::jpegMax: return "jpegMax";
    case EditorSaveFormat::tiff16: return "tiff16";
    case EditorSaveFormat::linearDNG: return "linearDNG";
    }
    return {};
}

std::string displayName(EditorSaveFormat format)
{
    switch (format) {
    case EditorSaveFormat::jpegMax: return "JPEG";
    case EditorSaveFormat::tiff16: return "TIFF (16-bit)";
    case EditorSaveFormat::linearDNG: return "Linear DNG";
    }
    return {};
}

std::string fileExtension(EditorSaveFormat format)
{
    switch (format) {
    case EditorSaveFormat::jpegMax: return "jpg";
    case EditorSaveFormat::tiff16: return "tif";
    case EditorSaveFormat::linearDNG: return "dng";
    }
    return {};
}

std::string rawValue(EditorSaveSize size)
{
    switch (size) {
    case EditorSaveSize::original: return "original";
    case EditorSaveSize::medium: return "medium";
    case EditorSaveSize::small: return "small";
    }
    return {};
}

// The pixel counts in the labels have to match those in presetLongEdge().
std::string displayName(EditorSaveSize size)
{
    switch (size) {
    case EditorSaveSize::original: return "Original";
    case EditorSaveSize::medium: return "Medium (" + std::to_string(2000) + " px)";
    case EditorSaveSize::small: return "Small (" + std::to_string(1000) + " px)";
    }
    return {};
}

// Capped at the photo's own long edge: for a photo of 1500 pixels medium gives 1500 and small
// gives 1000.
int presetLongEdge(EditorSaveSize size, int editedLongEdge)
{
    switch (size) {
    case EditorSaveSize::original: return editedLongEdge;
    case EditorSaveSize::medium: return std::min(2000, editedLongEdge);
    case EditorSaveSize::small: return std::min(1000, editedLongEdge);
    }
    return editedLongEdge;
}

// Only known photo extensions are replaced. Under JPEG, "trip.tiff" becomes "trip.jpg", but
// "trip.v2" becomes "trip.v2.jpg" because "v2" belongs to the name. An empty name stays empty.
std::string saveFileName(const std::string& name, EditorSaveFormat format)
{
    if (name.empty())
        return name;
    const auto [stem, extension] = stemAndExtension(name);
    return (isPhotoExtension(extension) ? stem : name) + "." + fileExtension(format);
}

std::string confirmedSaveFileName(const std::string& name, EditorSaveFormat format)
{
    if (name.empty())
        return name;
    const auto [stem, extension] = stemAndExtension(name);
    // The comparison uses the lowered extension but returns the name as typed, so "A.JPG" keeps
    // its capitals.
    if (extension == fileExtension(format))
        return name;
    // Must come before the photo extension test: "tiff" is on that list too and would otherwise be
    // kept. When there is no preferred extension this comparison is false.
    if (extension == panelPreferredExtension(format))
        return stem + "." + fileExtension(format);
    if (isPhotoExtension(extension))
        return name;
    return name + "." + fileExtension(format);
}

std::optional<std::string> panelPreferredExtension(EditorSaveFormat format)
{
    static const char* const types[] = {"image/jpeg", "image/tiff", "image/x-adobe-dng"};
    const char* type = format == EditorSaveFormat::jpegMax ? types[0] : format == EditorSaveFormat::tiff16 ? types[1] : types[2];
    // A type the database does not know yields an invalid QMimeType with an empty suffix, which
    // ends as none below.
    const QMimeType mime = QMimeDatabase().mimeTypeForName(QString::fromLatin1(type));
    const std::string preferred = lowercase(mime.preferredSuffix().toStdString());
    if (preferred.empty() || preferred == fileExtension(format))
        return std::nullopt;
    return preferred;
}

std::optional<std::string> panelRenamedName(const std::string& name, EditorSaveFormat format)
{
    return panelRenamedName(name, panelPreferredExtension(format));
}

// Swaps whatever follows the last dot without checking that it is a photo extension. The name
// keeper passes a name that already went through saveFileName(), so "trip.v2.tif" becomes
// "trip.v2.tiff".
std::optional<std::string> panelRenamedName(const std::string& name, const std::optional<std::string>& preferredExtension)
{
    if (name.empty() || !preferredExtension)
        return std::nullopt;
    return stemAndExtension(name).first + "." + *preferredExtension;
}

PanelRenameStep panelRenameStep(const std::string& text, const std::string& before, const std::string& wanted,
                                const std::string& rewritten)
{
    // Tested first because the old name can equal the rewrite: going from "holiday.tiff" to the
    // wanted "holiday.tif", the text "holiday.tiff" must be put back and not taken for the old
    // name.
    if (text == rewritten)
        return PanelRenameStep::restore;
    if (text == wanted || text == before)
        return PanelRenameStep::keepWatching;
    return PanelRenameStep::stop;
}

std::string suggestedSaveFileName(const std::string& sourceName, EditorSaveFormat format)
{
    return std::filesystem::path(sourceName).stem().string() + "_edited." + fileExtension(format);
}

// The long edge is raised to at least 1, which keeps the lower bound of the clamps at or below the
// upper one.
EditorSavePanelOptions::EditorSavePanelOptions(platform::Preferences& preferences, int editedLongEdge)
    : m_preferences(preferences), m_editedLongEdge(std::max(editedLongEdge, 1))
{
    m_format = formatFromRaw(preferences.stringValue("editorSaveFormat").value_or("")).value_or(EditorSaveFormat::jpegMax);
    const EditorSaveSize stored = sizeFromRaw(preferences.stringValue("editorSaveSize").value_or("")).value_or(EditorSaveSize::original);
    const int64_t storedEdge = preferences.integerValue("editorSaveLongEdge");
    // A stored edge of zero or less means that the preset decides. Otherwise it is fitted to this
    // photo: 3000 stored for a photo of 2400 gives 2400.
    const int64_t longEdge = storedEdge <= 0 ? presetLongEdge(stored, m_editedLongEdge)
                                             : std::clamp<int64_t>(storedEdge, minimumLongEdge(), m_editedLongEdge);
    const int64_t quality = preferences.integerValue("editorSaveQuality");
    // Values below 1 count as not set and give 100; 1 to 9 are raised to 10.
    m_jpegQuality = quality < 1 ? 100 : static_cast<double>(std::clamp<int64_t>(quality, 10, 100));
    m_stripAllMetadata = preferences.boolValue("editorSaveStripAllMetadata");
    // Remembered even when the panel starts in Linear DNG, so that leaving DNG brings back the
    // stored size and not the forced one.
    m_rememberedNonDNGSize = stored;
    m_rememberedNonDNGLongEdgeText = std::to_string(longEdge);
    m_dngIsForcingOriginal = m_format == EditorSaveFormat::linearDNG;
    if (m_dngIsForcingOriginal) {
        m_sizePreset = EditorSaveSize::original;
        m_longEdgeText = std::to_string(m_editedLongEdge);
    } else {
        m_sizePreset = stored;
        m_longEdgeText = std::to_string(longEdge);
    }
}

// A photo smaller than 16 pixels sets its own minimum: with a long edge of 12 the minimum is 12.
int EditorSavePanelOptions::minimumLongEdge() const
{
    return std::min(16, m_editedLongEdge);
}

void EditorSavePanelOptions::setFormat(EditorSaveFormat format)
{
    if (format == m_format)
        return;
    m_format = format;
    m_preferences.setString("editorSaveFormat", rawValue(format));
    if (format == EditorSaveFormat::linearDNG) {
        if (!m_dngIsForcingOriginal) {
            // Saved before the lines below overwrite both with the full size.
            m_rememberedNonDNGSize = m_sizePreset;
            m_rememberedNonDNGLongEdgeText = m_longEdgeText;
            m_dngIsForcingOriginal = true;
        }
        if (m_sizePreset != EditorSaveSize::original) {
            // Set only when the preset really differs. For an equal preset setSizePreset() returns
            // early, the flag would stay set, and the user's next size change would be swallowed.
            m_skipNextSizeChange = true;
            setSizePreset(EditorSaveSize::original);
        }
        m_longEdgeText = std::to_string(m_editedLongEdge);
    } else if (m_dngIsForcingOriginal) {
        m_dngIsForcingOriginal = false;
        if (m_sizePreset != m_rememberedNonDNGSize) {
            m_skipNextSizeChange = true;
            setSizePreset(m_rememberedNonDNGSize);
        }
        // Brings back the text as it was, so 1800 typed under Medium returns as 1800 and not as
        // the preset's 2000.
        m_longEdgeText = m_rememberedNonDNGLongEdgeText;
    }
}

void EditorSavePanelOptions::setSizePreset(EditorSaveSize size)
{
    if (size == m_sizePreset)
        return;
    m_sizePreset = size;
    sizePresetDidChange();
}

void EditorSavePanelOptions::sizePresetDidChange()
{
    // Reads and clears the flag in one step. A change made by setFormat() thus skips the code
    // below and neither recomputes the long edge nor stores a size the user did not pick.
    if (std::exchange(m_skipNextSizeChange, false))
        return;
    if (m_format == EditorSaveFormat::linearDNG)
        return;
    m_longEdgeText = std::to_string(presetLongEdge(m_sizePreset, m_editedLongEdge));
    m_rememberedNonDNGSize = m_sizePreset;
    m_rememberedNonDNGLongEdgeText = m_longEdgeText;
    m_preferences.setString("editorSaveSize", rawValue(m_sizePreset));
    // Original is stored as 0, so the next photo uses its own full size instead of this one's
    // pixel count.
    m_preferences.setInteger("editorSaveLongEdge", m_sizePreset == EditorSaveSize::original
                                                       ? 0
                                                       : decimalInteger(m_longEdgeText).value_or(m_editedLongEdge));
}

void EditorSavePanelOptions::setJpegQuality(double quality)
{
    m_jpegQuality = std::clamp(std::round(quality), 10.0, 100.0);
    m_preferences.setInteger("editorSaveQuality", static_cast<int64_t>(m_jpegQuality));
}

void EditorSavePanelOptions::setStripAllMetadata(bool strip)
{
    m_stripAllMetadata = strip;
    m_preferences.setBool("editorSaveStripAllMetadata", strip);
}

// Checks the long edge and returns either the finished choice or an alert after correcting the
// text. Linear DNG skips the checks, since it ignores the field.
std::variant<EditorSaveChoice, EditorSavePanelOptions::ValidationAlert> EditorSavePanelOptions::confirm(const std::string& url)
{
    const std::optional<int64_t> value = decimalInteger(m_longEdgeText);
    const bool dng = m_format == EditorSaveFormat::linearDNG;
    if (!dng) {
        const int minimum = minimumLongEdge();
        // Covers text that is no number as well as a value that is too small. The preset stays as
        // it is.
        if (!value || *value < minimum) {
            m_longEdgeText = std::to_string(minimum);
            return ValidationAlert{"Enter an export size", "Enter a long edge of at least " + std::to_string(minimum) +
                                                               " pixels. The field was reset to " + std::to_string(minimum) +
                                                               " pixels."};
        }
        if (*value > m_editedLongEdge) {
            m_longEdgeText = std::to_string(m_editedLongEdge);
            // The reset value is the full size, so the preset follows to Original. If it was
            // another preset, this also stores Original and a long edge of 0.
            setSizePreset(EditorSaveSize::original);
            m_longEdgeText = std::to_string(m_editedLongEdge);
            const std::string edge = std::to_string(m_editedLongEdge);
            return ValidationAlert{"Ovelmere never enlarges exports",
                                   "The edited photo's full-resolution longest edge is " + edge +
                                       " pixels. Ovelmere never enlarges an exported photo, so the field was reset to " +
                                       edge + " pixels."};
        }
    }
    EditorSaveChoice choice{.url = url, .format = m_format, .stripAllMetadata = m_stripAllMetadata};
    // The limit is set only for a real reduction. At full size, and for Linear DNG, the field
    // keeps its default.
    if (!dng && *value < m_editedLongEdge)
        choice.maxLongEdge = static_cast<int>(*value);
    // Converts percent to a fraction: 85 becomes 0.85, and 10 is the floor at 0.1.
    choice.jpegQuality = m_jpegQuality <= 10 ? 0.1 : std::min(m_jpegQuality, 100.0) / 100.0;
    if (!dng) {
        m_rememberedNonDNGLongEdgeText = std::to_string(*value);
        // 0 is stored only for the full size under Original. A photo of 1500 saved under Medium
        // stores 1500, and 1800 typed under Original stores 1800, which then applies to the next
        // photo too.
        m_preferences.setInteger("editorSaveLongEdge",
                                 *value == m_editedLongEdge && m_sizePreset == EditorSaveSize::original ? 0 : *value);
    }
    return choice;
}

}  // namespace ovelmere
