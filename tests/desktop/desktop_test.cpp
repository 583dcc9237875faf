/*
 * Checks that the desktop integration files and the built-in icon agree with the identity the
 * application reports at run time. Two small parsers reduce the desktop entry and the metainfo to
 * maps, and the first test compares these with the application id and the program name. Both
 * parsers return an empty map for a file they cannot open, so a missing file shows up as a failed
 * comparison. The icon test runs once per size and samples pixels of the rendered image.
 */
#include <QFile>
#include <QImage>
#include <QXmlStreamReader>
#include <QtTest>

#include "desktop/desktop_identity.h"

namespace {

const QString DesktopDir = QStringLiteral(QUENDRIX_DESKTOP_DIR);
const QString Program = QStringLiteral(QUENDRIX_PROGRAM);

/// The keys of the desktop entry's main group, localised keys left out.
QMap<QString, QString> readDesktopEntry(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QMap<QString, QString> keys;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Each group header sets the flag anew, so keys of a later group cannot overwrite those of
        // the main one.
        if (line.startsWith(QLatin1Char('['))) inMainGroup = line == QStringLiteral("[Desktop Entry]");
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A position of 0 is an empty key and -1 a line without an equals sign. Only the part
        // before the sign is searched for a bracket: Name[de]=x is skipped, while a value may hold
        // brackets.
        if (inMainGroup && equals > 0 && !line.left(equals).contains(QLatin1Char('[')))
            keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

/// The texts of the metainfo's untranslated elements of the given names, by name, in order.
QMap<QString, QStringList> readMetainfo(const QString& path, const QStringList& names)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QMap<QString, QStringList> texts;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (names.contains(xml.name()) && !xml.attributes().hasAttribute(QStringLiteral("xml:lang")))
            texts[xml.name().toString()].append(xml.readElementText());
    }
    // After a parse error the texts read so far are discarded, so a broken file cannot pass on its
    // intact beginning.
    return xml.hasError() ? QMap<QString, QStringList>{} : texts;
}

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void theDesktopFilesCarryTheApplicationId()
    {
        const QString id = quendrix::applicationId();
        QVERIFY(id.count(QLatin1Char('.')) >= 2);

        const auto entry = readDesktopEntry(DesktopDir + QLatin1Char('/') + id + QStringLiteral(".desktop"));
        QCOMPARE(entry.value(QStringLiteral("Icon")), id);
        QCOMPARE(entry.value(QStringLiteral("Exec")), Program);
        // Qt names the window's class after the executable.
        QCOMPARE(entry.value(QStringLiteral("StartupWMClass")), Program);

        const auto metainfo = readMetainfo(DesktopDir + QLatin1Char('/') + id + QStringLiteral(".metainfo.xml"),
                                           {"id", "launchable", "binary", "project_license"});
        // Comparing whole lists also fails on a repeated element; binary need only include the
        // program.
        QCOMPARE(metainfo.value(QStringLiteral("id")), QStringList{id});
        QCOMPARE(metainfo.value(QStringLiteral("launchable")), QStringList{id + QStringLiteral(".desktop")});
        QVERIFY(metainfo.value(QStringLiteral("binary")).contains(Program));
        QCOMPARE(metainfo.value(QStringLiteral("project_license")), QStringList{QStringLiteral("MIT")});

        QVERIFY(QFile::exists(DesktopDir + QLatin1Char('/') + id + QStringLiteral(".svg")));
    }

    void theIconIsCompiledInAtEverySize_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) QTest::addRow("%d px", size) << size;
    }
    void theIconIsCompiledInAtEverySize()
    {
        QFETCH(int, size);
        const QIcon icon = quendrix::applicationIcon();
        // pixmap() can scale a larger image down, so its result alone would not prove that this
        // size exists.
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));

        const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // A rounded blue tile with an orange flower heart: clear corners, blue above the heart, orange in it.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        // The sample points scale with the icon: row 2 here and row 7 for the heart at 16 px, rows
        // 17 and 103 at 256 px.
        const QColor tile = image.pixelColor(size / 2, size / 16 + 1);
        QVERIFY2(tile.blue() > tile.red() + 60, qPrintable(tile.name()));
        const QColor heart = image.pixelColor(size / 2, size / 2 - size / 10);
        QVERIFY2(heart.red() > heart.blue() + 100 && heart.alpha() == 255, qPrintable(heart.name()));
    }
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
