#pragma once

#include <vector>

#include <QComboBox>

namespace ovelmere {

// A pop-up of whole numbers from 0 for a count condition, sized from the counts the catalogue
// recorded. Choosing an entry writes its decimal text; any text is accepted and reads as 0 when
// it is not a count. Main thread.
class QueryCountPicker : public QComboBox {
    Q_OBJECT
public:
    QueryCountPicker(const QString& help, QWidget* parent = nullptr);

    // Rebuilds the entries for the recorded counts and selects the count `text` reads as.
    void setCount(const QString& text, const std::vector<double>& recorded);

    // Empty, unreadable, negative or overflowing text gives 0; at most 10000.
    static int64_t parseCount(const QString& text);
    // 0 up to the largest of 10, the current count and the largest recorded count, at most 10000.
    static std::vector<int64_t> countOptions(const std::vector<double>& recorded, int64_t current);

signals:
    void countChosen(const QString& text);
};

}  // namespace ovelmere
