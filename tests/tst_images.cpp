#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QResource>
#include <QtTest>

// The images bundle as the executable embeds it: its entries, what each one holds and how it is
// stored.
class TstImages : public QObject
{
    Q_OBJECT

private slots:
    void bundleHoldsTheImagesAndTheIcon();
    void entries_data();
    void entries();
};

void TstImages::bundleHoldsTheImagesAndTheIcon()
{
    QStringList entries = QDir(QStringLiteral(":/")).entryList(QDir::Files);
    entries.sort();
    QCOMPARE(entries, (QStringList{"Chinese.png", "clear.png", "exit.png", "lang_zh.png", "open device.png",
                                   "ruvo.ico", "save.png", "start.png", "stop.png", "update.png"}));
}

// Each row: the entry, the size of its one image, and whether the bundle holds it compressed.
// The resource compiler compresses only what shrinks enough, which a PNG does not.
void TstImages::entries_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("compressed");

    for (const char *image : {"start.png", "stop.png", "save.png", "clear.png", "open device.png", "Chinese.png",
                              "lang_zh.png", "exit.png", "update.png"})
        QTest::newRow(image) << QStringLiteral(":/%1").arg(image) << QSize(200, 200) << false;
    QTest::newRow("ruvo.ico") << QStringLiteral(":/ruvo.ico") << QSize(128, 128) << true;
}

void TstImages::entries()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, compressed);

    const QResource resource(path);
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), compressed ? QResource::ZlibCompression : QResource::NoCompression);
    QImageReader reader(path);
    QCOMPARE(reader.imageCount(), 1);
    const QImage image = reader.read();
    QCOMPARE(image.size(), size);
    // 8 bits for each of red, green, blue and alpha.
    QCOMPARE(image.depth(), 32);
    QVERIFY(image.hasAlphaChannel());
}

QTEST_GUILESS_MAIN(TstImages)
#include "tst_images.moc"
