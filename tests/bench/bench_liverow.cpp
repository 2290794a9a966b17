// What one more live row costs as the live table grows, next to walking the whole table on
// every row; what filling the stored table with a download of 499 readings costs; and what
// 100 000 live rows take in memory. Each cost is measured three ways: with the table view
// detached from the model, which leaves the window's own share; with the view shown, counting
// the sizing of its columns that the row sets off and that the view does before it paints; and
// shown with the event loop's turn after the row, which repaints the table.
//
//   build/tests/bench/bench_liverow

#include "mainwindow.h"
#include "queuedtypes.h"
#include "simmeter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

namespace {

const QStringList modes{QStringLiteral("Auto")};
const QStringList ranges{QString::fromUtf8("1kΩ")};
const QStringList values{QString::fromUtf8("12.35mΩ")};
constexpr int storedReadings = 499;

// The benchmarks' second argument (the only one of the stored fill's).
enum class Shown { detached = 0, sized = 1, repainted = 2 };

const char *labelOf(Shown shown)
{
    switch (shown) {
    case Shown::detached:
        return "view detached";
    case Shown::sized:
        return "view shown";
    case Shown::repainted:
        return "view shown, repainted";
    }
    return "";
}

struct LiveTable
{
    // Shown, as on the bench: a hidden table view sizes its columns from every row instead of
    // the visible ones.
    LiveTable()
    {
        window.show();
        QCoreApplication::processEvents();
    }
    QTableView *view(const char *name = "tableView") { return window.findChild<QTableView *>(name); }
    QStandardItemModel *model(const char *name = "tableView")
    {
        return qobject_cast<QStandardItemModel *>(view(name)->model());
    }
    // The rows are added with the view looking away: with the view attached every row costs
    // the view's sizing of its columns to their contents, which would make filling 100 000 rows
    // take long.
    void fill(int rows)
    {
        QStandardItemModel *table = model();
        view()->setModel(nullptr);
        while (table->rowCount() < rows)
            window.handleRealTimeFinish(modes, ranges, values);
        view()->setModel(table);
        QCoreApplication::processEvents();
    }
    void detachIf(Shown shown, const char *name)
    {
        if (shown == Shown::detached)
            view(name)->setModel(nullptr);
    }
    // What the event loop does after a row before the benchmark's next one: a shown view sizes
    // its columns when it paints, or sooner when asked for their widths, as here.
    void settle(Shown shown, const char *name)
    {
        if (shown == Shown::sized)
            view(name)->horizontalHeader()->length();
        else if (shown == Shown::repainted)
            QCoreApplication::processEvents();
    }

    MainWindow window;
};

// Centring and locking every cell of the table, as a walk over the whole table does it.
void walkWholeTable(QStandardItemModel *model)
{
    for (int row = 0; row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column) {
            QStandardItem *cell = model->item(row, column);
            cell->setData(Qt::AlignCenter, Qt::TextAlignmentRole);
            cell->setEditable(false);
        }
}

void addLiveRow(benchmark::State &state, bool walk)
{
    LiveTable table;
    table.fill(int(state.range(0)));
    QStandardItemModel *model = table.model();
    const auto shown = Shown(state.range(1));
    table.detachIf(shown, "tableView");
    state.SetLabel(labelOf(shown));
    for (auto _ : state) {
        table.window.handleRealTimeFinish(modes, ranges, values);
        if (walk)
            walkWholeTable(model);
        table.settle(shown, "tableView");
        state.PauseTiming();
        model->removeRow(model->rowCount() - 1);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_AddLiveRow(benchmark::State &state)
{
    addLiveRow(state, false);
}

void BM_AddLiveRowWalkingWholeTable(benchmark::State &state)
{
    addLiveRow(state, true);
}

// The stored table as a download of 499 readings leaves it, the meter's own texts included:
// the start button connects to the simulated meter, which holds 499 readings, and polling is
// stopped once they are shown.
QStringList downloadStoredReadings(LiveTable &table)
{
    std::vector<simmeter::Record> records;
    for (int k = 1; k <= storedReadings; ++k)
        records.push_back({static_cast<unsigned char>(k & 0xFF), static_cast<unsigned char>(k >> 8), 0x12, 0x01});
    simmeter::reset();
    simmeter::setStoredRecords(records);
    table.window.findChild<QPushButton *>("readbackBtn")->click();
    QStandardItemModel *stored = table.model("backTableView");
    QElapsedTimer waited;
    waited.start();
    while (stored->rowCount() < storedReadings || !stored->item(storedReadings - 1, 1)) {
        if (waited.hasExpired(10000))
            qFatal("the download of %d readings did not arrive", storedReadings);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    table.window.findChild<QPushButton *>("pushButton")->click();
    QStringList texts;
    for (int row = 0; row < storedReadings; ++row)
        texts << stored->item(row, 1)->text();
    return texts;
}

// A download fills the stored table row by row, after the start sequence has emptied it.
void BM_FillStoredTable(benchmark::State &state)
{
    LiveTable table;
    const QStringList texts = downloadStoredReadings(table);
    QStandardItemModel *stored = table.model("backTableView");
    const auto shown = Shown(state.range(0));
    table.detachIf(shown, "backTableView");
    state.SetLabel(labelOf(shown));
    for (auto _ : state) {
        state.PauseTiming();
        stored->removeRows(0, stored->rowCount());
        QCoreApplication::processEvents();
        state.ResumeTiming();
        table.window.handleReadBackFinish(texts, true);
        table.settle(shown, "backTableView");
    }
}

double heapInUseMiB()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

void BM_MemoryOf100000LiveRows(benchmark::State &state)
{
    for (auto _ : state) {
        auto table = std::make_unique<LiveTable>();
        const double before = heapInUseMiB();
        table->fill(100000);
        state.counters["MiB"] = heapInUseMiB() - before;
    }
}

} // namespace

BENCHMARK(BM_AddLiveRow)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 2, 0}})
    ->MinTime(0.5)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddLiveRowWalkingWholeTable)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 2, 0}})
    ->MinTime(0.5)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillStoredTable)->Arg(1)->Arg(2)->Arg(0)->MinTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryOf100000LiveRows)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    registerQueuedTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
