#include "app/help/AboutBox.h"

#include <QMessageBox>

namespace ovelmere::help {

QString programVersion()
{
    return QStringLiteral(OVELMERE_VERSION);
}

QString aboutText()
{
    return QStringLiteral("Ovelmere\nVersion %1\n\nA photo library for everything you have shot.").arg(programVersion());
}

void showAboutBox(QWidget* parent)
{
    QMessageBox::about(parent, QStringLiteral("About Ovelmere"), aboutText());
}

}  // namespace ovelmere::help
