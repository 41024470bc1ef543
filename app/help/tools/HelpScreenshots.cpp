// Grabs the help window and the notices window offscreen and writes them as the help's
// illustrations. Run by hand after the windows change:
//   QT_QPA_PLATFORM=offscreen build/bin/OvelmereHelpScreenshots app/help/content/Images
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>

#include "app/help/HelpContentView.h"
#include "app/help/HelpImageCache.h"
#include "app/help/HelpTopicLoader.h"
#include "app/help/HelpWindowController.h"
#include "app/help/HelpWindowModel.h"
#include "app/help/LicenseAgreementWindow.h"

namespace {

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool save(QWidget& window, const QString& path)
{
    // A palette image: the dark windows need few colours, and the files stay small.
    const QImage shot = window.grab().toImage().scaledToWidth(720, Qt::SmoothTransformation);
    return shot.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither).save(path, "PNG", 9);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: OvelmereHelpScreenshots <images folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    ovelmere::help::HelpImageCache cache;
    ovelmere::help::HelpWindowController help(cache, nullptr, ovelmere::help::HelpTopicLoader::defaultResourceRoot());
    help.show(QStringLiteral("finding-by-filename"));
    settle(1500);
    if (!save(*help.window(), folder + QStringLiteral("/help-window.png")))
        return 1;

    ovelmere::help::LicenseWindowController notices;
    notices.show(ovelmere::help::LicenseDocument::acknowledgments);
    settle(300);
    if (!save(*notices.window(), folder + QStringLiteral("/notices-window.png")))
        return 1;
    return 0;
}
