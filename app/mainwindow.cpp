#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "parsereadbackdata.h"
#include "parserealtimedata.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStandardItemModel>
#include <QThread>
#include <QTimer>

#include <hidapi.h>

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

    realTimeThread = new QThread;
    readBackThread = new QThread;
    realTimeWorker = new ParseRealTimeData;
    readBackWorker = new ParseReadBackData;
    realTimeWorker->moveToThread(realTimeThread);
    readBackWorker->moveToThread(readBackThread);
    connect(realTimeThread, &QThread::finished, realTimeThread, &QObject::deleteLater);
    connect(readBackThread, &QThread::finished, readBackThread, &QObject::deleteLater);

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
    realTimeThread->quit();
    realTimeThread->wait();
    readBackThread->quit();
    readBackThread->wait();
    delete ui;
}

void MainWindow::initView()
{
    hid_init();
    setWindowTitle(fixedWindowTitle);
    ui->connectEdit->setText(tr("等待连接···"));
    ui->connectEdit->setStyleSheet(QStringLiteral("color:black;"));
    ui->sampleEdit->setText(tr("采样间隔："));
    // Both calls can report a new value to on_spinBox_valueChanged before the reset goes on.
    ui->spinBox->setRange(minimumIntervalMs, maximumIntervalMs);
    ui->spinBox->setValue(defaultIntervalMs);
    ui->modeEdit->setText(tr("测量模式"));
    ui->backEdit->setText(tr("读取本地数据"));
    ui->realEdit->setText(tr("读取实时数据"));
    ui->numEdit->setText(tr("数据总数"));
    ui->numSavedEdit->setText(tr("数据总数"));

    QStandardItemModel *replacedRealTimeModel = realTimeModel;
    realTimeModel = new QStandardItemModel(this);
    realTimeModel->setColumnCount(5);
    ui->tableView->setModel(realTimeModel);
    const QStringList realTimeHeaders{tr("序号"), tr("时间"), tr("模式"), tr("量程"), tr("电阻值")};
    for (int section = 0; section < realTimeHeaders.size(); ++section)
        realTimeModel->setHeaderData(section, Qt::Horizontal, realTimeHeaders[section], Qt::DisplayRole);
    ui->tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    QStandardItemModel *replacedReadBackModel = readBackModel;
    readBackModel = new QStandardItemModel(this);
    readBackModel->setColumnCount(2);
    ui->backTableView->setModel(readBackModel);
    const QStringList readBackHeaders{tr("序号"), tr("电阻值")};
    for (int section = 0; section < readBackHeaders.size(); ++section)
        readBackModel->setHeaderData(section, Qt::Horizontal, readBackHeaders[section], Qt::DisplayRole);
    ui->backTableView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    // The views hold the new models now; a long session's old tables would otherwise stay in
    // memory until the window goes.
    if (replacedRealTimeModel)
        replacedRealTimeModel->deleteLater();
    if (replacedReadBackModel)
        replacedReadBackModel->deleteLater();

    ui->progressBar->setValue(0);
    ui->readbackBtn->setStyleSheet(startIdleStyle);
    ui->pushButton->setStyleSheet(stopIdleStyle);
}

void MainWindow::showDeviceNotOpen()
{
    ui->connectEdit->setText(tr("未打开设备"));
    ui->connectEdit->setStyleSheet(QStringLiteral("color:red;"));
    ui->readbackBtn->setStyleSheet(startIdleStyle);
    ui->pushButton->setStyleSheet(stopIdleStyle);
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
    ui->statusbar->showMessage(tr(""), 0);
    initView();
    if (!pollTimer->isActive())
        return;
    pollTimer->stop();
    if (connected) {
        hid_close(hidDevice);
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

// Device notices reach the window through the platform's notifier (see the notifier files);
// until one is registered the window simply receives none.
bool MainWindow::registerHidNotification()
{
    return false;
}

void MainWindow::on_readbackBtn_clicked() {}

void MainWindow::handleReadBackFinish(QStringList resistanceValues, bool readSuccess)
{
    Q_UNUSED(resistanceValues)
    Q_UNUSED(readSuccess)
}

void MainWindow::readRealTimeData() {}

void MainWindow::usbChecker(int valueReadResult, int modeReadResult)
{
    Q_UNUSED(valueReadResult)
    Q_UNUSED(modeReadResult)
}

void MainWindow::handleRealTimeFinish(QStringList modes, QStringList ranges, QStringList values)
{
    Q_UNUSED(modes)
    Q_UNUSED(ranges)
    Q_UNUSED(values)
}

void MainWindow::on_spinBox_valueChanged(int arg1)
{
    Q_UNUSED(arg1)
}

void MainWindow::on_pushButton_clicked() {}

void MainWindow::on_saveBackBtn_clicked() {}

void MainWindow::on_saveRealBtn_clicked() {}
