/*
 * Tests what one press of the start button does against the simulated meter. It covers the end
 * state after each kind of failure, how many download reports a stored count takes, and the
 * warning on a reading that does not decode. It also covers results handed straight to
 * handleReadBackFinish, the progress bar's values, and a restart while polling. Each test
 * configures simmeter first, then builds a Window, which delivers a language change and sets the
 * interval, and clicks start. The checks read the window's widgets by object name.
 */
#include "mainwindow.h"
#include "queuedtypes.h"
#include "simmeter.h"
#include "windowtest.h"
#include "windowtesting.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

using namespace windowtesting;

// The start button against the simulated meter: opening, the status exchange and the download
// of the stored readings into the stored table.
class TstStartSequence : public WindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endStates_data();
    void endStates();
    void storedCounts_data();
    void storedCounts();
    void failedDecodeWarnsAndGoesIdle();
    void downloadResults_data();
    void downloadResults();
    void progress_data();
    void progress();
    void restartWhilePollingStopsAndPauses();
};

namespace {

// Stored reading k reads k + 1 ohms.
std::vector<simmeter::Record> storedOhms(int count)
{
    std::vector<simmeter::Record> records;
    for (int k = 0; k < count; ++k) {
        // The count is 10 × (k + 1), split into a low and a high byte, followed by fixed unit and
        // scale bytes. For example, k = 299 gives 3000, which is the bytes 0xB8 and 0x0B.
        const int reading = 10 * (k + 1);
        records.push_back({static_cast<unsigned char>(reading & 0xFF), static_cast<unsigned char>(reading >> 8), 0x12,
                           0x01});
    }
    return records;
}

// Counts the meter reads of 64 bytes; storedCounts takes these as the download's reports.
int downloadReads()
{
    int reads = 0;
    for (const auto &read : simmeter::readCalls())
        reads += read.length == 64 ? 1 : 0;
    return reads;
}

struct Window
{
    // Delivers the language change before any start, so the texts the tests compare are in the
    // language they expect.
    explicit Window(int intervalMs = 100)
    {
        deliverLanguageChange();
        part<QSpinBox>(window, "spinBox")->setValue(intervalMs);
    }
    void start() { part<QPushButton>(window, "readbackBtn")->click(); }

    MainWindow window;
};

// One start: what the simulated meter does, and the window it leaves. As it stands, the meter
// answers the status query and hands over its 3 stored readings, and the window shows it
// connected and polls it.
struct StartRow
{
    // Passed to simmeter::setAttached; false makes the open fail.
    bool attached = true;
    simmeter::Fault statusFault = simmeter::Fault::None;
    int stored = 3;
    int faultyReport = 1; // the download report (0-based) that reportFault spoils
    simmeter::Fault reportFault = simmeter::Fault::None;

    QString connectText = QStringLiteral("Connected");
    QString connectStyle = QStringLiteral("color:green;");
    QString startStyle = startActiveStyle;
    bool polling = true;
    // The number of handles simmeter counts as open once the start has ended.
    int openHandles = 1;
    QString statusMessage = QStringLiteral("Receive local data");
    QString warning; // "title: text" of the one warning shown, if any
    // The poll timer runs while a warning is open, and a tick in the warning's event loop would
    // show its own status message: a start with a warning polls slowly enough that the warning
    // is answered long before.
    int intervalMs = 100;

    // The window of a start that ends before the download: not polling, no status message.
    void endsWithoutDownload(const char *connect, const char *style, const QString &start)
    {
        connectText = QString::fromUtf8(connect);
        connectStyle = QString::fromUtf8(style);
        startStyle = start;
        polling = false;
        statusMessage.clear();
    }
    // After a status read that got nothing, and after a reply that is no status reply.
    void showsDisconnected() { endsWithoutDownload("Disconnected", "color:red;", startIdleStyle); }
    void showsWaiting() { endsWithoutDownload("Waiting to connect...", "color:black;", startActiveStyle); }
};

} // namespace

// Lets StartRow travel through QTest's data table.
Q_DECLARE_METATYPE(StartRow)

void TstStartSequence::initTestCase()
{
    registerQueuedTypes();
}

// Each row starts from the defaults and changes only what differs. For example, 20 readings take 2
// reports, so in "last report read fails" report 1 is the last one. With report 0 spoiled instead,
// the row expects the same end as a clean download.
void TstStartSequence::endStates_data()
{
    using simmeter::Fault;
    QTest::addColumn<StartRow>("row");

    // Each row is the start whose download is handed on, with what the row changes.
    auto addRow = [](const char *name, void (*change)(StartRow &)) {
        StartRow row;
        change(row);
        QTest::newRow(name) << row;
    };
    addRow("open failed", [](StartRow &row) {
        row.attached = false;
        row.openHandles = 0;
        row.endsWithoutDownload("Not open", "color:red;", startIdleStyle);
    });
    addRow("status read times out", [](StartRow &row) { row.statusFault = Fault::Silent; row.showsDisconnected(); });
    addRow("status read fails", [](StartRow &row) { row.statusFault = Fault::ReadError; row.showsDisconnected(); });
    addRow("not a status reply", [](StartRow &row) { row.statusFault = Fault::WrongType; row.showsWaiting(); });
    addRow("wrong marker", [](StartRow &row) { row.statusFault = Fault::WrongMarker; row.showsWaiting(); });
    addRow("nothing stored", [](StartRow &row) {
        row.stored = 0;
        row.statusMessage.clear();
    });
    addRow("last report read fails", [](StartRow &row) {
        row.stored = 20;
        row.reportFault = Fault::ReadError;
        row.statusMessage.clear();
        row.warning = QStringLiteral("Error: Data transfer failure");
        row.intervalMs = 500;
    });
    addRow("earlier report read fails", [](StartRow &row) {
        row.stored = 20;
        row.faultyReport = 0;
        row.reportFault = Fault::ReadError;
    });
    addRow("download handed on", [](StartRow &) {});
}

void TstStartSequence::endStates()
{
    QFETCH(StartRow, row);

    simmeter::setAttached(row.attached);
    // The second field is the short-reply length, which none of these faults uses.
    simmeter::setReplyFault(simmeter::commandQuery, {row.statusFault, 0});
    simmeter::setStoredRecords(storedOhms(row.stored));
    simmeter::setDownloadReportFault(row.faultyReport, {row.reportFault, 0});
    Window meter(row.intervalMs);
    DialogAnswerer answerer;
    // Left from an earlier download: every start empties it first.
    model(meter.window, "backTableView")->appendRow({new QStandardItem("1"), new QStandardItem("1.0Ω")});
    part<QProgressBar>(meter.window, "progressBar")->setValue(100);
    part<QLineEdit>(meter.window, "numSavedEdit")->setText(QStringLiteral("1"));
    meter.start();

    QCOMPARE(text(meter.window, "connectEdit"), row.connectText);
    QCOMPARE(styleOf(meter.window, "connectEdit"), row.connectStyle);
    QCOMPARE(styleOf(meter.window, "readbackBtn"), row.startStyle);
    QCOMPARE(styleOf(meter.window, "pushButton"), stopIdleStyle);
    QCOMPARE(pollTimer(meter.window)->isActive(), row.polling);
    QCOMPARE(simmeter::openHandleCount(), row.openHandles);
    QCOMPARE(meter.window.statusBar()->currentMessage(), row.statusMessage);
    QCOMPARE(answerer.shown.size(), row.warning.isEmpty() ? 0 : 1);
    if (!row.warning.isEmpty())
        QCOMPARE(answerer.shown[0].title + ": " + answerer.shown[0].text, row.warning);
    // Every start resets all three, whatever the outcome.
    QCOMPARE(text(meter.window, "numSavedEdit"), QStringLiteral("0"));
    QCOMPARE(model(meter.window, "backTableView")->rowCount(), 0);
    QCOMPARE(part<QProgressBar>(meter.window, "progressBar")->value(), 0);
    // A polling window must also send value requests, not merely have a running timer.
    if (row.polling)
        QTRY_VERIFY(requestsSent(simmeter::commandReadValue) > 0);
}

void TstStartSequence::storedCounts_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("reports");
    QTest::addColumn<int>("rows");

    // From these rows: 1 reading takes one report; 14, 15 and 29 take two; 30 takes three; and 499
    // takes thirty-four. A count of 500 or more sends no read-back request and leaves the table
    // empty.
    QTest::newRow("none") << 0 << 0 << 0;
    QTest::newRow("1") << 1 << 1 << 1;
    QTest::newRow("14, whose trailer needs a second report") << 14 << 2 << 14;
    QTest::newRow("15") << 15 << 2 << 15;
    QTest::newRow("29") << 29 << 2 << 29;
    QTest::newRow("30") << 30 << 3 << 30;
    QTest::newRow("499") << 499 << 34 << 499;
    QTest::newRow("500") << 500 << 0 << 0;
    QTest::newRow("65535") << 65535 << 0 << 0;
}

void TstStartSequence::storedCounts()
{
    QFETCH(int, stored);
    QFETCH(int, reports);
    QFETCH(int, rows);

    // Counts above 499 are not stored. The status reply's count is overridden instead.
    if (stored <= 499)
        simmeter::setStoredRecords(storedOhms(stored));
    else
        simmeter::setStatusCountOverride(stored);
    Window meter;
    DialogAnswerer answerer;
    meter.start();

    // One read-back request when any report is expected, none otherwise.
    QCOMPARE(requestsSent(simmeter::commandReadBack), reports > 0 ? 1 : 0);
    QCOMPARE(downloadReads(), reports);
    QStandardItemModel *table = model(meter.window, "backTableView");
    if (rows > 0) {
        QTRY_COMPARE(table->rowCount(), rows);
        // The first and last rows. For example, with 499 rows the last one reads "499", "499.0Ω".
        QCOMPARE(rowTexts(table, 0), (QStringList{"1", QString::fromUtf8("1.0Ω")}));
        QCOMPARE(rowTexts(table, rows - 1), (QStringList{QString::number(rows), QString::fromUtf8("%1.0Ω").arg(rows)}));
        QCOMPARE(text(meter.window, "numSavedEdit"), QString::number(rows));
        QCOMPARE(part<QProgressBar>(meter.window, "progressBar")->value(), 100);
        for (int column = 0; column < 2; ++column) {
            QStandardItem *cell = table->item(rows - 1, column);
            QCOMPARE(cell->data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
            QVERIFY(!cell->isEditable());
        }
    } else {
        // Gives a download that must not happen time to show rows before the table is checked.
        QTest::qWait(100);
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(text(meter.window, "numSavedEdit"), QStringLiteral("0"));
    }
    QCOMPARE(answerer.shown.size(), 0);
    QCOMPARE(text(meter.window, "connectEdit"), QStringLiteral("Connected"));
}

void TstStartSequence::failedDecodeWarnsAndGoesIdle()
{
    std::vector<simmeter::Record> records = storedOhms(5);
    records[2][2] = 0x13; // an undefined unit
    simmeter::setStoredRecords(records);
    Window meter;
    DialogAnswerer answerer;
    meter.start();

    // The warning comes after five readings, one of which does not decode. The table stays empty,
    // yet the poll timer keeps running.
    QTRY_COMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown[0].title, QStringLiteral("Error"));
    QCOMPARE(answerer.shown[0].text, QStringLiteral("Data transfer failed! Please click the Start button again."));
    QCOMPARE(styleOf(meter.window, "readbackBtn"), startIdleStyle);
    QCOMPARE(styleOf(meter.window, "pushButton"), stopIdleStyle);
    QCOMPARE(model(meter.window, "backTableView")->rowCount(), 0);
    QCOMPARE(text(meter.window, "numSavedEdit"), QStringLiteral("0"));
    QVERIFY(pollTimer(meter.window)->isActive());
}

// Each row: what the read-back worker reports after a download of five readings, and the stored
// values the table then shows. A start sequence that ran meanwhile can leave the list shorter
// than the stored count.
void TstStartSequence::downloadResults_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("readSuccess");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("warns");

    const QStringList downloaded{"1.0Ω", "2.0Ω", "3.0Ω", "4.0Ω", "5.0Ω"};
    QTest::newRow("fewer values than stored") << QStringList{"7.0Ω", "8.0Ω"} << true
                                              << QStringList{"7.0Ω", "8.0Ω", "", "", ""} << false;
    QTest::newRow("no values, checks passed") << QStringList{} << true << downloaded << true;
    QTest::newRow("values, checks failed") << QStringList{"7.0Ω"} << false << downloaded << true;
}

void TstStartSequence::downloadResults()
{
    QFETCH(QStringList, values);
    QFETCH(bool, readSuccess);
    QFETCH(QStringList, shown);
    QFETCH(bool, warns);

    simmeter::setStoredRecords(storedOhms(5));
    Window meter;
    meter.start();
    QStandardItemModel *table = model(meter.window, "backTableView");
    QTRY_COMPARE(table->rowCount(), 5);
    // Answers only the warning of the result handed on below: one during the download is a fault.
    DialogAnswerer answerer;

    // The window itself is the receiver, so the call runs at once, as if the worker had finished a
    // second time.
    QMetaObject::invokeMethod(&meter.window, "handleReadBackFinish", Q_ARG(QStringList, values),
                              Q_ARG(bool, readSuccess));

    QCOMPARE(answerer.shown.size(), warns ? 1 : 0);
    QCOMPARE(styleOf(meter.window, "readbackBtn"), warns ? startIdleStyle : startActiveStyle);
    QCOMPARE(table->rowCount(), 5);
    QStringList numbers;
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        numbers << table->index(row, 0).data().toString();
        texts << table->index(row, 1).data().toString();
        QVERIFY(table->item(row, 1));
        QCOMPARE(table->item(row, 1)->data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    }
    QCOMPARE(numbers, (QStringList{"1", "2", "3", "4", "5"}));
    QCOMPARE(texts, shown);
    QCOMPARE(text(meter.window, "numSavedEdit"), QStringLiteral("5"));
}

void TstStartSequence::progress_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QList<int>>("skipped");
    QTest::addColumn<QList<int>>("shown");

    // With 3 rows each value is that row's share, truncated: 33, 66, 100.
    QTest::newRow("3 rows") << 3 << QList<int>{} << QList<int>{33, 66, 100};
    // 53 / 100 in single precision is 0.52999997, and times 100 52.999996.
    QTest::newRow("100 rows") << 100 << QList<int>{53, 59} << QList<int>{52, 54, 58, 60, 100};
}

void TstStartSequence::progress()
{
    QFETCH(int, stored);
    QFETCH(QList<int>, skipped);
    QFETCH(QList<int>, shown);

    simmeter::setStoredRecords(storedOhms(stored));
    Window meter;
    QList<int> values;
    // Records every value the bar takes during the download, in order.
    connect(part<QProgressBar>(meter.window, "progressBar"), &QProgressBar::valueChanged, &meter.window,
            [&values](int value) { values << value; });
    meter.start();
    QTRY_COMPARE(model(meter.window, "backTableView")->rowCount(), stored);

    for (int value : shown)
        QVERIFY2(values.contains(value), qPrintable(QString::number(value)));
    for (int value : skipped)
        QVERIFY2(!values.contains(value), qPrintable(QString::number(value)));
    // Whatever values were skipped, the download ends at 100.
    QCOMPARE(values.last(), 100);
}

// A second start while the window is polling closes the meter and opens it again. The click
// returns only after at least 800 ms, so the pauses run inside it. Exactly one handle stays open,
// polling resumes, and the two readings are downloaded again.
void TstStartSequence::restartWhilePollingStopsAndPauses()
{
    simmeter::setStoredRecords(storedOhms(2));
    Window meter;
    meter.start();
    QTRY_COMPARE(model(meter.window, "backTableView")->rowCount(), 2);
    QTRY_VERIFY(requestsSent(simmeter::commandReadValue) > 0);

    QElapsedTimer restart;
    restart.start();
    meter.start();
    QVERIFY(restart.elapsed() >= 800);
    QCOMPARE(simmeter::closeCalls(), 1);
    QCOMPARE(simmeter::openCalls(), 2);
    QCOMPARE(simmeter::openHandleCount(), 1);
    QVERIFY(pollTimer(meter.window)->isActive());
    QCOMPARE(styleOf(meter.window, "readbackBtn"), startActiveStyle);
    QTRY_COMPARE(model(meter.window, "backTableView")->rowCount(), 2);
}

QTEST_MAIN(TstStartSequence)
#include "tst_startsequence.moc"
