/*
 * Holds colours as ready QColor objects for painting code, plus one helper that writes a colour as
 * a style-sheet rule for text.
 */
#pragma once

#include <QColor>

namespace ovelmere {

// The editor's fixed colours (opaque sRGB), shared by its self-drawn controls.
namespace EditorPalette {
// `inline` gives the whole program one object per constant, however many source files include this
// header.
inline const QColor gray26{26, 26, 26};
inline const QColor gray32{32, 32, 32};
inline const QColor gray45{45, 45, 45};
inline const QColor gray56{56, 56, 56};
inline const QColor gray64{64, 64, 64};
inline const QColor gray90{90, 90, 90};
inline const QColor gray104{104, 104, 104};
inline const QColor gray119{119, 119, 119};
inline const QColor gray136{136, 136, 136};
inline const QColor gray154{154, 154, 154};
inline const QColor gray181{181, 181, 181};
inline const QColor gray184{184, 184, 184};
inline const QColor gray208{208, 208, 208};
inline const QColor gray224{224, 224, 224};
inline const QColor white{255, 255, 255};
inline const QColor focusBlue{142, 197, 255};
inline const QColor selectedBlue{53, 111, 190};
inline const QColor selectedHoverBlue{68, 127, 203};
inline const QColor selectedPressedBlue{40, 90, 155};
inline const QColor amber{201, 151, 75};
inline const QColor royalBlue{65, 105, 225};
inline const QColor brightBlue{85, 120, 232};
inline const QColor deepBlue{51, 84, 196};

// A style-sheet text colour rule for a palette colour.
inline QString textColorRule(const QColor& colour)
{
    // QColor::name() writes #rrggbb and leaves out alpha, so gray26 gives "color: #1a1a1a;" and a
    // translucent colour would come out opaque.
    return QStringLiteral("color: %1;").arg(colour.name());
}
}  // namespace EditorPalette

}  // namespace ovelmere
