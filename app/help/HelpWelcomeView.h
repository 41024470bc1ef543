#pragma once

#include <optional>
#include <vector>

#include <QFrame>

#include "app/help/HelpTopic.h"

class QGridLayout;
class QPushButton;

namespace ovelmere::help {

class HelpWindowModel;

// The welcome card above the home topic: a heading, a tagline, the featured lesson and one card
// per category that opens the category's first lesson.
class HelpWelcomeView : public QFrame {
    Q_OBJECT
public:
    inline static const QString kFeaturedTopicId = QStringLiteral("finding-by-filename");
    static constexpr int kCardMinimumWidth = 210;
    static constexpr int kGridSpacing = 12;

    HelpWelcomeView(HelpWindowModel& model, double textScale, QWidget* parent = nullptr);

    // The first topic of the category that is not the home topic.
    std::optional<HelpTopic> entryTopic(HelpCategory category) const;
    QPushButton* featuredCard() const { return m_featured; }
    const std::vector<QPushButton*>& categoryCards() const { return m_cards; }
    int gridColumns() const { return m_columns; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOutCards();

    HelpWindowModel& m_model;
    QPushButton* m_featured = nullptr;
    std::vector<QPushButton*> m_cards;
    QGridLayout* m_grid = nullptr;
    int m_columns = 0;
};

}  // namespace ovelmere::help
