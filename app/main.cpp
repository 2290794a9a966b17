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

    QFont font(QStringLiteral("Microsoft YaHei UI Light"), 11);
    font.setPixelSize(15);
    QApplication::setFont(font);

    MainWindow window;
    window.show();
    return application.exec();
}
