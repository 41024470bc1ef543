#pragma once

#include <functional>

#include <QWidget>

namespace ovelmere {

// The strip a tab shows while its Select All could not read the catalogue: a warning symbol, the
// notice and a dismiss button that calls `onDismiss`.
class SelectAllReadFailedStatus : public QWidget {
    Q_OBJECT
public:
    SelectAllReadFailedStatus(double textScale, std::function<void()> onDismiss, QWidget* parent = nullptr);

    static const char* notice();
};

}  // namespace ovelmere
