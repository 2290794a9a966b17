/*
 * Loads two compiled translation catalogues from the program's resources and checks what they
 * hold. initTestCase loads both into the two translator members once, and every later test reads
 * those same objects. The tests check that the resource root holds exactly these two catalogues,
 * stored uncompressed. They also check that each listed context and source text translates to the
 * expected text, and that a missing English entry falls back to the Chinese source once installed.
 * The last test checks which plural form a count selects under each catalogue's rule.
 */
#include <QDir>
#include <QFileInfo>
#include <QResource>
#include <QTranslator>
#include <QtTest>

class TstTranslations : public QObject
{
    Q_OBJECT

private slots:
    // A failed load fails initTestCase, and QtTest then runs none of the test functions below.
    void initTestCase();
    void bundleHoldsBothCatalogues();
    void catalogueIsStoredUncompressed_data();
    void catalogueIsStoredUncompressed();
    void catalogues_data();
    void catalogues();
    void englishShowsSaveCaptionInChinese();
    void pluralRule_data();
    void pluralRule();

private:
    // Filled by initTestCase and only read afterwards, by catalogues,
    // englishShowsSaveCaptionInChinese and pluralRule.
    QTranslator english;
    QTranslator chinese;
};

namespace {
const QString englishPath = QStringLiteral(":/lang_en.qm");
const QString chinesePath = QStringLiteral(":/lang_zh.qm");
// The one source text the English catalogue has no entry for, while the Chinese catalogue maps it
// to itself.
const char *const saveCaption = "保存Excel文件";

// Values go in the column order catalogues_data declares: flag, context, source, expected. A row
// is named like "English: MainWindow 停止". The expected text is decoded from UTF-8 so that texts
// such as "kΩ" compare as Unicode.
void addRow(bool inEnglish, const char *context, const char *source, const char *expected)
{
    QTest::addRow("%s: %s %s", inEnglish ? "English" : "Chinese", context, source)
        << inEnglish << QByteArray(context) << QByteArray(source) << QString::fromUtf8(expected);
}

void englishRow(const char *context, const char *source, const char *expected)
{
    addRow(true, context, source, expected);
}

void chineseRow(const char *context, const char *source, const char *expected)
{
    addRow(false, context, source, expected);
}
}

void TstTranslations::initTestCase()
{
    QVERIFY(english.load(englishPath));
    QVERIFY(chinese.load(chinesePath));
}

void TstTranslations::bundleHoldsBothCatalogues()
{
    // QDir sorts by name by default, so the order is fixed; any further .qm file in the root, or a
    // missing one, fails the comparison.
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
    // The path must exist as a file, not a folder, before its resource entry is inspected.
    QVERIFY(QFileInfo(path).isFile());
    const QResource resource(path);
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
}

void TstTranslations::catalogues_data()
{
    QTest::addColumn<bool>("inEnglish");
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("expected");

    // QTranslator::translate gives an empty string when it has no entry, so rows whose expected
    // text equals the source still prove that the entry exists.
    englishRow("MainWindow", "0", "0");
    englishRow("MainWindow", "Excel文件(*.xlsx)", "Excel file(*.xlsx)");
    englishRow("MainWindow", "MainWindow", "MainWindow");
    englishRow("MainWindow", "ms", "ms");
    englishRow("MainWindow", "toolBar", "toolBar");
    englishRow("MainWindow", "中文", "Chinese");
    englishRow("MainWindow", "中文界面", "Chinese interface");
    englishRow("MainWindow", "停止", "stop");
    englishRow("MainWindow", "关闭", "close");
    englishRow("MainWindow", "否", "No");
    englishRow("MainWindow", "已连接", "Connected");
    englishRow("MainWindow", "序号", "Number");
    englishRow("MainWindow", "您想现在打开已保存的文件吗？", "Do you want to open the saved file now?");
    englishRow("MainWindow", "打开文件", "Open file");
    englishRow("MainWindow", "接收实时数据", "Receive real-time data");
    englishRow("MainWindow", "接收本地数据", "Receive local data");
    englishRow("MainWindow", "数据传输失败", "Data transfer failure");
    englishRow("MainWindow", "数据传输失败！请重新点击开始按钮。", "Data transfer failed! Please click the Start button again.");
    englishRow("MainWindow", "数据总数", "Data total");
    englishRow("MainWindow", "断开设备连接", "Disconnect device");
    englishRow("MainWindow", "无数据！", "No data!");
    englishRow("MainWindow", "文件无法保存：%1", "The file could not be saved: %1");
    // The placeholders and the newline must survive translation unchanged; the catalogue text is
    // compared before any arg() is applied.
    englishRow("MainWindow", "文件无法保存：%1\n原来的文件已另存为：%2",
               "The file could not be saved: %1\nThe earlier file was kept as: %2");
    englishRow("MainWindow", "时间", "Time");
    englishRow("MainWindow", "是", "Yes");
    englishRow("MainWindow", "未打开设备", "Not open");
    englishRow("MainWindow", "未连接", "Disconnected");
    englishRow("MainWindow", "模式", "Mode");
    englishRow("MainWindow", "注意", "Note");
    englishRow("MainWindow", "测量模式", "Measurement mode");
    englishRow("MainWindow", "清除", "clear");
    englishRow("MainWindow", "清除数据", "Clear data");
    englishRow("MainWindow", "电阻值", "Resistance value");
    englishRow("MainWindow", "等待连接···", "Waiting to connect...");
    englishRow("MainWindow", "英文", "English");
    englishRow("MainWindow", "英文界面", "English interface");
    englishRow("MainWindow", "语言", "Language");
    englishRow("MainWindow", "读取实时数据", "Read real-time data");
    englishRow("MainWindow", "读取本地数据", "Read local data");
    englishRow("MainWindow", "退出", "exit");
    englishRow("MainWindow", "退出程序", "Exit program");
    englishRow("MainWindow", "采样间隔：", "Sample interval:");
    englishRow("MainWindow", "量程", "Range");
    englishRow("MainWindow", "错误", "Error");
    englishRow("ParseReadBackData", "OL", "OL");
    englishRow("ParseReadBackData", "kΩ", "kΩ");
    englishRow("ParseReadBackData", "mΩ", "mΩ");
    englishRow("ParseReadBackData", "Ω", "Ω");
    englishRow("ParseReadBackData", "μΩ", "μΩ");
    englishRow("ParseRealTimeData", "100kΩ", "100kΩ");
    englishRow("ParseRealTimeData", "100mΩ", "100mΩ");
    englishRow("ParseRealTimeData", "100Ω", "100Ω");
    englishRow("ParseRealTimeData", "100μΩ", "100μΩ");
    englishRow("ParseRealTimeData", "10kΩ", "10kΩ");
    englishRow("ParseRealTimeData", "10mΩ", "10mΩ");
    englishRow("ParseRealTimeData", "10Ω", "10Ω");
    englishRow("ParseRealTimeData", "1kΩ", "1kΩ");
    englishRow("ParseRealTimeData", "1mΩ", "1mΩ");
    englishRow("ParseRealTimeData", "1Ω", "1Ω");
    englishRow("ParseRealTimeData", "OL", "OL");
    englishRow("ParseRealTimeData", "kΩ", "kΩ");
    englishRow("ParseRealTimeData", "mΩ", "mΩ");
    englishRow("ParseRealTimeData", "Ω", "Ω");
    englishRow("ParseRealTimeData", "μΩ", "μΩ");
    englishRow("ParseRealTimeData", "手动", "Manual");
    englishRow("ParseRealTimeData", "自动", "Auto");

    // Only the first three sources get new text; the rest show that entries whose source is
    // already Chinese are kept verbatim.
    chineseRow("MainWindow", "MainWindow", "主窗口");
    chineseRow("MainWindow", "ms", "毫秒");
    chineseRow("MainWindow", "toolBar", "工具栏");
    chineseRow("MainWindow", saveCaption, saveCaption);
    chineseRow("MainWindow", "0", "0");
    chineseRow("MainWindow", "Excel文件(*.xlsx)", "Excel文件(*.xlsx)");
    chineseRow("MainWindow", "等待连接···", "等待连接···");
    chineseRow("MainWindow", "文件无法保存：%1\n原来的文件已另存为：%2", "文件无法保存：%1\n原来的文件已另存为：%2");
    chineseRow("ParseReadBackData", "μΩ", "μΩ");
    chineseRow("ParseRealTimeData", "自动", "自动");
}

void TstTranslations::catalogues()
{
    QFETCH(bool, inEnglish);
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QFETCH(QString, expected);
    const QTranslator &catalogue = inEnglish ? english : chinese;
    // Context and source reach the catalogue as the UTF-8 bytes of the row.
    QCOMPARE(catalogue.translate(context.constData(), source.constData()), expected);
}

void TstTranslations::englishShowsSaveCaptionInChinese()
{
    // Empty here means the English catalogue holds no entry at all for the caption.
    QVERIFY(english.translate("MainWindow", saveCaption).isEmpty());
    QVERIFY(QCoreApplication::installTranslator(&english));
    // With no installed translator holding the text, QCoreApplication::translate returns the
    // source itself, so the caption stays Chinese.
    const QString shown = QCoreApplication::translate("MainWindow", saveCaption);
    // Removed before the comparison, because a failing QCOMPARE returns at once and would
    // otherwise leave the translator installed for later tests.
    QCoreApplication::removeTranslator(&english);
    QCOMPARE(shown, QString::fromUtf8(saveCaption));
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
    // Count 0 is plural under the English rule, so it asks for the missing second form and gets an
    // empty string, just as count 2 does.
    QTest::newRow("English, count 0") << true << 0 << QString();
    QTest::newRow("English, count 2") << true << 2 << QString();
    QTest::newRow("Chinese, count 1") << false << 1 << QStringLiteral("英文");
    // The Chinese rule has a single form, so counts 1 and 2 both select it.
    QTest::newRow("Chinese, count 2") << false << 2 << QStringLiteral("英文");
}

void TstTranslations::pluralRule()
{
    QFETCH(bool, inEnglish);
    QFETCH(int, count);
    QFETCH(QString, expected);
    const QTranslator &catalogue = inEnglish ? english : chinese;
    // The null disambiguation and the count select the entry; the catalogue's own language rule
    // maps the count to a form index.
    QCOMPARE(catalogue.translate("MainWindow", "英文", nullptr, count), expected);
}

// Creates a QCoreApplication without a GUI, which installTranslator needs in
// englishShowsSaveCaptionInChinese.
QTEST_GUILESS_MAIN(TstTranslations)
#include "tst_translations.moc"
