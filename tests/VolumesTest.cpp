// The volumes that stand in for drives, read from a mount table.

#include "ui/Volumes.h"

#include <QTest>

#include "UiTest.h"

namespace kavrena::test {
namespace {

namespace fs = std::filesystem;

QStringList Described(const std::vector<Mount>& mounts) {
    QStringList described;
    for (const Mount& mount : mounts)
        described << Shown(mount.mountPoint) + " " + QString::fromStdString(mount.fileSystem);
    return described;
}

std::string Line(const fs::path& mountPoint, std::string_view fileSystem) {
    return "40 28 8:1 / " + mountPoint.string() + " rw,relatime shared:7 - " +
           std::string(fileSystem) + " /dev/sda1 rw\n";
}

}  // namespace

class VolumesTest : public QObject {
    Q_OBJECT

  private slots:
    void readsMountPointsAndTypes_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("mounts");
        QTest::newRow("no optional fields") << "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                                            << QStringList{"/proc proc"};
        QTest::newRow("several optional fields")
            << "36 35 98:0 /mnt1 /mnt/parent rw,noatime shared:1 master:2 propagate_from:3 - ext3 "
               "/dev/root rw\n"
            << QStringList{"/mnt/parent ext3"};
        QTest::newRow("escaped space, tab and backslash")
            << "50 28 8:2 / /media/My\\040Music\\011and\\134more rw - vfat /dev/sdb1 rw\n"
            << QStringList{"/media/My Music\tand\\more vfat"};
        QTest::newRow("a point mounted over keeps the last, in its place")
            << "24 1 8:1 / /data rw - ext4 /dev/sda1 rw\n"
               "25 1 8:2 / /home rw - ext4 /dev/sda2 rw\n"
               "26 24 0:5 / /data rw - tmpfs tmpfs rw\n"
            << QStringList{"/home ext4", "/data tmpfs"};
        QTest::newRow("broken lines are skipped")
            << "27 1 8:1 / /short\n"
               "28 1 8:1 / /no-separator rw shared:1 ext4 /dev/sda1 rw\n"
               "29 1 8:1 / relative rw - ext4 /dev/sda1 rw\n"
               "30 1 8:1 / /fine rw -\n"
               "31 1 8:1 / /good rw - xfs /dev/sda1 rw\n"
            << QStringList{"/good xfs"};
    }

    void readsMountPointsAndTypes() {
        QFETCH(QString, table);
        QFETCH(QStringList, mounts);
        QCOMPARE(Described(ParseMountTable(table.toStdString())), mounts);
    }

    void withinComparesWholeNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("within");
        QTest::newRow("beneath") << "/a/b/c"
                                 << "/a/b" << true;
        QTest::newRow("itself") << "/a/b"
                                << "/a/b" << true;
        QTest::newRow("trailing separators") << "/a/b/"
                                             << "/a/b/" << true;
        QTest::newRow("everything is under /") << "/a"
                                               << "/" << true;
        QTest::newRow("a longer name") << "/a/bc"
                                       << "/a/b" << false;
        QTest::newRow("above") << "/a"
                               << "/a/b" << false;
        QTest::newRow("a detour out") << "/a/b/../c"
                                      << "/a/b" << false;
    }

    void withinComparesWholeNames() {
        QFETCH(QString, path);
        QFETCH(QString, root);
        QFETCH(bool, within);
        QCOMPARE(IsWithin(path.toStdString(), root.toStdString()), within);
    }

    // A machine in a folder: real file systems, kernel noise, a bind-mounted file, a mount
    // point that is gone, and the start folder on an overlay.
    void listsRealVolumesAndTheStartFoldersWhateverItIs() {
        const Folder machine(QDir::tempPath().toStdString());
        for (const char* folder : {"data", "proc", "shm", "start/deep"})
            fs::create_directories(machine / folder);
        WriteFile(machine / "hosts", "127.0.0.1 localhost\n");
        const std::string table = Line(machine.Path(), "ext4") + Line(machine / "proc", "proc") +
                                  Line(machine / "shm", "tmpfs") + Line(machine / "data", "xfs") +
                                  Line(machine / "hosts", "ext4") + Line(machine / "gone", "ext4") +
                                  Line(machine / "start", "overlay");

        const VolumeTable volumes(ParseMountTable(table), machine / "start" / "deep");

        QCOMPARE(volumes.Listed(),
                 (std::vector<fs::path>{machine.Path(), machine / "data", machine / "start"}));
        QCOMPARE(volumes.StartVolume(), machine / "start");
        struct HoldingCase {
            fs::path path;
            std::optional<fs::path> volume;
        };
        const HoldingCase cases[] = {
            {machine / "data" / "music" / "a.mp3", machine / "data"},
            {machine / "database", machine.Path()},
            {machine / "start" / "deep", machine / "start"},
            {machine / "proc" / "1", std::nullopt},
            {machine / "shm" / "x", std::nullopt},
            {"/somewhere/else", std::nullopt},
        };
        for (const HoldingCase& holding : cases) {
            QVERIFY2(volumes.Holding(holding.path) == holding.volume, holding.path.c_str());
        }
    }
};

KAVRENA_UI_TEST(VolumesTest);

}  // namespace kavrena::test

#include "VolumesTest.moc"
