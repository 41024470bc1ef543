#include "app/infrastructure/widgets/TextScale.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include "platform/prefs/Preferences.h"

namespace ovelmere {

double textScaleForPreference(int64_t textSizePreference)
{
    switch (textSizePreference) {
    case 1: return 1.25;
    case 2: return 1.4;
    case 3: return 1.55;
    default: return 1.1;
    }
}

double currentTextScale(const platform::Preferences& preferences)
{
    return textScaleForPreference(preferences.integerValue(kTextSizePreferenceKey));
}

double scaledFontPointSize(TextStyle style, double scale)
{
    double base = 11;
    switch (style) {
    case TextStyle::largeTitle: base = 26; break;
    case TextStyle::title: base = 22; break;
    case TextStyle::title2: base = 17; break;
    case TextStyle::title3: base = 15; break;
    case TextStyle::headline: base = 13; break;
    case TextStyle::subheadline: base = 11; break;
    case TextStyle::body: base = 13; break;
    case TextStyle::callout: base = 12; break;
    case TextStyle::footnote: base = 10; break;
    case TextStyle::caption: base = 11; break;
    case TextStyle::caption2: base = 10; break;
    }
    return base * scale;
}

QFont scaledFont(TextStyle style, double scale)
{
    QFont font = QApplication::font();
    font.setWeight(QFont::Normal);
    font.setPointSizeF(scaledFontPointSize(style, scale));
    return font;
}

QFont fixedPitchFont(double pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    if (QFontInfo(font).fixedPitch())
        return font;
    font.setFamilies({QStringLiteral("monospace")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

QFont monospacedDigitFont(QFont font)
{
    const QFontMetricsF metrics(font);
    const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
    bool tabular = true;
    for (char digit = '1'; digit <= '9' && tabular; ++digit)
        tabular = qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero);
    if (tabular)
        return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (font.pixelSize() > 0)
        fixed.setPixelSize(font.pixelSize());
    else
        fixed.setPointSizeF(font.pointSizeF());
    fixed.setWeight(font.weight());
    return fixed;
}

}  // namespace ovelmere
