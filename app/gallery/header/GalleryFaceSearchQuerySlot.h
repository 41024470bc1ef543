#pragma once

#include <QWidget>

#include "app/query/FittedHeaderText.h"

class QLabel;
class QToolButton;

namespace ovelmere {

class GallerySearchModel;

// The find query beside a face search in the face-search header: "Query:", the query's sentence
// as a link that opens the query sheet, and a button that clears the query but keeps the face
// search (the tab then shows the face search's whole result from page 1). The sentence keeps one
// line: short of room it shrinks, then is cut at the tail, never below a short floor. Hidden
// while the query is empty. Main thread.
class GalleryFaceSearchQuerySlot : public QWidget {
    Q_OBJECT
public:
    // The caption and the sentence read in the body style at `textScale`.
    explicit GalleryFaceSearchQuerySlot(GallerySearchModel& model, double textScale = 1.0, QWidget* parent = nullptr);

    FittedHeaderLink* summaryButton() const { return m_summary; }
    QLabel* caption() const { return m_caption; }
    QToolButton* clearButton() const { return m_clear; }
    // A text size chosen while the program runs.
    void setTextScale(double textScale);

signals:
    void openQueryRequested();

private:
    void refresh();

    GallerySearchModel& m_model;
    QLabel* m_caption = nullptr;
    FittedHeaderLink* m_summary = nullptr;
    QToolButton* m_clear = nullptr;
};

}  // namespace ovelmere
