/*
 * Drives a MainWindow against the simulated meter through thousands of seeded, weighted random
 * steps and checks invariants after each one. Soak owns the window, a DialogAnswerer, a Heartbeat
 * and a MeterState that mirrors every fault it injects into simmeter. Each step picks an action,
 * works out beforehand whether a full download must follow, and performs the action. It then waits
 * 0 to 20 ms and asks brokenInvariant, which reads simmeter's misuse list, the heartbeat gap, the
 * poll timer and both tables. The mirror must change together with every simmeter setter, or the
 * download expectation goes wrong. TstSoak::soak runs the steps, prints the Tally summary, and
 * checks misuse once more after the window is destroyed.
 */
#include "hidnotifier.h"
#include "mainwindow.h"
#include "measurementrecord.h"
#include "queuedtypes.h"
#include "simmeter.h"
#include "windowtest.h"
#include "windowtesting.h"

#include <QAction>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

using namespace windowtesting;

// A long run of the whole window against a meter that misbehaves: operator actions, device
// notices and meter faults come in a seeded random order, and after every step the window must
// still hold up: no misuse of the HID library, no polling unless connected, a download the meter
// answered in full shown exactly, well-formed live rows, and an event loop that is never blocked
// longer than the meter's own pauses and reads explain.
//
// The meter runs at a fiftieth of real time (its 1000 ms read time-out takes 20 ms) and the
// window's pauses are shortened to match. SOAK_SEED and SOAK_STEPS replay a run.
class TstSoak : public WindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void soak();
};

namespace {

// Used when SOAK_SEED or SOAK_STEPS is unset or is not a whole number; environmentNumber falls
// back on these values.
constexpr quint32 defaultSeed = 20261215;
constexpr int defaultSteps = 2000;
constexpr double timeScale = 0.02;
// The meter's read time-out in meter time. Times timeScale it is 20 ms of real time. It feeds the
// blocking budget and decides whether a reply delay still lets a download through.
constexpr int meterTimeoutMs = 1000;
// The window's own default pauses; soakPauses scales each one by timeScale and truncates it to
// whole milliseconds.
const ReopenPauses meterPauses;
const ReopenPauses soakPauses{static_cast<unsigned long>(meterPauses.afterStopMs * timeScale),
                              static_cast<unsigned long>(meterPauses.afterCloseMs * timeScale)};
// The most reads one step can wait for: a poll in flight that a close waits out (2), a status
// query (1) and a download of 499 readings (34), twice over when an arrival runs the start
// sequence after its own query.
constexpr int mostReadsPerStep = 2 * (2 + 1 + 34);
// Scheduling and sanitizers on a loaded machine; generous, since a real block is far longer.
constexpr int blockingSlackMs = 1500;
// When a step's heartbeat stays silent for this long, the watchdog ends the process.
constexpr int hangLimitMs = 20000;
// How long wrongDownload keeps waiting for the stored table to match before it reports the first
// difference.
constexpr int downloadWaitMs = 5000;
// answersADownloadInFull expects a download only up to this many readings; randomStoredCount
// sometimes stores 500 to 600 to go beyond it.
constexpr int largestDownload = 499;

// Mode column texts that a well-formed live row may hold, in either language the run switches to.
const QStringList modeTexts{QStringLiteral("自动"), QStringLiteral("手动"), QStringLiteral("Auto"),
                            QStringLiteral("Manual")};
// Range column texts that a live row may hold; the empty text is among them.
const QStringList rangeTexts{QString(),           QStringLiteral("100kΩ"), QStringLiteral("10kΩ"),
                             QStringLiteral("1kΩ"), QStringLiteral("100Ω"),  QStringLiteral("10Ω"),
                             QStringLiteral("1Ω"),  QStringLiteral("100mΩ"), QStringLiteral("10mΩ"),
                             QStringLiteral("1mΩ"), QStringLiteral("100μΩ")};
// The time column must be a date and a time to the second, with nothing before or after.
const QRegularExpression timeText(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));

// Each step does one of these: an operator action, a device notice, plugging the meter, a fault
// injected into the meter, clearing all faults, or watching the live table.
enum class Action {
    Start,
    Stop,
    Interval,
    Clear,
    Close,
    English,
    Chinese,
    SaveLive,
    SaveStored,
    Arrival,
    Removal,
    Unplug,
    Replug,
    ReplyFault,
    DownloadReportFault,
    Delay,
    StoredReadings,
    Heal,
    Watch,
};

// One entry of the weighted draw: the action, the name used in tallies and failure messages, and
// its relative weight.
struct ActionKind
{
    Action action;
    const char *name;
    int weight;
};

// The weights sum to 84. So start is drawn with probability 7/84 = 1/12, while heal and watch are
// drawn 12/84 = 1/7 each.
const ActionKind actionKinds[] = {
    {Action::Start, "start", 7},
    {Action::Stop, "stop", 4},
    {Action::Interval, "interval change", 6},
    {Action::Clear, "clear", 3},
    {Action::Close, "close", 2},
    {Action::English, "English", 1},
    {Action::Chinese, "Chinese", 1},
    {Action::SaveLive, "save live table", 3},
    {Action::SaveStored, "save stored table", 3},
    {Action::Arrival, "arrival notice", 3},
    {Action::Removal, "removal notice", 2},
    {Action::Unplug, "unplug", 2},
    {Action::Replug, "replug", 5},
    {Action::ReplyFault, "reply fault", 7},
    {Action::DownloadReportFault, "download report fault", 3},
    {Action::Delay, "reply delay", 4},
    {Action::StoredReadings, "new stored readings", 4},
    {Action::Heal, "faults cleared", 12},
    {Action::Watch, "watching the live table", 12},
};

// The commands a reply fault can target. heal clears all of them, but only faults on commandQuery
// and commandReadBack stop a download from being expected.
const unsigned char commands[] = {simmeter::commandQuery, simmeter::commandReadBack, simmeter::commandReadValue,
                                  simmeter::commandReadMode};

// Name of a fault kind for the tallies and messages; any value outside the enumeration gives "?".
const char *faultName(simmeter::Fault kind)
{
    switch (kind) {
    case simmeter::Fault::None:
        return "none";
    case simmeter::Fault::Silent:
        return "silence";
    case simmeter::Fault::ReadError:
        return "read error";
    case simmeter::Fault::Short:
        return "short reply";
    case simmeter::Fault::WrongMarker:
        return "wrong marker";
    case simmeter::Fault::WrongType:
        return "wrong type";
    case simmeter::Fault::WrongModeByte:
        return "wrong mode byte";
    case simmeter::Fault::WrongTrailer:
        return "wrong trailer";
    case simmeter::Fault::Garbage:
        return "garbage";
    }
    return "?";
}

// Parses the variable as an unsigned number. An unset, empty or non-numeric value gives the
// fallback. SOAK_STEPS goes through the same parse and is then cast to int.
quint32 environmentNumber(const char *name, quint32 fallback)
{
    bool ok = false;
    const quint32 value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

// Counts the GUI thread's heartbeats: the longest gap since the last reset tells how long the
// event loop was blocked, and a watchdog thread ends the process, naming the step, when the
// loop stops answering altogether (the test would otherwise hang without a word).
class Heartbeat
{
public:
    // The 5 ms timer beats on the GUI thread, so a long gap means the loop could not run it. reset
    // runs before the watchdog starts; otherwise the watchdog could read the initial lastBeat of 0
    // as an enormous silence.
    explicit Heartbeat(quint32 seed) : seed(seed)
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { beat(); });
        timer.start(5);
        reset();
        watchdog = std::thread([this] { watch(); });
    }
    // The watchdog notices stopping only after its current 100 ms sleep, so destruction can wait
    // that long.
    ~Heartbeat()
    {
        stopping = true;
        watchdog.join();
    }

    // Stores the step for the watchdog's message and restarts the gap measurement, so longestGapMs
    // covers only this step.
    void enterStep(int number, const char *name)
    {
        step = number;
        stepName = name;
        reset();
    }
    // The longest the loop went without a beat since the step began, up to now.
    qint64 longestGapMs()
    {
        // Beating once here counts a block that is still in progress, not yet followed by a timer
        // beat, toward the gap.
        beat();
        return longestGap.load();
    }

private:
    // Uses the steady clock, so changes to the wall clock cannot fake or hide a gap.
    static qint64 nowMs()
    {
        using std::chrono::milliseconds;
        return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void reset()
    {
        lastBeat = nowMs();
        longestGap = 0;
    }
    // exchange stores now and returns the previous beat in one atomic step. For example, beats at
    // 100 ms and 160 ms give a gap of 60 ms. Only the GUI thread writes longestGap, so the
    // compare-then-store needs no retry loop.
    void beat()
    {
        const qint64 now = nowMs();
        const qint64 gap = now - lastBeat.exchange(now);
        if (gap > longestGap)
            longestGap = gap;
    }
    // Runs on its own thread and checks every 100 ms. _Exit ends the process without running
    // destructors or flushing streams, which is why stderr is flushed by hand first.
    void watch()
    {
        while (!stopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const qint64 silent = nowMs() - lastBeat.load();
            if (silent > hangLimitMs) {
                std::fprintf(stderr, "soak: seed %u, step %d (%s): the window has not answered for %lld ms\n", seed,
                             step.load(), stepName.load(), static_cast<long long>(silent));
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    const quint32 seed;
    QTimer timer;
    // Written by the GUI thread and read by the watchdog; this is why these fields are atomic.
    std::atomic<qint64> lastBeat{0};
    std::atomic<qint64> longestGap{0};
    std::atomic<int> step{0};
    // Points at the string literals in actionKinds, so the pointer stays valid for the whole run.
    std::atomic<const char *> stepName{"start-up"};
    std::atomic<bool> stopping{false};
    std::thread watchdog;
};

// What the meter is doing wrong at the moment, as far as a download depends on it.
struct MeterState
{
    // Mirrors simmeter::setAttached; plug updates it whether or not a notice follows.
    bool attached = true;
    // Latest fault per command. An entry of None counts as clean, the same as a missing entry.
    std::map<unsigned char, simmeter::Fault> replyFaults;
    std::map<int, simmeter::Fault> downloadReportFaults;
    int replyDelayMs = 0;
    std::vector<simmeter::Record> stored;

    // True only when nothing a download reads can fail: the meter is attached, query and read-back
    // replies are unspoiled, no report is spoiled, the delay is under the time-out, and 1 to 499
    // readings are stored. For example, a 999 ms delay still counts and 1000 ms does not. Faults
    // on the value and mode commands do not matter here.
    bool answersADownloadInFull() const
    {
        const auto clean = [this](unsigned char command) {
            const auto found = replyFaults.find(command);
            return found == replyFaults.end() || found->second == simmeter::Fault::None;
        };
        return attached && clean(simmeter::commandQuery) && clean(simmeter::commandReadBack)
               && downloadReportFaults.empty() && replyDelayMs < meterTimeoutMs && !stored.empty()
               && stored.size() <= largestDownload;
    }
};

// Counts for the final summary. downloadsChecked and liveRowsChecked also feed the closing checks
// of a full-length run.
struct Tally
{
    std::map<QByteArray, int> actions;
    std::map<QByteArray, int> faults;
    int downloadsChecked = 0;
    int readingsChecked = 0;
    int liveRowsChecked = 0;
    // The largest per-step gap in the heartbeat seen in the whole run.
    qint64 longestBlockMs = 0;
};

// One soak run. random is seeded from the same seed that is passed to the heartbeat, and every
// draw in the run comes from it.
class Soak
{
public:
    // Sets the meter's time scale and real time-out waiting before any start opens the meter, and
    // shortens the window's pauses to match. It starts with a 100 ms poll interval and 20 stored
    // readings, so the first start has something to download.
    explicit Soak(quint32 seed) : seed(seed), random(seed), heartbeat(seed)
    {
        simmeter::setTimeScale(timeScale);
        simmeter::setWaitRealTimeout(true);
        window.setReopenPauses(soakPauses);
        deliverLanguageChange();
        spinBox()->setValue(100);
        setStoredReadings(20);
    }

    // Runs one step; an empty answer means every invariant still holds.
    QString step(int number)
    {
        const ActionKind &kind = pickAction();
        heartbeat.enterStep(number, kind.name);
        ++tally.actions[kind.name];
        // Start, an arrival notice, and a Watch that will press start all run the start sequence.
        // The decision is made before perform, because Watch presses start only while the poll
        // timer is stopped.
        const bool runsStartSequence = kind.action == Action::Start || kind.action == Action::Arrival
                                       || (kind.action == Action::Watch && !pollTimer(window)->isActive());
        // A download is required only when the meter would answer it in full. With any fault in
        // the way, the stored table goes unchecked for this step.
        const bool downloadExpected = runsStartSequence && meter.answersADownloadInFull();
        const QString detail = perform(kind.action);
        // A random short wait lets queued signals land at varied points before the checks run.
        QTest::qWait(uniform(0, 20));

        const QString failure = brokenInvariant(downloadExpected);
        if (failure.isEmpty())
            return QString();
        // For example: "seed 20261215, step 17 (interval change, 130 ms): …".
        return QStringLiteral("seed %1, step %2 (%3%4): %5")
            .arg(seed)
            .arg(number)
            .arg(QString::fromLatin1(kind.name), detail.isEmpty() ? QString() : QStringLiteral(", ") + detail, failure);
    }

    const Tally &checked() const { return tally; }

    // Polls are counted from simmeter's record of read-value requests, not from the tally. faults
    // adds up every injected fault, including download report faults and delays.
    QString summary(int steps, qint64 elapsedMs)
    {
        int faults = 0;
        QStringList perAction;
        for (const auto &[name, count] : tally.actions) {
            perAction << QStringLiteral("%1 %2").arg(QString::fromLatin1(name)).arg(count);
        }
        QStringList perFault;
        for (const auto &[name, count] : tally.faults) {
            faults += count;
            perFault << QStringLiteral("%1 %2").arg(QString::fromLatin1(name)).arg(count);
        }
        return QStringLiteral("seed %1: %2 steps in %3 s; actions: %4; faults injected: %5 (%6); "
                              "%7 polls, %8 downloads checked in full (%9 readings), %10 live rows checked, "
                              "%11 dialogs answered; longest block of the event loop %12 ms; misuse seen: %13")
            .arg(seed)
            .arg(steps)
            .arg(double(elapsedMs) / 1000.0, 0, 'f', 1)
            .arg(perAction.join(QStringLiteral(", ")))
            .arg(faults)
            .arg(perFault.join(QStringLiteral(", ")))
            .arg(requestsSent(simmeter::commandReadValue))
            .arg(tally.downloadsChecked)
            .arg(tally.readingsChecked)
            .arg(tally.liveRowsChecked)
            .arg(dialogs.shown.size() + dialogs.fileDialogs.size())
            .arg(tally.longestBlockMs)
            .arg(simmeter::misuse().empty() ? QStringLiteral("none") : QStringLiteral("some"));
    }

private:
    // Both bounds are inclusive.
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    // Draws 1 to 100, so chance(80) is true for draws 1 to 80.
    bool chance(int percent) { return uniform(1, 100) <= percent; }
    QSpinBox *spinBox() { return part<QSpinBox>(window, "spinBox"); }
    void trigger(const char *action) { part<QAction>(window, action)->trigger(); }
    void click(const char *button) { part<QPushButton>(window, button)->click(); }
    QStandardItemModel *liveTable() { return model(window, "tableView"); }
    QStandardItemModel *storedTable() { return model(window, "backTableView"); }

    // Draws 1 to 84 and subtracts weights in table order until the pick is used up. For example, a
    // draw of 10 passes start (7), which leaves 3, and stop (4) then takes it. The last return is
    // not reached while total is the sum over the same table.
    const ActionKind &pickAction()
    {
        int total = 0;
        for (const ActionKind &kind : actionKinds)
            total += kind.weight;
        int pick = uniform(1, total);
        for (const ActionKind &kind : actionKinds) {
            pick -= kind.weight;
            if (pick <= 0)
                return kind;
        }
        return actionKinds[0];
    }

    // Returns a detail for the failure message, or an empty string when there is nothing to add.
    QString perform(Action action)
    {
        switch (action) {
        case Action::Start:
            click("readbackBtn");
            return QString();
        case Action::Stop:
            click("pushButton");
            return QString();
        case Action::Interval: {
            // Nine intervals in ten stay within 100 to 150 ms, so polls come often; the rest go up
            // to 1000 ms.
            const int interval = chance(90) ? uniform(100, 150) : uniform(151, 1000);
            spinBox()->setValue(interval);
            return QStringLiteral("%1 ms").arg(interval);
        }
        case Action::Clear:
            trigger("clearAct");
            return QString();
        case Action::Close:
            trigger("closeAct");
            return QString();
        case Action::English:
        case Action::Chinese:
            // english decides which answer save gives to the window's question dialogs.
            english = action == Action::English;
            trigger(english ? "EnglishAct" : "ChineseAct");
            deliverLanguageChange();
            return QString();
        case Action::SaveLive:
        case Action::SaveStored:
            return save(action == Action::SaveLive ? "saveRealBtn" : "saveBackBtn");
        case Action::Arrival:
            notice("add");
            return QString();
        case Action::Removal:
            notice("remove");
            return QString();
        case Action::Unplug:
            return plug(false);
        case Action::Replug:
            return plug(true);
        case Action::ReplyFault:
            return injectReplyFault();
        case Action::DownloadReportFault:
            return injectDownloadReportFault();
        case Action::Delay:
            return delayReplies();
        case Action::StoredReadings:
            return setStoredReadings(randomStoredCount());
        case Action::Heal:
            heal();
            return QString();
        case Action::Watch: {
            // An operator who sees the live table stand still presses start again.
            const bool restarted = !pollTimer(window)->isActive();
            if (restarted)
                click("readbackBtn");
            const int watchMs = uniform(100, 300);
            // This wait gives polls time to add live rows for wrongLiveRow to check.
            QTest::qWait(watchMs);
            return QStringLiteral("%1%2 ms").arg(restarted ? QStringLiteral("start, then ") : QString()).arg(watchMs);
        }
        }
        return QString();
    }

    // Calls handleNotice on the window's HidNotifier with "add" or "remove".
    void notice(const QByteArray &action) { window.findChild<HidNotifier *>()->handleNotice(action.constData()); }

    // The meter goes or comes back, mostly with the notice the system would send.
    QString plug(bool attached)
    {
        // The mirror and simmeter change first. One time in five, no notice follows at all.
        meter.attached = attached;
        simmeter::setAttached(attached);
        if (!chance(80))
            return QStringLiteral("no notice");
        notice(attached ? "add" : "remove");
        return QStringLiteral("with notice");
    }

    // Six choices in ten save into the temporary directory, two cancel with an empty name, and two
    // aim at /proc, where creating a file fails. saves counts only named files, which keeps every
    // name unique.
    QString save(const char *button)
    {
        const int choice = uniform(0, 9);
        const QString fileName = choice < 6 ? files.filePath(QStringLiteral("soak-%1.xlsx").arg(++saves))
                                 : choice < 8 ? QString()
                                              : QStringLiteral("/proc/soak-%1.xlsx").arg(++saves);
        dialogs.setAnswer(english ? QStringLiteral("No") : QStringLiteral("否"));
        dialogs.setFileName(fileName);
        click(button);
        // Clearing the name again makes the file dialog that probeConnected opens cancel.
        dialogs.setFileName(QString());
        return fileName.isEmpty() ? QStringLiteral("cancelled") : fileName;
    }

    simmeter::Fault randomFault()
    {
        using simmeter::Fault;
        // None is left out, so each injection really spoils a reply.
        static const Fault kinds[] = {Fault::Silent,      Fault::ReadError, Fault::Short,         Fault::Garbage,
                                      Fault::WrongMarker, Fault::WrongType, Fault::WrongModeByte, Fault::WrongTrailer};
        return kinds[uniform(0, int(std::size(kinds)) - 1)];
    }

    // Random bytes, half of the time behind a valid marker and type, so that they get past the
    // first look and the record decoder sees them.
    std::vector<unsigned char> garbage(unsigned char command)
    {
        // Between 0 and 64 random bytes. Half the time, when there are at least 6, bytes 1 and 5
        // are set (and byte 6 for a mode reply).
        std::vector<unsigned char> bytes(std::size_t(uniform(0, 64)));
        for (unsigned char &byte : bytes)
            byte = static_cast<unsigned char>(uniform(0, 255));
        if (bytes.size() >= 6 && chance(50)) {
            bytes[1] = 0xAB;
            bytes[5] = command == simmeter::commandReadValue ? 0x52 : 0x54;
            if (command == simmeter::commandReadMode && bytes.size() > 6)
                bytes[6] = 0x0A;
        }
        return bytes;
    }

    QString injectReplyFault()
    {
        const unsigned char command = commands[uniform(0, int(std::size(commands)) - 1)];
        simmeter::ReplyFault fault(randomFault());
        // A short reply keeps 0 to 12 bytes.
        if (fault.kind == simmeter::Fault::Short)
            fault.length = std::size_t(uniform(0, 12));
        if (fault.kind == simmeter::Fault::Garbage)
            fault = simmeter::ReplyFault(garbage(command));
        // A spoiled value reply may still decode as a reading. Its possible values join liveValues
        // before the fault reaches the meter, so any row it produces is already allowed.
        if (command == simmeter::commandReadValue) {
            valueReplyFault = fault;
            allowLiveValues();
        }
        simmeter::setReplyFault(command, fault);
        meter.replyFaults[command] = fault.kind;
        ++tally.faults[faultName(fault.kind)];
        return QStringLiteral("%1 on command %2")
            .arg(QString::fromLatin1(faultName(fault.kind)))
            .arg(command, 2, 16, QLatin1Char('0'));
    }

    // Spoils one of the 34 reports that a 499-reading download can take (0 to 33). A smaller
    // download never reads a high report, yet any entry still stops answersADownloadInFull until
    // the next heal.
    QString injectDownloadReportFault()
    {
        using simmeter::Fault;
        static const Fault kinds[] = {Fault::Silent, Fault::ReadError, Fault::Short, Fault::Garbage};
        const int report = uniform(0, 33);
        simmeter::ReplyFault fault(kinds[uniform(0, int(std::size(kinds)) - 1)]);
        if (fault.kind == Fault::Short)
            fault.length = std::size_t(uniform(0, 63));
        if (fault.kind == Fault::Garbage)
            fault = simmeter::ReplyFault(garbage(simmeter::commandReadBack));
        simmeter::setDownloadReportFault(report, fault);
        meter.downloadReportFaults[report] = fault.kind;
        ++tally.faults[QByteArray("download ") + faultName(fault.kind)];
        return QStringLiteral("%1 on report %2").arg(QString::fromLatin1(faultName(fault.kind))).arg(report);
    }

    // Mostly close to the time-out, on either side of it.
    QString delayReplies()
    {
        // Seven delays in ten fall within 100 ms of the time-out, for example 950 or 1050 ms; the
        // rest are 0 to 300 ms.
        const int delayMs = chance(70) ? uniform(meterTimeoutMs - 100, meterTimeoutMs + 100) : uniform(0, 300);
        simmeter::setReplyDelayMs(delayMs);
        meter.replyDelayMs = delayMs;
        ++tally.faults[delayMs < meterTimeoutMs ? "reply close to the time-out or slow" : "reply after the time-out"];
        return QStringLiteral("%1 ms").arg(delayMs);
    }

    // Clears every fault in simmeter and in the mirror. The report faults to clear come from the
    // mirror, which holds every report spoiled since the last heal. liveValues is kept, because
    // rows already shown stay in the table.
    void heal()
    {
        for (unsigned char command : commands)
            simmeter::setReplyFault(command, {});
        for (const auto &entry : meter.downloadReportFaults)
            simmeter::setDownloadReportFault(entry.first, {});
        simmeter::setReplyDelayMs(0);
        meter.replyFaults.clear();
        meter.downloadReportFaults.clear();
        meter.replyDelayMs = 0;
        valueReplyFault = {};
    }

    // 10% give none, 40% give 1 to 30, 42% give 31 to 499, and 8% give 500 to 600, which is beyond
    // any expected download.
    int randomStoredCount()
    {
        const int pick = uniform(1, 100);
        if (pick <= 10)
            return 0;
        if (pick <= 50)
            return uniform(1, 30);
        return pick <= 92 ? uniform(31, largestDownload) : uniform(500, 600);
    }

    // Readings the decoder can show: a defined unit, any count, any scale.
    simmeter::Record randomReading()
    {
        static const unsigned char units[] = {0, 1, 2, 4};
        static const unsigned char divisors[] = {1, 2, 4, 8};
        return {static_cast<unsigned char>(uniform(0, 255)), static_cast<unsigned char>(uniform(0, 255)),
                static_cast<unsigned char>(uniform(0, 3) << 4 | units[uniform(0, 3)]),
                static_cast<unsigned char>(uniform(0, 1) << 4 | divisors[uniform(0, 3)])};
    }

    // Replaces the stored readings and the live reading together, allows the new live values
    // again, and sets a random mode and range. simmeter and the mirror receive the same list.
    QString setStoredReadings(int count)
    {
        meter.stored.clear();
        for (int k = 0; k < count; ++k)
            meter.stored.push_back(randomReading());
        simmeter::setStoredRecords(meter.stored);
        liveValue = randomReading();
        simmeter::setValueRecord(liveValue);
        allowLiveValues();
        simmeter::setModeRange(static_cast<unsigned char>(uniform(0, 1)), static_cast<unsigned char>(uniform(0, 11)));
        return QStringLiteral("%1 readings").arg(count);
    }

    // The values live rows may show from now on: the meter's reading, and what a value reply
    // that the present fault cuts or replaces shows when it still passes as one.
    void allowLiveValues()
    {
        // The meter's plain reading is always allowed.
        allowLiveValue({liveValue[0], liveValue[1], liveValue[2], liveValue[3]});
        const simmeter::ReplyFault &fault = valueReplyFault;
        // Holds the first 12 bytes that the spoiled value reply carries, padded with zeros.
        std::array<unsigned char, 12> reply{};
        if (fault.kind == simmeter::Fault::Garbage) {
            std::copy_n(fault.bytes.begin(), std::min(fault.bytes.size(), reply.size()), reply.begin());
        } else if (fault.kind == simmeter::Fault::Short) {
            const std::array<unsigned char, 12> whole{0xEE, 0xAB, 0xCD, 0xEE, 0xEE, 0x52, liveValue[0],
                                                      liveValue[1], liveValue[2], liveValue[3], 0xEE, 0xEE};
            std::copy_n(whole.begin(), std::min(fault.length, whole.size()), reply.begin());
        } else {
            return;
        }
        // A reply can pass as a value only if bytes 1 and 5 match; its bytes 6 to 9 are then the
        // reading it shows. For example, a short reply of 10 bytes keeps the whole reading, while
        // one of 8 bytes keeps two reading bytes and then two zeros.
        if (reply[1] == 0xAB && reply[5] == 0x52)
            allowLiveValue({reply[6], reply[7], reply[8], reply[9]});
    }

    // Only records that decode as live readings add a text. Any other record adds nothing, so a
    // row showing its text fails the check.
    void allowLiveValue(const MeasurementRecord &record)
    {
        if (const auto text = decodeMeasurementRecord(record, RecordVariant::Live))
            liveValues.insert(*text);
    }

    // Checks in this order: misuse, blocking, polling while disconnected, the download, then live
    // rows. The first broken rule is reported.
    QString brokenInvariant(bool downloadExpected)
    {
        const std::vector<std::string> misuse = simmeter::misuse();
        if (!misuse.empty())
            return QStringLiteral("misuse of the HID library: %1").arg(QString::fromStdString(misuse.front()));

        const qint64 blockedMs = heartbeat.longestGapMs();
        tally.longestBlockMs = std::max(tally.longestBlockMs, blockedMs);
        // Both pauses, plus 74 reads at 20 ms each (1480 ms), plus 1500 ms of slack.
        const qint64 budgetMs =
            qint64((soakPauses.afterStopMs + soakPauses.afterCloseMs) + mostReadsPerStep * meterTimeoutMs * timeScale)
            + blockingSlackMs;
        if (blockedMs > budgetMs)
            return QStringLiteral("the event loop was blocked for %1 ms (at most %2 ms expected)")
                .arg(blockedMs)
                .arg(budgetMs);

        // probeConnected clicks a save button, so it runs only while the timer is active.
        if (pollTimer(window)->isActive() && !probeConnected())
            return QStringLiteral("the poll timer runs while the meter is not marked connected");

        if (downloadExpected) {
            const QString wrong = wrongDownload();
            if (!wrong.isEmpty())
                return wrong;
        }
        return wrongLiveRow();
    }

    // The save buttons only answer while the window marks the meter connected: the file dialog
    // (cancelled here) or the empty-table notice shows that it does.
    bool probeConnected()
    {
        // Every step that has a running timer adds a dialog here, and that dialog is counted in
        // the summary's total.
        const int before = dialogs.shown.size() + dialogs.fileDialogs.size();
        dialogs.setFileName(QString());
        click("saveRealBtn");
        return dialogs.shown.size() + dialogs.fileDialogs.size() > before;
    }

    // Each stored record is decoded as a stored reading. A row whose number column is wrong shows
    // as "(row number n)", so a misnumbered row also mismatches. The table is checked every 10 ms
    // for up to 5 s. On failure it names the first differing row; for example, with 20 expected
    // and 12 shown, all matching, it reports row 13 as "" instead of the 13th value.
    QString wrongDownload()
    {
        QStringList expected;
        for (const simmeter::Record &record : meter.stored)
            expected << *decodeMeasurementRecord({record[0], record[1], record[2], record[3]}, RecordVariant::Stored);
        const auto shown = [this] {
            QStringList values;
            for (int row = 0; row < storedTable()->rowCount(); ++row) {
                if (storedTable()->index(row, 0).data().toString() != QString::number(row + 1))
                    values << QStringLiteral("(row number %1)").arg(storedTable()->index(row, 0).data().toString());
                else
                    values << storedTable()->index(row, 1).data().toString();
            }
            return values;
        };
        QElapsedTimer waited;
        waited.start();
        while (shown() != expected && waited.elapsed() < downloadWaitMs)
            QTest::qWait(10);
        const QStringList values = shown();
        if (values != expected) {
            int row = 0;
            while (row < values.size() && row < expected.size() && values[row] == expected[row])
                ++row;
            return QStringLiteral("a download of %1 readings shows %2 rows; row %3 is \"%4\", not \"%5\"")
                .arg(expected.size())
                .arg(values.size())
                .arg(row + 1)
                .arg(values.value(row), expected.value(row));
        }
        // A full download must also show its count and a progress of 100.
        if (text(window, "numSavedEdit") != QString::number(expected.size())
            || part<QProgressBar>(window, "progressBar")->value() != 100)
            return QStringLiteral("a full download of %1 readings shows count %2 and progress %3")
                .arg(expected.size())
                .arg(text(window, "numSavedEdit"))
                .arg(part<QProgressBar>(window, "progressBar")->value());
        ++tally.downloadsChecked;
        tally.readingsChecked += expected.size();
        return QString();
    }

    // Rows added since the last look: numbered on from the row before, a time, a mode, a range
    // and a value the meter sent.
    QString wrongLiveRow()
    {
        // checkedRows carries over between steps, so each row is checked once. A different model,
        // or fewer rows than before (as after a clear), starts again at row 0.
        QStandardItemModel *table = liveTable();
        if (table != checkedTable || table->rowCount() < checkedRows) {
            checkedTable = table;
            checkedRows = 0;
        }
        for (; checkedRows < table->rowCount(); ++checkedRows) {
            const QStringList cells = rowTexts(table, checkedRows);
            // Five cells: the running number, a time, a known mode, a known range, and a value
            // allowed so far.
            const bool wellFormed = cells.size() == 5 && cells[0] == QString::number(checkedRows + 1)
                                    && timeText.match(cells[1]).hasMatch() && modeTexts.contains(cells[2])
                                    && rangeTexts.contains(cells[3]) && liveValues.contains(cells[4]);
            if (!wellFormed)
                return QStringLiteral("live row %1 is \"%2\"")
                    .arg(checkedRows + 1)
                    .arg(cells.join(QStringLiteral("\", \"")));
            ++tally.liveRowsChecked;
        }
        return QString();
    }

    const quint32 seed;
    std::mt19937 random;
    MainWindow window;
    DialogAnswerer dialogs;
    Heartbeat heartbeat;
    QTemporaryDir files;
    MeterState meter;
    // The reading that the meter's value replies carry when nothing spoils them.
    simmeter::Record liveValue{};
    // The fault on value replies at present; heal resets it, and allowLiveValues reads it.
    simmeter::ReplyFault valueReplyFault;
    // Every live value text allowed since the start of the run.
    QSet<QString> liveValues;
    bool english = true;
    int saves = 0;
    // Compared only as a pointer, to notice that the live table's model was replaced.
    QStandardItemModel *checkedTable = nullptr;
    int checkedRows = 0;
    Tally tally;
};

} // namespace

namespace {

// The offscreen platform says so for every file dialog the run opens, hundreds of times.
QtMessageHandler testMessageHandler = nullptr;
// Drops only that exact message and passes every other message to the handler installed before it.
void dropFileDialogNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    testMessageHandler(type, context, message);
}

} // namespace

// Installs the filter once for the whole test and keeps the previous handler to forward to.
void TstSoak::initTestCase()
{
    registerQueuedTypes();
    testMessageHandler = qInstallMessageHandler(dropFileDialogNoise);
}

// QVERIFY2 returns at the first failing step, with the seed and step number in its message.
void TstSoak::soak()
{
    const quint32 seed = environmentNumber("SOAK_SEED", defaultSeed);
    const int steps = int(environmentNumber("SOAK_STEPS", defaultSteps));
    QElapsedTimer elapsed;
    elapsed.start();
    {
        // The run lives in its own scope, so the window is destroyed before the final misuse
        // check.
        Soak run(seed);
        for (int number = 1; number <= steps; ++number) {
            const QString failure = run.step(number);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        qInfo("%s", qPrintable(run.summary(steps, elapsed.elapsed())));
        // Every invariant holds trivially in a run in which no download or poll came through; a
        // whole run answers both by the hundred.
        if (steps >= defaultSteps) {
            // These closing checks apply only to runs of at least the default length.
            QVERIFY2(run.checked().downloadsChecked > 0, "no download was answered in full");
            QVERIFY2(run.checked().liveRowsChecked > 0, "no poll added a live row");
        }
    }
    // The window is gone, with its threads: nothing it left behind touched the meter.
    const std::vector<std::string> misuse = simmeter::misuse();
    QVERIFY2(misuse.empty(), misuse.empty() ? "" : misuse.front().c_str());
}

QTEST_MAIN(TstSoak)
#include "tst_soak.moc"
