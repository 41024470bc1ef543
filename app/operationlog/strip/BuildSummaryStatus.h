#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "app/operationlog/records/StripServiceStates.h"

class QLabel;
class QPushButton;

namespace ovelmere {

std::string thumbnailCacheSummaryText(const ThumbnailCacheBuildSummary& summary);

// The outcome of the last thumbnail cache build, until dismissed.
class BuildSummaryStatus : public QWidget {
    Q_OBJECT
public:
    BuildSummaryStatus(double textScale, const ThumbnailCacheBuildSummary& summary, std::function<void()> onDismiss,
                       QWidget* parent = nullptr);

    // Fonts and spacing follow a new UI text scale; the symbol keeps its size.
    Q_INVOKABLE void setTextScale(double textScale);

    QLabel* symbol() const { return m_symbol; }
    QLabel* text() const { return m_text; }
    QPushButton* dismissButton() const { return m_dismiss; }

private:
    QLabel* m_symbol = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_dismiss = nullptr;
};

}  // namespace ovelmere
