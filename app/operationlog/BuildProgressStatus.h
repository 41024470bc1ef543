#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "app/operationlog/ProcessingServiceStates.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ovelmere {

std::string thumbnailCacheBuildText(const ThumbnailCacheBuilderState& builder);

// The status-strip item of a running thumbnail cache build, with Cancel (the container asks
// for confirmation). Main thread.
class BuildProgressStatus : public QWidget {
    Q_OBJECT
public:
    BuildProgressStatus(double textScale, std::function<void()> onCancel, QWidget* parent = nullptr);

    void setState(const ThumbnailCacheBuilderState& builder);
    QLabel* text() const { return m_text; }
    QProgressBar* bar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace ovelmere
