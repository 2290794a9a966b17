#include "mainwindow.h"
#include "queuedtypes.h"

#include <QApplication>
#include <QFont>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    registerQueuedTypes();

    // A Windows font: where it is missing, the toolkit substitutes another.
    QFont font(QStringLiteral("Microsoft YaHei UI Light"), 11);
    // Replaces the 11 points: the font is 15 pixels, whatever the screen's dots per inch.
    font.setPixelSize(15);
    QApplication::setFont(font);

    MainWindow window;
    window.show();
    return application.exec();
}
