#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>

class QPainter;

namespace ovelmere {

// How the mask overlay draws the handles of gradients: the dots, the dashed guides between them
// and the rotation handles of an ellipse. Sizes in overlay points; `scale` is the text scale.
// Pure drawing; main thread.
namespace EditorMaskHandleVisuals {

// A guide path, `dashes` in points whatever the width; with `shadow`, a soft black shadow of one
// point at 0.7 beneath.
void strokeGuide(QPainter& painter, const QPainterPath& path, QColor colour, double width, QList<qreal> dashes, bool shadow);
void strokeGuide(QPainter& painter, QPointF from, QPointF to, QColor colour, double width, QList<qreal> dashes, bool shadow);
// The white dashed guide of a gradient: its line, or an ellipse's outline.
void strokeGradientGuide(QPainter& painter, const QPainterPath& path);
void strokeGradientLine(QPainter& painter, QPointF from, QPointF to);
// A handle dot 16 points across at text scale 1: primary white with a dark rim, secondary dark
// with a white rim.
void drawHandleDot(QPainter& painter, QPointF at, bool primary, double scale);
// A rotation handle at `at`: a dashed guide from the axis end, a dark disc with a white rim and
// a clockwise arrow.
void drawRotationHandle(QPainter& painter, QPointF axisEnd, QPointF at, double scale);

}  // namespace EditorMaskHandleVisuals

}  // namespace ovelmere
