/*
 * Looks up a slider's help sentence in a fixed table by its visible label and builds a plain
 * sentence when the label is not there.
 */
#include "app/editor/inspector/EditorAdjustmentHelp.h"

#include <utility>

namespace ovelmere {

namespace {

// Keys are compared as Latin-1 and sentences decoded as UTF-8, so keep the keys plain ASCII; a
// sentence may hold other characters. Renaming a slider's label means renaming its key here, or
// the slider drops to the generic sentence.
constexpr std::pair<const char*, const char*> kHelp[] = {
    {"Exposure", "Brighten or darken the selected image area."},
    {"Black point", "Set where the darkest tones become black."},
    {"White point", "Set where the brightest tones become white."},
    {"Midpoint", "Shift middle-tone brightness without moving the endpoints."},
    {"Shadows", "Adjust detail in the darkest tonal region."},
    {"Darks", "Adjust tones between the shadows and midtones."},
    {"Lights", "Adjust tones between the midtones and highlights."},
    {"Highlights", "Adjust detail in the brightest tonal region."},
    {"Contrast", "Increase or decrease separation between dark and light tones."},
    {"Temperature", "Shift color balance between cooler blue and warmer amber."},
    {"Temp.", "Shift color balance between cooler blue and warmer amber."},
    {"Tint", "Shift color balance between green and magenta."},
    {"Red", "Adjust the red color balance."},
    {"Green", "Adjust the green color balance."},
    {"Blue", "Adjust the blue color balance."},
    {"Saturation", "Increase or decrease overall color intensity."},
    {"Vibrance", "Adjust weaker colors while protecting already strong colors."},
    {"Texture", "Adjust fine surface detail while limiting broad contrast changes."},
    {"Clarity", "Adjust medium-scale local contrast and definition."},
    {"Dehaze", "Reduce or add atmospheric haze."},
    {"Denoise", "Set the strength of noise reduction."},
    {"Blending", "Set how far the shadow, midtone, and highlight grades overlap; the Global wheel is unaffected."},
    {"Balance", "Shift grading weight between the shadows and the highlights; the Global wheel is unaffected."},
    {"Lower", "Set the darkest luminance included in this mask."},
    {"Upper", "Set the brightest luminance included in this mask."},
    {"Low Feather", "Soften the mask transition below the lower luminance boundary."},
    {"High Feather", "Soften the mask transition above the upper luminance boundary."},
    {"Tolerance", "Set how far colors may differ from the samples and remain selected."},
    {"Feather", "Soften the boundary of this selection."},
};

}  // namespace

QString editorAdjustmentHelp(const QString& label)
{
    // The match is exact, case included: "Exposure" finds its entry, while "exposure" runs through
    // the whole table and ends in the fallback as "Adjust exposure."
    for (const auto& [key, sentence] : kHelp)
        if (label == QLatin1String(key))
            return QString::fromUtf8(sentence);
    // Lower-casing fits the label into the middle of the sentence, so "Hue" gives "Adjust hue.";
    // the result is never empty, even for an empty label.
    return QStringLiteral("Adjust ") + label.toLower() + QLatin1Char('.');
}

}  // namespace ovelmere
