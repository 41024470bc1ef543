/*
 * Builds a non-activating tool window around one content widget, announces each close before Qt
 * handles it, and recognises such a window by its object name.
 */
#include "app/operationlog/processingstatus/ProcessingStatusPanel.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace ovelmere {

ProcessingStatusPanel::ProcessingStatusPanel(QWidget* content, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowDoesNotAcceptFocus
                          | Qt::CustomizeWindowHint)
{
    setObjectName(QString::fromLatin1(kWindowIdentifier));
    setWindowTitle(QStringLiteral("Processing Status"));
    setAccessibleName(QStringLiteral("Processing Status"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing hides the widget instead of destroying it, so the same panel and its content can be
    // shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(440, 480);
    resize(520, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
}

void ProcessingStatusPanel::closeEvent(QCloseEvent* event)
{
    emit closing();
    QWidget::closeEvent(event);
}

bool isAuxiliaryWindow(const QWidget* window)
{
    // A null window gives false; the match needs the object name set in the constructor.
    return window && window->objectName() == QLatin1String(ProcessingStatusPanel::kWindowIdentifier);
}

}  // namespace ovelmere
