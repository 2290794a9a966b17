#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "hidaccess.h"
#include "hidnotifier.h"
#include "meterexchange.h"
#include "meterprotocol.h"
#include "parsereadbackdata.h"
#include "parserealtimedata.h"
#include "readbackstream.h"
#include "workbookwriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <array>

namespace {

const QString fixedWindowTitle = QStringLiteral("OHX 13");
const QString startIdleStyle = QStringLiteral("QPushButton{image: url(:/start.png);}");
const QString startActiveStyle =
    QStringLiteral("QPushButton{image: url(:/start.png); background-color: rgb(0, 255, 0);}");
const QString stopIdleStyle = QStringLiteral("QPushButton{ image: url(:/stop.png); }");
const QString stopActiveStyle =
    QStringLiteral("QPushButton{ image: url(:/stop.png); background-color: rgb(0, 255, 0); }");

constexpr int minimumIntervalMs = 100;
constexpr int maximumIntervalMs = 5000;
constexpr int defaultIntervalMs = 500;
constexpr int maximumDownloadCount = 499;
// Columns exported 20 wide: the time and the resistance value of the live table, the value of
// the stored one.
constexpr int wideExportColumns[] = {1, 4};

QStandardItem *tableCell(const QString &text)
{
    auto *cell = new QStandardItem(text);
    cell->setData(Qt::AlignCenter, Qt::TextAlignmentRole);
    cell->setEditable(false);
    return cell;
}

// Has the view's header size its columns to their contents anew. Setting the mode again is how
// that is asked from outside the header; it does so when the view next needs the column widths,
// at the latest when it paints.
void sizeColumnsAnew(QTableView *view)
{
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

// The header sizes the columns to the rows on screen, not to the 1 000 rows around them that it
// measures by default for every new row. So the columns are sized anew whenever other rows come
// on screen: a cell set into the model already has that done, and so does a new live row once it
// is scrolled into view; here, a scroll, and a view made taller or shorter, which changes the
// scroll bar's page step. The range alone also changes with each new row, before the scroll that
// shows it, when sizing the columns would measure the rows of before.
void sizeColumnsToRowsOnScreen(QTableView *view, QStandardItemModel *model)
{
    view->horizontalHeader()->setResizeContentsPrecision(0);
    QScrollBar *scrollBar = view->verticalScrollBar();
    // The model is the context, so that a model the next reset replaces takes these along.
    QObject::connect(scrollBar, &QScrollBar::valueChanged, model, [view] { sizeColumnsAnew(view); });
    QObject::connect(scrollBar, &QScrollBar::rangeChanged, model,
                     [view, scrollBar, pageStep = scrollBar->pageStep()]() mutable {
                         if (scrollBar->pageStep() == pageStep)
                             return;
                         pageStep = scrollBar->pageStep();
                         sizeColumnsAnew(view);
                     });
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
    , connected(false)
    , lastIoResult(0)
    , storedCount(0)
    , hidInterfaceGuid(hidInterfaceClassGuid)
{
    ui->setupUi(this);
    initView();
    registerHidNotification();
    on_EnglishAct_triggered();

    createWorkerThreads();

    pollTimer = new QTimer(this);

    connect(pollTimer, &QTimer::timeout, this, &MainWindow::readRealTimeData);
    connect(realTimeWorker, &ParseRealTimeData::signalUsb, this, &MainWindow::usbChecker);
    connect(this, &MainWindow::signalArrival, this, &MainWindow::on_readbackBtn_clicked);
    connect(this, &MainWindow::startRealTimeWork, realTimeWorker, &ParseRealTimeData::doRealTimeWork);
    connect(realTimeWorker, &ParseRealTimeData::finish, this, &MainWindow::handleRealTimeFinish);
    connect(this, &MainWindow::startReadBackWork, readBackWorker, &ParseReadBackData::doReadBackWork);
    connect(readBackWorker, &ParseReadBackData::finish, this, &MainWindow::handleReadBackFinish);
}

MainWindow::~MainWindow()
{
    // Behind a meter slower than the interval, poll requests pile up in the real-time thread,
    // whose loop ends only once it has handed each of them to the worker: from here on they go
    // unpolled, so the wait lasts for the poll that is running and no longer.
    pollGuard.dropQueuedPolls();
    realTimeThread->quit();
    realTimeThread->wait();
    readBackThread->quit();
    readBackThread->wait();
    delete ui;
}

// The threads and workers outlive the window: a thread deletes itself once it has finished,
// one that never ran is left to the process's end, and the workers are never deleted.
void MainWindow::createWorkerThreads()
{
    realTimeThread = new QThread;
    readBackThread = new QThread;
    realTimeWorker = new ParseRealTimeData;
    readBackWorker = new ParseReadBackData;
    realTimeWorker->setPollGuard(&pollGuard);
    realTimeWorker->moveToThread(realTimeThread);
    readBackWorker->moveToThread(readBackThread);
    connect(realTimeThread, &QThread::finished, realTimeThread, &QObject::deleteLater);
    connect(readBackThread, &QThread::finished, readBackThread, &QObject::deleteLater);
}

void MainWindow::setReopenPauses(const ReopenPauses &pauses)
{
    reopenPauses = pauses;
}

void MainWindow::initView()
{
    hidInit();
    setWindowTitle(fixedWindowTitle);
    showConnection(tr("等待连接···"), QStringLiteral("color:black;"));
    ui->sampleEdit->setText(tr("采样间隔："));
    // Both calls can report a new value to on_spinBox_valueChanged before the reset goes on.
    ui->spinBox->setRange(minimumIntervalMs, maximumIntervalMs);
    ui->spinBox->setValue(defaultIntervalMs);
    ui->modeEdit->setText(tr("测量模式"));
    ui->backEdit->setText(tr("读取本地数据"));
    ui->realEdit->setText(tr("读取实时数据"));
    ui->numEdit->setText(tr("数据总数"));
    ui->numSavedEdit->setText(tr("数据总数"));

    replaceTableModel(realTimeModel, ui->tableView, {tr("序号"), tr("时间"), tr("模式"), tr("量程"), tr("电阻值")});
    replaceTableModel(readBackModel, ui->backTableView, {tr("序号"), tr("电阻值")});
    ui->progressBar->setValue(0);
    setButtonStyles(startIdleStyle, stopIdleStyle);
}

// A new, empty model with these column headers, shown in the view; the model it replaces goes
// once the view holds the new one, so a long session's old tables do not stay in memory.
void MainWindow::replaceTableModel(QStandardItemModel *&model, QTableView *view, const QStringList &headers)
{
    QStandardItemModel *replaced = model;
    model = new QStandardItemModel(this);
    model->setColumnCount(headers.size());
    view->setModel(model);
    for (int section = 0; section < headers.size(); ++section)
        model->setHeaderData(section, Qt::Horizontal, headers[section], Qt::DisplayRole);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    sizeColumnsToRowsOnScreen(view, model);
    if (replaced)
        replaced->deleteLater();
}

void MainWindow::setButtonStyles(const QString &startStyle, const QString &stopStyle)
{
    ui->readbackBtn->setStyleSheet(startStyle);
    ui->pushButton->setStyleSheet(stopStyle);
}

void MainWindow::showConnection(const QString &text, const QString &style)
{
    ui->connectEdit->setText(text);
    ui->connectEdit->setStyleSheet(style);
}

// The empty text goes through tr() like every status text; no catalogue has a message for it.
void MainWindow::clearStatusBar()
{
    ui->statusbar->showMessage(tr(""), 0);
}

void MainWindow::showDeviceNotOpen()
{
    showConnection(tr("未打开设备"), QStringLiteral("color:red;"));
    setButtonStyles(startIdleStyle, stopIdleStyle);
}

void MainWindow::showDisconnected()
{
    showConnection(tr("未连接"), QStringLiteral("color:red;"));
    setButtonStyles(startIdleStyle, stopIdleStyle);
}

// A handle still open here is closed before the meter is opened anew, so that none leaks and
// no poll on it runs on into the exchanges with the new one.
hid_device *MainWindow::reopenMeter()
{
    pollGuard.close(hidDevice);
    hidDevice = pollGuard.open();
    return hidDevice;
}

// Sends the status request and reads the reply into status; answers the read's result.
int MainWindow::queryStatus(std::array<unsigned char, statusReplyLength> &status)
{
    const ExchangeResult query = exchange(hidDevice, cmdQuery, status.data(), status.size());
    // Each result is kept as it comes; the write's is replaced at once, as no write is tested.
    lastIoResult = query.written;
    lastIoResult = query.read;
    return lastIoResult;
}

void MainWindow::on_readbackBtn_clicked()
{
    if (connected) {
        on_pushButton_clicked();
        QThread::msleep(reopenPauses.afterStopMs);
    }
    showStartingView();

    if (!reopenMeter()) {
        showDeviceNotOpen();
        return;
    }
    std::array<unsigned char, statusReplyLength> status{};
    if (queryStatus(status) <= 0) {
        showDisconnected();
        return;
    }
    if (!isStatusReply(status))
        return;

    connected = true;
    storedCount = storedReadingCount(status);
    showConnection(tr("已连接"), QStringLiteral("color:green;"));
    // The timer's first tick cannot come before the download below is read: this thread is
    // busy with it until then.
    if (!pollTimer->isActive())
        pollTimer->start(ui->spinBox->value());
    if (storedCount < 1 || storedCount > maximumDownloadCount)
        return;
    downloadStoredReadings();
}

// The start button active, the stored readings of an earlier start gone.
void MainWindow::showStartingView()
{
    setButtonStyles(startActiveStyle, stopIdleStyle);
    readBackModel->removeRows(0, readBackModel->rowCount());
    ui->progressBar->setValue(0);
    ui->numSavedEdit->setText(tr("0"));
}

// Reads the storedCount readings from the meter and hands them to the read-back worker.
void MainWindow::downloadStoredReadings()
{
    const DownloadResult download = downloadReports(hidDevice, readBackReportCount(storedCount));
    // As in queryStatus: the write's result is kept and at once replaced by the last read's.
    lastIoResult = download.written;
    lastIoResult = download.lastRead;
    // Only the last read counts: a report that timed out stays zero, and the worker's checks
    // decide on it.
    if (lastIoResult < 0) {
        QMessageBox::warning(this, tr("错误"), tr("数据传输失败"));
        return;
    }

    ui->statusbar->showMessage(tr("接收本地数据"), 0);
    emit startReadBackWork(download.reports, storedCount);
    if (!readBackThread->isRunning())
        readBackThread->start(QThread::InheritPriority);
}

bool MainWindow::registerHidNotification()
{
    hidNotifier = new HidNotifier(this);
    connect(hidNotifier, &HidNotifier::arrived, this, &MainWindow::handleDeviceArrival);
    connect(hidNotifier, &HidNotifier::removed, this, &MainWindow::handleDeviceRemoval);
    return hidNotifier->start(hidInterfaceGuid);
}

// Whatever HID device came: the tables are emptied, the meter is opened and asked for its
// status, and the start sequence takes over.
void MainWindow::handleDeviceArrival()
{
    on_clearAct_triggered();
    if (reopenMeter()) {
        std::array<unsigned char, statusReplyLength> status{};
        queryStatus(status);
        // Neither the result nor the reply is looked at: the start sequence makes its own
        // exchange, after its stop step and pause.
        connected = true;
    }
    emit signalArrival();
}

// Whatever HID device went: polling stops, the handle stays as it is.
void MainWindow::handleDeviceRemoval()
{
    if (pollTimer->isActive())
        pollTimer->stop();
    showDeviceNotOpen();
    clearStatusBar();
}

void MainWindow::handleReadBackFinish(QStringList resistanceValues, bool readSuccess)
{
    if (resistanceValues.isEmpty() || !readSuccess) {
        QMessageBox::warning(this, tr("错误"), tr("数据传输失败！请重新点击开始按钮。"));
        setButtonStyles(startIdleStyle, stopIdleStyle);
        return;
    }

    ui->numSavedEdit->setText(QString::number(storedCount));
    readBackModel->setRowCount(storedCount);
    ui->backTableView->scrollToBottom();
    for (int row = 0; row < readBackModel->rowCount(); ++row) {
        // A start sequence that ran while this download was decoded may have changed
        // storedCount; rows beyond the decoded list stay empty.
        const QString value = row < resistanceValues.size() ? resistanceValues[row] : QString();
        readBackModel->setItem(row, 0, tableCell(QString::number(row + 1)));
        readBackModel->setItem(row, 1, tableCell(value));
        // Worked out in single precision, so row 53 of 100 shows 52.
        const float done = float(row + 1) / float(readBackModel->rowCount()) * 100.0f;
        ui->progressBar->setValue(static_cast<int>(done));
    }
}

void MainWindow::readRealTimeData()
{
    if (!connected)
        return;
    ui->statusbar->showMessage(tr("接收实时数据"), 0);
    queuePoll();
    if (!realTimeThread->isRunning())
        realTimeThread->start(QThread::InheritPriority);
}

// The guard learns of every request before it is queued, so that a close waits for, or drops,
// each poll that carries the handle.
void MainWindow::queuePoll()
{
    pollGuard.pollQueued(hidDevice);
    emit startRealTimeWork(hidDevice);
}

// Only a read that ended by its time-out stops polling; a read error just loses that poll.
void MainWindow::usbChecker(int valueReadResult, int modeReadResult)
{
    if (valueReadResult != 0 && modeReadResult != 0)
        return;
    if (pollTimer->isActive()) {
        pollTimer->stop();
        pollGuard.close(hidDevice);
    }
    showDeviceNotOpen();
    clearStatusBar();
}

void MainWindow::handleRealTimeFinish(QStringList modes, QStringList ranges, QStringList values)
{
    if (modes.isEmpty() || ranges.isEmpty() || values.isEmpty())
        return;
    ui->modeEdit->setText(modes.first());

    const int row = realTimeModel->rowCount();
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // Each cell comes centred and read-only, so the earlier rows need no second look however
    // long the table grows. The row goes in whole: each cell set into a row already in the model
    // has the model report a new layout, for which the view's row header walks every row.
    QList<QStandardItem *> cells;
    for (const QString &text : {QString::number(row + 1), time, modes.first(), ranges.first(), values.first()})
        cells << tableCell(text);
    realTimeModel->appendRow(cells);
    ui->tableView->scrollToBottom();
    sizeColumnsAnew(ui->tableView);
    ui->numEdit->setText(QString::number(row + 1));
}

void MainWindow::on_spinBox_valueChanged(int arg1)
{
    if (!connected)
        return;
    if (pollTimer->isActive())
        pollTimer->stop();
    // Closed before the pause whether polling or not: a handle a removal left open goes too.
    pollGuard.close(hidDevice);
    QThread::msleep(reopenPauses.afterCloseMs);
    if (!reopenMeter())
        return;
    pollTimer->start(arg1);
    setButtonStyles(startActiveStyle, stopIdleStyle);
}

void MainWindow::on_pushButton_clicked()
{
    if (!pollTimer->isActive())
        return;
    setButtonStyles(startIdleStyle, stopActiveStyle);
    pollTimer->stop();
    pollGuard.close(hidDevice);
    ui->statusbar->showMessage(tr("停止"), 0);
}

void MainWindow::on_clearAct_triggered()
{
    ui->numEdit->setText(tr("0"));
    ui->numSavedEdit->setText(tr("0"));
    ui->modeEdit->setText(tr("测量模式"));
    ui->progressBar->setValue(0);
    realTimeModel->removeRows(0, realTimeModel->rowCount());
    readBackModel->removeRows(0, readBackModel->rowCount());
}

void MainWindow::on_closeAct_triggered()
{
    clearStatusBar();
    initView();
    if (!pollTimer->isActive())
        return;
    pollTimer->stop();
    if (connected) {
        pollGuard.close(hidDevice);
        hidDevice = nullptr;
        connected = false;
    }
}

void MainWindow::on_exitAct_triggered()
{
    QCoreApplication::quit();
}

void MainWindow::on_ChineseAct_triggered()
{
    QCoreApplication::removeTranslator(&translator);
}

void MainWindow::on_EnglishAct_triggered()
{
    QCoreApplication::removeTranslator(&translator);
    translator.load(QStringLiteral(":/lang_en.qm"), QString(), QString(), QString());
    QCoreApplication::installTranslator(&translator);
}

// Installing or removing the translator posts a language change, which arrives here from the
// event loop once the action's slot has returned.
void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        on_closeAct_triggered();
        return;
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::on_saveBackBtn_clicked()
{
    if (connected)
        saveToExcel(readBackModel);
}

void MainWindow::on_saveRealBtn_clicked()
{
    if (connected)
        saveToExcel(realTimeModel);
}

void MainWindow::saveToExcel(QStandardItemModel *model)
{
    if (!model || model->rowCount() == 0) {
        QMessageBox::information(this, tr("注意"), tr("无数据！"), QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    // Copied before the dialog opens: rows that arrive while it is open are not in the file.
    const TableSnapshot table = snapshotOf(*model);
    QVector<int> wideColumns;
    for (int column : wideExportColumns) {
        if (column < model->columnCount())
            wideColumns << column;
    }

    const QString proposedName =
        QStringLiteral("data_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    const QString fileName =
        QFileDialog::getSaveFileName(nullptr, tr("保存Excel文件"), proposedName, tr("Excel文件(*.xlsx)"));
    if (fileName.isEmpty())
        return;
    const SaveOutcome outcome = saveWorkbook(table, fileName, wideColumns);
    if (!outcome.saved) {
        const QString target = QDir::toNativeSeparators(fileName);
        const QString text = outcome.earlierFileKeptAs.isEmpty()
                                 ? tr("文件无法保存：%1").arg(target)
                                 : tr("文件无法保存：%1\n原来的文件已另存为：%2")
                                       .arg(target, QDir::toNativeSeparators(outcome.earlierFileKeptAs));
        QMessageBox::warning(this, tr("错误"), text);
        return;
    }

    QMessageBox question;
    question.setText(tr("您想现在打开已保存的文件吗？"));
    question.setWindowTitle(tr("打开文件"));
    question.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    question.setDefaultButton(QMessageBox::Yes);
    question.button(QMessageBox::Yes)->setText(tr("是"));
    question.button(QMessageBox::No)->setText(tr("否"));
    if (question.exec() == QMessageBox::Yes)
        QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}
