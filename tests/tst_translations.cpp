#include <QDir>
#include <QFileInfo>
#include <QResource>
#include <QTranslator>
#include <QtTest>

class TstTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bundleHoldsBothCatalogues();
    void catalogueIsStoredUncompressed_data();
    void catalogueIsStoredUncompressed();
    void englishCatalogue_data();
    void englishCatalogue();
    void englishShowsSaveCaptionInChinese();
    void chineseCatalogue_data();
    void chineseCatalogue();
    void pluralRule_data();
    void pluralRule();

private:
    QTranslator english;
    QTranslator chinese;
};

namespace {
const QString englishPath = QStringLiteral(":/lang_en.qm");
const QString chinesePath = QStringLiteral(":/lang_zh.qm");
const char *const saveCaption = "保存Excel文件";

void addRow(const char *context, const char *source, const char *expected)
{
    QTest::addRow("%s %s", context, source) << QByteArray(context) << QByteArray(source) << QString::fromUtf8(expected);
}
}

void TstTranslations::initTestCase()
{
    QVERIFY(english.load(englishPath));
    QVERIFY(chinese.load(chinesePath));
}

void TstTranslations::bundleHoldsBothCatalogues()
{
    const QStringList entries = QDir(QStringLiteral(":/")).entryList({QStringLiteral("*.qm")}, QDir::Files);
    QCOMPARE(entries, QStringList({QStringLiteral("lang_en.qm"), QStringLiteral("lang_zh.qm")}));
}

void TstTranslations::catalogueIsStoredUncompressed_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("English") << englishPath;
    QTest::newRow("Chinese") << chinesePath;
}

void TstTranslations::catalogueIsStoredUncompressed()
{
    QFETCH(QString, path);
    QVERIFY(QFileInfo(path).isFile());
    const QResource resource(path);
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
}

void TstTranslations::englishCatalogue_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("expected");

    addRow("MainWindow", "0", "0");
    addRow("MainWindow", "Excel文件(*.xlsx)", "Excel file(*.xlsx)");
    addRow("MainWindow", "MainWindow", "MainWindow");
    addRow("MainWindow", "ms", "ms");
    addRow("MainWindow", "toolBar", "toolBar");
    addRow("MainWindow", "中文", "Chinese");
    addRow("MainWindow", "中文界面", "Chinese interface");
    addRow("MainWindow", "停止", "stop");
    addRow("MainWindow", "关闭", "close");
    addRow("MainWindow", "否", "No");
    addRow("MainWindow", "已连接", "Connected");
    addRow("MainWindow", "序号", "Number");
    addRow("MainWindow", "您想现在打开已保存的文件吗？", "Do you want to open the saved file now?");
    addRow("MainWindow", "打开文件", "Open file");
    addRow("MainWindow", "接收实时数据", "Receive real-time data");
    addRow("MainWindow", "接收本地数据", "Receive local data");
    addRow("MainWindow", "数据传输失败", "Data transfer failure");
    addRow("MainWindow", "数据传输失败！请重新点击开始按钮。", "Data transfer failed! Please click the Start button again.");
    addRow("MainWindow", "数据总数", "Data total");
    addRow("MainWindow", "断开设备连接", "Disconnect device");
    addRow("MainWindow", "无数据！", "No data!");
    addRow("MainWindow", "文件无法保存：%1", "The file could not be saved: %1");
    addRow("MainWindow", "时间", "Time");
    addRow("MainWindow", "是", "Yes");
    addRow("MainWindow", "未打开设备", "Not open");
    addRow("MainWindow", "未连接", "Disconnected");
    addRow("MainWindow", "模式", "Mode");
    addRow("MainWindow", "注意", "Note");
    addRow("MainWindow", "测量模式", "Measurement mode");
    addRow("MainWindow", "清除", "clear");
    addRow("MainWindow", "清除数据", "Clear data");
    addRow("MainWindow", "电阻值", "Resistance value");
    addRow("MainWindow", "等待连接···", "Waiting to connect...");
    addRow("MainWindow", "英文", "English");
    addRow("MainWindow", "英文界面", "English interface");
    addRow("MainWindow", "语言", "Language");
    addRow("MainWindow", "读取实时数据", "Read real-time data");
    addRow("MainWindow", "读取本地数据", "Read local data");
    addRow("MainWindow", "退出", "exit");
    addRow("MainWindow", "退出程序", "Exit program");
    addRow("MainWindow", "采样间隔：", "Sample interval:");
    addRow("MainWindow", "量程", "Range");
    addRow("MainWindow", "错误", "Error");
    addRow("ParseReadBackData", "OL", "OL");
    addRow("ParseReadBackData", "kΩ", "kΩ");
    addRow("ParseReadBackData", "mΩ", "mΩ");
    addRow("ParseReadBackData", "Ω", "Ω");
    addRow("ParseReadBackData", "μΩ", "μΩ");
    addRow("ParseRealTimeData", "100kΩ", "100kΩ");
    addRow("ParseRealTimeData", "100mΩ", "100mΩ");
    addRow("ParseRealTimeData", "100Ω", "100Ω");
    addRow("ParseRealTimeData", "100μΩ", "100μΩ");
    addRow("ParseRealTimeData", "10kΩ", "10kΩ");
    addRow("ParseRealTimeData", "10mΩ", "10mΩ");
    addRow("ParseRealTimeData", "10Ω", "10Ω");
    addRow("ParseRealTimeData", "1kΩ", "1kΩ");
    addRow("ParseRealTimeData", "1mΩ", "1mΩ");
    addRow("ParseRealTimeData", "1Ω", "1Ω");
    addRow("ParseRealTimeData", "OL", "OL");
    addRow("ParseRealTimeData", "kΩ", "kΩ");
    addRow("ParseRealTimeData", "mΩ", "mΩ");
    addRow("ParseRealTimeData", "Ω", "Ω");
    addRow("ParseRealTimeData", "μΩ", "μΩ");
    addRow("ParseRealTimeData", "手动", "Manual");
    addRow("ParseRealTimeData", "自动", "Auto");
}

void TstTranslations::englishCatalogue()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QFETCH(QString, expected);
    QCOMPARE(english.translate(context.constData(), source.constData()), expected);
}

void TstTranslations::englishShowsSaveCaptionInChinese()
{
    QVERIFY(english.translate("MainWindow", saveCaption).isEmpty());
    QVERIFY(QCoreApplication::installTranslator(&english));
    const QString shown = QCoreApplication::translate("MainWindow", saveCaption);
    QCoreApplication::removeTranslator(&english);
    QCOMPARE(shown, QString::fromUtf8(saveCaption));
}

void TstTranslations::chineseCatalogue_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("expected");

    addRow("MainWindow", "MainWindow", "主窗口");
    addRow("MainWindow", "ms", "毫秒");
    addRow("MainWindow", "toolBar", "工具栏");
    addRow("MainWindow", saveCaption, saveCaption);
    addRow("MainWindow", "0", "0");
    addRow("MainWindow", "Excel文件(*.xlsx)", "Excel文件(*.xlsx)");
    addRow("MainWindow", "等待连接···", "等待连接···");
    addRow("ParseReadBackData", "μΩ", "μΩ");
    addRow("ParseRealTimeData", "自动", "自动");
}

void TstTranslations::chineseCatalogue()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QFETCH(QString, expected);
    QCOMPARE(chinese.translate(context.constData(), source.constData()), expected);
}

// No message has plural forms, so the rule only shows in which form a count
// selects: under the English rule every count but 1 asks for a second form
// that no message has.
void TstTranslations::pluralRule_data()
{
    QTest::addColumn<bool>("inEnglish");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");

    QTest::newRow("English, count 1") << true << 1 << QStringLiteral("English");
    QTest::newRow("English, count 0") << true << 0 << QString();
    QTest::newRow("English, count 2") << true << 2 << QString();
    QTest::newRow("Chinese, count 1") << false << 1 << QStringLiteral("英文");
    QTest::newRow("Chinese, count 2") << false << 2 << QStringLiteral("英文");
}

void TstTranslations::pluralRule()
{
    QFETCH(bool, inEnglish);
    QFETCH(int, count);
    QFETCH(QString, expected);
    const QTranslator &catalogue = inEnglish ? english : chinese;
    QCOMPARE(catalogue.translate("MainWindow", "英文", nullptr, count), expected);
}

QTEST_GUILESS_MAIN(TstTranslations)
#include "tst_translations.moc"
