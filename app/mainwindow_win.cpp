#include "mainwindow.h"

#include "hidnotifier.h"

#include <QByteArray>

// The device-change messages come to the window; the notifier tells arrivals and removals.
// Always false, so that the toolkit goes on handling every message as without this override.
bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    Q_UNUSED(eventType)
    Q_UNUSED(result)
    // Messages come from the native window's creation on, before the notifier is made.
    if (hidNotifier)
        hidNotifier->handleNotice(message);
    return false;
}
