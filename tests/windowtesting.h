#pragma once

// Small helpers for tests that drive the main window through its widgets, as the operator
// does, and answer its message boxes.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QtTest>

namespace windowtesting {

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

// Runs the language change that installing or removing the translator has posted.
inline void deliverLanguageChange()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

// Answers every message box that opens while it lives, with the box's default answer or the
// button of the given text, and keeps what each box said.
class MessageBoxAnswerer : public QObject
{
public:
    struct Shown
    {
        QString title;
        QString text;
        QStringList buttons;
    };

    explicit MessageBoxAnswerer(const QString &answer = QString()) : answer(answer)
    {
        connect(&timer, &QTimer::timeout, this, &MessageBoxAnswerer::answerOpenBox);
        timer.start(10);
    }

    QList<Shown> shown;

private:
    void answerOpenBox()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        Shown seen{box->windowTitle(), box->text(), {}};
        QAbstractButton *choice = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            seen.buttons << button->text();
            if (button->text() == answer)
                choice = button;
        }
        shown << seen;
        if (choice)
            choice->click();
        else
            box->accept();
    }

    QString answer;
    QTimer timer;
};

} // namespace windowtesting
