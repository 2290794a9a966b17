#include "windowtest.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QtTest>

namespace {

constexpr int watchIntervalMs = 200;
// Far longer than an answer takes, so that no expected dialog is mistaken for a forgotten one.
constexpr qint64 unansweredDialogMs = 3000;

QString textOf(QWidget *dialog)
{
    if (auto *box = qobject_cast<QMessageBox *>(dialog))
        return box->text();
    if (auto *files = qobject_cast<QFileDialog *>(dialog))
        return files->selectedFiles().join(QStringLiteral(", "));
    return QString();
}

} // namespace

WindowTest::WindowTest()
{
    connect(&watch, &QTimer::timeout, this, &WindowTest::watchModalDialog);
    watch.start(watchIntervalMs);
}

// The timer runs in the dialog's own event loop, under the test function that opened it.
void WindowTest::watchModalDialog()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        seen = nullptr;
        return;
    }
    if (modal != seen) {
        seen = modal;
        seenFor.start();
        return;
    }
    if (seenFor.elapsed() < unansweredDialogMs)
        return;
    seen = nullptr;
    const QByteArray message = QStringLiteral("a dialog that the test does not answer stayed open %1 s, closed now: "
                                              "\"%2\": \"%3\"")
                                   .arg(unansweredDialogMs / 1000)
                                   .arg(modal->windowTitle(), textOf(modal))
                                   .toUtf8();
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
    QTest::qFail(message.constData(), __FILE__, __LINE__);
}
