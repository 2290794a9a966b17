#pragma once

#include "hiddevice.h"
#include "hidinterfaceclass.h"
#include "meterframes.h"
#include "pollguard.h"

#include <QMainWindow>
#include <QStringList>
#include <QTranslator>

#include <array>
#include <vector>

class HidNotifier;
class ParseReadBackData;
class ParseRealTimeData;
class QEvent;
class QStandardItemModel;
class QTableView;
class QThread;
class QTimer;
class Ui_MainWindow;

// Pauses before the meter is opened again: after a stop when the start sequence runs anew,
// and after a close when the interval changes. The meter needs them; only tests that restart
// it thousands of times shorten them.
struct ReopenPauses
{
    unsigned long afterStopMs = 800;
    unsigned long afterCloseMs = 600;
};

// The client's only window: owns the form, both tables, the meter handle and its connection
// state, the translator, the poll timer and the two worker threads with their workers.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void setReopenPauses(const ReopenPauses &pauses);

    // The meta-object records the parameter names written in these declarations. The window's
    // names only those of the download and of the interval; the others are named where defined.
signals:
    void signalArrival();
    void startRealTimeWork(hid_device *);
    void startReadBackWork(std::vector<unsigned char> read_buf, int total_num);

public slots:
    void handleRealTimeFinish(QStringList, QStringList, QStringList);
    void handleReadBackFinish(QStringList resistanceValues, bool readSuccess);

private slots:
    void on_clearAct_triggered();
    void on_closeAct_triggered();
    void on_readbackBtn_clicked();
    void on_ChineseAct_triggered();
    void on_EnglishAct_triggered();
    void readRealTimeData();
    void on_exitAct_triggered();
    void on_saveBackBtn_clicked();
    void on_saveRealBtn_clicked();
    void on_spinBox_valueChanged(int arg1);
    void on_pushButton_clicked();
    void usbChecker(int, int);

protected:
    void changeEvent(QEvent *event) override;
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
#endif

private:
    void createWorkerThreads();
    void initView();
    void replaceTableModel(QStandardItemModel *&model, QTableView *view, const QStringList &headers);
    void setButtonStyles(const QString &startStyle, const QString &stopStyle);
    void showConnection(const QString &text, const QString &style);
    void clearStatusBar();
    void showDeviceNotOpen();
    void showDisconnected();
    bool registerHidNotification();
    void handleDeviceArrival();
    void handleDeviceRemoval();
    hid_device *reopenMeter();
    int queryStatus(std::array<unsigned char, statusReplyLength> &status);
    void showStartingView();
    void downloadStoredReadings();
    void queuePoll();
    void saveToExcel(QStandardItemModel *model);

    Ui_MainWindow *ui;
    QStandardItemModel *realTimeModel = nullptr;
    QStandardItemModel *readBackModel = nullptr;
    hid_device *hidDevice = nullptr;
    bool connected;
    int lastIoResult;
    QTranslator translator;
    QTimer *pollTimer = nullptr;
    QThread *realTimeThread = nullptr;
    QThread *readBackThread = nullptr;
    ParseRealTimeData *realTimeWorker = nullptr;
    ParseReadBackData *readBackWorker = nullptr;
    int storedCount;
    InterfaceClassGuid hidInterfaceGuid;
    HidNotifier *hidNotifier = nullptr;
    // Every open and close of hidDevice goes through here, and every poll request is noted.
    PollGuard pollGuard;
    ReopenPauses reopenPauses;
};
