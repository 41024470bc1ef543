#pragma once

#include <cstdint>

#include <QFont>

namespace ovelmere {

namespace platform {
class Preferences;
}

// The preference that holds the user's text size.
inline constexpr char kTextSizePreferenceKey[] = "textSizePreference";

enum class TextStyle { largeTitle, title, title2, title3, headline, subheadline, body, callout, footnote, caption, caption2 };

// The user's text size ("textSizePreference", 0-3) as the scale of every text: 1.1, 1.25, 1.4
// or 1.55; any other stored value gives 1.1.
double textScaleForPreference(int64_t textSizePreference);
// The scale of the text size stored in `preferences` now.
double currentTextScale(const platform::Preferences& preferences);

// A fixed base size per text style times the scale; the platform's own sizes are not used.
double scaledFontPointSize(TextStyle style, double scale = 1.0);
QFont scaledFont(TextStyle style, double scale = 1.0);

// The system's fixed-pitch font at `pointSize`. Where the platform's fixed font resolves to a
// proportional family (the offscreen platform on some font sets), asks for the "monospace"
// family with the typewriter hint instead, which fontconfig maps to a fixed-pitch face.
QFont fixedPitchFont(double pointSize);
// `font` with digits of one width, so changing numbers do not shift: itself when its digits
// already share one advance, else the system's fixed-pitch face at the same size and weight.
QFont monospacedDigitFont(QFont font);

}  // namespace ovelmere
