// What one more live row costs as the live table grows, next to walking the whole table on
// every row, and what 100 000 live rows take in memory. Each row cost is measured with the
// table view shown and with the view detached from the model, which leaves the window's own
// share: the shown view resizes its columns to the contents of up to 1 000 rows for every row.
//
//   build/tests/bench/bench_liverow

#include "mainwindow.h"
#include "queuedtypes.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>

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
    const bool viewShown = state.range(1) != 0;
    if (!viewShown)
        table.view()->setModel(nullptr);
    state.SetLabel(viewShown ? "view shown" : "view detached");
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
    ->ArgsProduct({{1000, 10000, 100000}, {1, 0}})
    ->MinTime(0.5)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddLiveRowWalkingWholeTable)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 0}})
    ->MinTime(0.5)
    ->Unit(benchmark::kMicrosecond);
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
