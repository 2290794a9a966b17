/*
 * Checks that a download sent through a queued signal to the read-back worker in another thread
 * arrives only after registerQueuedTypes has run, and then as its own copy, decoded in the
 * worker's thread. WorkerInThread moves a worker to a thread and records each finish, with the
 * thread it ran in, under a mutex. The slots must run in declared order, since registration lasts
 * for the rest of the process.
 */
#include "parsereadbackdata.h"
#include "queuedtypes.h"

#include <QThread>
#include <QtTest>

#include <vector>

// Sends a download across threads exactly as the window declares it.
class DownloadSender : public QObject
{
    Q_OBJECT

signals:
    // Arguments by value, so a queued emission must copy the vector into the posted event.
    void startReadBackWork(std::vector<unsigned char> read_buf, int total_num);
};

class TstQueuedTypes : public QObject
{
    Q_OBJECT

private slots:
    void unregisteredVectorIsNotQueued();
    void downloadReachesWorkerThreadAsCopy();
};

namespace {

// One stored reading of 1.0Ω in a single report.
std::vector<unsigned char> oneReading()
{
    std::vector<unsigned char> buffer(64, 0);
    // Header, one record of count 10 read as 1.0Ω, and trailer 0x0009 = 4·1 + 5; the rest of the
    // report is zero.
    const unsigned char stream[] = {0x00, 0xAB, 0xCD, 0x00, 0x00, 0x53, 0x00, 0x00, 0x0A, 0x00, 0x12, 0x01, 0x09, 0x00};
    std::copy(std::begin(stream), std::end(stream), buffer.begin());
    return buffer;
}

struct WorkerInThread
{
    WorkerInThread()
    {
        worker.moveToThread(&thread);
        // A direct connection runs the lambda in the emitting thread, the worker's, so the mutex
        // guards results against the test thread reading them.
        QObject::connect(&worker, &ParseReadBackData::finish, &worker,
                         [this](const QStringList &values, bool success) {
                             QMutexLocker lock(&mutex);
                             decodedIn = QThread::currentThread();
                             results.append({values, success});
                         },
                         Qt::DirectConnection);
    }
    ~WorkerInThread()
    {
        // Stops the thread before any member is destroyed; the worker, declared after the thread,
        // is destroyed first, with its thread already finished.
        thread.quit();
        thread.wait();
    }

    QThread thread;
    ParseReadBackData worker;
    QThread *decodedIn = nullptr;
    QMutex mutex;
    QList<QPair<QStringList, bool>> results;
};

} // namespace

// Runs first: once registered, the type stays registered for the process.
void TstQueuedTypes::unregisteredVectorIsNotQueued()
{
    DownloadSender sender;
    WorkerInThread worker;
    QObject::connect(&sender, &DownloadSender::startReadBackWork, &worker.worker, &ParseReadBackData::doReadBackWork);
    worker.thread.start();

    // Without registration Qt cannot copy the argument into a queued event: it logs this warning
    // and drops the call; the warning is expected so it does not count against the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot queue arguments of type 'std::vector<unsigned char>'"));
    emit sender.startReadBackWork(oneReading(), 1);
    // An empty blocking call returns only after the worker's thread has handled everything queued
    // before it, so a delivered download would already be recorded.
    QMetaObject::invokeMethod(&worker.worker, [] {}, Qt::BlockingQueuedConnection);
    QMutexLocker lock(&worker.mutex);
    QVERIFY(worker.results.isEmpty());
}

void TstQueuedTypes::downloadReachesWorkerThreadAsCopy()
{
    registerQueuedTypes();
    DownloadSender sender;
    WorkerInThread worker;
    QObject::connect(&sender, &DownloadSender::startReadBackWork, &worker.worker, &ParseReadBackData::doReadBackWork);

    // Emitted before the thread runs, and the sender's buffer is wiped right after the emission.
    std::vector<unsigned char> buffer = oneReading();
    // The queued event is built at emission, before the thread runs, and holds its own copy of the
    // buffer.
    emit sender.startReadBackWork(buffer, 1);
    // Zeroing the sender's vector would fail the header checks if the worker read this storage.
    std::fill(buffer.begin(), buffer.end(), 0);
    worker.thread.start();

    QMetaObject::invokeMethod(&worker.worker, [] {}, Qt::BlockingQueuedConnection);
    QMutexLocker lock(&worker.mutex);
    QCOMPARE(worker.results.size(), 1);
    QCOMPARE(worker.results[0].first, QStringList{QString::fromUtf8("1.0Ω")});
    QCOMPARE(worker.results[0].second, true);
    // Decoded in the worker's thread, not the test thread.
    QCOMPARE(worker.decodedIn, &worker.thread);
}

QTEST_GUILESS_MAIN(TstQueuedTypes)
#include "tst_queuedtypes.moc"
