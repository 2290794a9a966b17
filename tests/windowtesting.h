#pragma once

// Small helpers for tests that drive the main window through its widgets, as the operator
// does, and answer its dialogs.

#include "simmeter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace windowtesting {

// The four looks of the start and stop buttons.
const QString startIdleStyle = QStringLiteral("QPushButton{image: url(:/start.png);}");
const QString startActiveStyle =
    QStringLiteral("QPushButton{image: url(:/start.png); background-color: rgb(0, 255, 0);}");
const QString stopIdleStyle = QStringLiteral("QPushButton{ image: url(:/stop.png); }");
const QString stopActiveStyle =
    QStringLiteral("QPushButton{ image: url(:/stop.png); background-color: rgb(0, 255, 0); }");

template<typename T>
T *part(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no %s in the window", name);
    return found;
}

inline QString text(QWidget &window, const char *lineEdit)
{
    return part<QLineEdit>(window, lineEdit)->text();
}

inline QString styleOf(QWidget &window, const char *widget)
{
    return part<QWidget>(window, widget)->styleSheet();
}

inline QStandardItemModel *model(QWidget &window, const char *view)
{
    return qobject_cast<QStandardItemModel *>(part<QTableView>(window, view)->model());
}

inline QStringList headers(QWidget &window, const char *view)
{
    QStandardItemModel *shown = model(window, view);
    QStringList texts;
    for (int section = 0; section < shown->columnCount(); ++section)
        texts << shown->headerData(section, Qt::Horizontal).toString();
    return texts;
}

inline QStringList rowTexts(QStandardItemModel *model, int row)
{
    QStringList texts;
    for (int column = 0; column < model->columnCount(); ++column)
        texts << model->index(row, column).data().toString();
    return texts;
}

// The window's poll timer, its only timer of its own.
inline QTimer *pollTimer(QWidget &window)
{
    const auto timers = window.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    if (timers.size() != 1)
        qFatal("expected one timer of the window, found %d", int(timers.size()));
    return timers.first();
}

// How many requests with this command the simulated meter has been sent.
inline int requestsSent(unsigned char command)
{
    int frames = 0;
    for (const auto &frame : simmeter::writtenFrames())
        frames += frame.bytes.size() == 7 && frame.bytes[6] == command ? 1 : 0;
    return frames;
}

// Whether the window still marks the meter connected: an interval change then reopens it.
inline bool markedConnected(QWidget &window)
{
    auto *spinBox = part<QSpinBox>(window, "spinBox");
    const int opens = simmeter::openCalls();
    spinBox->setValue(spinBox->value() + 50);
    return simmeter::openCalls() > opens;
}

// Runs the language change that installing or removing the translator has posted.
inline void deliverLanguageChange()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

// Answers every dialog that opens while it lives and keeps what each one said. A message box
// gets the button with the given text (mnemonics aside), or its only button, or is closed; a
// file dialog gets the given file name, or is cancelled when there is none or when it is still
// open after that answer (its question whether to replace the file was refused).
// beforeFileChosen runs while the file dialog is open.
class DialogAnswerer : public QObject
{
public:
    struct Shown
    {
        QString title;
        QString text;
        QStringList buttons;
        QWidget *parent;
        QString defaultButton; // of a message box
        QMessageBox::Icon icon;
    };

    explicit DialogAnswerer(const QString &answer = QString(), const QString &fileName = QString())
        : answer(answer), fileName(fileName)
    {
        connect(&timer, &QTimer::timeout, this, &DialogAnswerer::answerOpenDialog);
        timer.start(10);
    }

    void setAnswer(const QString &buttonText) { answer = buttonText; }
    void setFileName(const QString &name) { fileName = name; }

    QList<Shown> shown;
    QList<Shown> fileDialogs; // caption, proposed name, name filters, parent
    std::function<void()> beforeFileChosen;

private:
    void answerOpenDialog()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            answerBox(box);
        else if (auto *dialog = qobject_cast<QFileDialog *>(modal))
            answerFileDialog(dialog);
    }

    void answerBox(QMessageBox *box)
    {
        Shown seen{box->windowTitle(), box->text(), {}, box->parentWidget(),
                   box->defaultButton() ? box->defaultButton()->text() : QString(), box->icon()};
        QAbstractButton *choice = box->buttons().size() == 1 ? box->buttons().first() : nullptr;
        for (QAbstractButton *button : box->buttons()) {
            seen.buttons << button->text();
            if (QString(button->text()).remove(QLatin1Char('&')) == answer)
                choice = button;
        }
        shown << seen;
        if (choice)
            choice->click();
        else
            box->reject();
    }

    void answerFileDialog(QFileDialog *dialog)
    {
        if (dialog == answered) {
            dialog->reject();
            return;
        }
        answered = dialog;
        const QStringList proposed = dialog->selectedFiles();
        fileDialogs << Shown{dialog->windowTitle(), proposed.isEmpty() ? QString() : QFileInfo(proposed.first()).fileName(),
                             dialog->nameFilters(), dialog->parentWidget(), QString(), QMessageBox::NoIcon};
        if (beforeFileChosen)
            beforeFileChosen();
        if (fileName.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed in, as an operator would: selecting a file in another folder waits for that
        // folder to be listed.
        auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!nameEdit)
            qFatal("the file dialog has no name field");
        nameEdit->setText(fileName);
        // From the event loop: a question that the accept opens is answered by this timer too,
        // which does not run again while this call is still in it.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }

    QString answer;
    QString fileName;
    QPointer<QFileDialog> answered;
    QTimer timer;
};

} // namespace windowtesting
