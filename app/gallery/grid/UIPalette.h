#pragma once

#include <QColor>

namespace ovelmere {

// The fixed opaque colours of the application's own surfaces (pills, lists, sheets).
namespace UIPalette {
inline const QColor gray26{26, 26, 26};
inline const QColor gray81{81, 81, 81};
inline const QColor gray90{90, 90, 90};
inline const QColor gray56{56, 56, 56};
inline const QColor gray136{136, 136, 136};
inline const QColor gray26b{26, 26, 26};
inline const QColor gray224{224, 224, 224};
inline const QColor gray181{181, 181, 181};
inline const QColor amber{212, 160, 80};
inline const QColor gray42{42, 42, 42};
}  // namespace UIPalette

}  // namespace ovelmere
