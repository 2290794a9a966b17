// What saving a live table of 100 000 rows as a workbook takes, as the window saves it: the
// snapshot of the model, then the workbook. The counters give, in MiB, the process's resident size
// with the table filled, its peak during the saves, the difference, and the size of the file.
//
//   build/tests/bench/bench_export

#include "workbookwriter.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include <malloc.h>

namespace {

constexpr int liveRows = 100000;
constexpr int pollsPerSecond = 10;
const QVector<int> liveWideColumns{1, 4};
const QStringList liveHeaders{"序号", "时间", "模式", "量程", "电阻值"};
const QStringList ranges{"100μΩ", "1mΩ", "10mΩ", "100mΩ", "1Ω", "10Ω", "100Ω", "1kΩ", "10kΩ", "100kΩ"};

// Rows as a 100 ms polling interval leaves them: ten rows share a time stamp and the values wander.
void fillLiveTable(QStandardItemModel &model, int rows)
{
    const QDateTime start(QDate(2024, 1, 31), QTime(8, 0));
    for (int row = 0; row < rows; ++row) {
        const QString time = start.addSecs(row / pollsPerSecond).toString("yyyy-MM-dd hh:mm:ss");
        const QString value = row % 97 == 0 ? QStringLiteral("OL")
                                            : QString::number((row * 7919) % 100000 / 1000.0, 'f', 3) + "Ω";
        model.appendRow({new QStandardItem(QString::number(row + 1)), new QStandardItem(time),
                         new QStandardItem(row % 3 == 0 ? "手动" : "自动"),
                         new QStandardItem(ranges.at(row % ranges.size())), new QStandardItem(value)});
    }
}

// The kernel's figure for this process's resident size ("VmRSS") or its peak ("VmHWM"), in MiB.
double residentMiB(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, field.size() + 1, field + ':') == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return -1.0;
}

// Makes the peak start again from the present resident size, so that each run measures its own;
// the memory that earlier runs freed is handed back first, or it would stay counted as resident.
bool resetPeakResident()
{
    malloc_trim(0);
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return bool(clearRefs);
}

void exportLiveTable(benchmark::State &state)
{
    QStandardItemModel model(0, liveHeaders.size());
    model.setHorizontalHeaderLabels(liveHeaders);
    fillLiveTable(model, int(state.range(0)));
    QTemporaryDir folder;
    const QString path = folder.filePath("data.xlsx");
    if (!resetPeakResident()) {
        state.SkipWithError("the peak resident size cannot be reset");
        return;
    }
    const double tableMiB = residentMiB("VmRSS");

    for (auto _ : state) {
        const TableSnapshot table = snapshotOf(model);
        if (!saveWorkbook(table, path, liveWideColumns).saved) {
            state.SkipWithError("the workbook was not saved");
            break;
        }
    }

    const double peakMiB = residentMiB("VmHWM");
    state.counters["table_MiB"] = tableMiB;
    state.counters["peak_MiB"] = peakMiB;
    state.counters["export_MiB"] = peakMiB - tableMiB;
    state.counters["file_MiB"] = double(QFileInfo(path).size()) / 1048576.0;
}

} // namespace

BENCHMARK(exportLiveTable)->Arg(liveRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

BENCHMARK_MAIN();
