// What one more live row costs as the live table grows, next to walking the whole table on
// every row, and what 100 000 live rows take in memory.
//
//   build/tests/bench/bench_liverow

#include "mainwindow.h"
#include "queuedtypes.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

const QStringList modes{QStringLiteral("Auto")};
const QStringList ranges{QString::fromUtf8("1kΩ")};
const QStringList values{QString::fromUtf8("12.35mΩ")};

struct LiveTable
{
    // Shown, as on the bench: a hidden table view sizes its columns from every row instead of
    // the visible ones.
    LiveTable()
    {
        window.show();
        QCoreApplication::processEvents();
    }
    QTableView *view() { return window.findChild<QTableView *>("tableView"); }
    QStandardItemModel *model() { return qobject_cast<QStandardItemModel *>(view()->model()); }
    // The rows are added with the view looking away: with the view attached every row costs
    // the view's resizing of its columns to their contents, a fixed cost per row that would
    // make filling 100 000 rows take the better part of an hour.
    void fill(int rows)
    {
        QStandardItemModel *table = model();
        view()->setModel(nullptr);
        while (table->rowCount() < rows)
            window.handleRealTimeFinish(modes, ranges, values);
        view()->setModel(table);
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
    for (auto _ : state) {
        table.window.handleRealTimeFinish(modes, ranges, values);
        if (walk)
            walkWholeTable(model);
        state.PauseTiming();
        model->removeRow(model->rowCount() - 1);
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

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_MemoryOf100000LiveRows(benchmark::State &state)
{
    for (auto _ : state) {
        auto table = std::make_unique<LiveTable>();
        const long before = residentKiB();
        table->fill(100000);
        state.counters["MiB"] = double(residentKiB() - before) / 1024.0;
    }
}

} // namespace

BENCHMARK(BM_AddLiveRow)->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(0.5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddLiveRowWalkingWholeTable)->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(0.5)->Unit(benchmark::kMicrosecond);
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
