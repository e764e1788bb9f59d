// Start-up against the stand-in back office on loopback: the stored device
// is checked on the stored server and the menu shows the job database's
// counts; a job database of an old layout is migrated at start-up with
// nothing lost.

#include "support/ScreenHarness.h"

#include "components/LocalDB.h"
#include "components/RunMode.h"
#include "components/Tracking.h"
#include "components/localdb_fixture.h"

#include <QPushButton>

// Runs the whole app against an office server on loopback and checks what start-up makes of the
// files it finds. Each test builds its own ScreenHarness, calls useOffice and storeDevice, and
// prepares its data before start(), because start-up is the moment under test. Answers arrive
// while the event loop runs, so the tests wait for a condition before they compare. Results are
// read from the view state, the buttons' texts and the job database file itself.
class TestHomeOffice : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every data row, also a failed one. By then the row's local harness
    // is gone, and the static Tracking state is reset for the next row.
    void cleanup() { components::Tracking::reset(); }

    void configuredDeviceIsCheckedOnTheStoredServer_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("mobile");
        QTest::addColumn<QString>("view");
        QTest::newRow("mobile") << QStringLiteral("VAN-01") << 1 << QStringLiteral("WrenfoldHome");
        QTest::newRow("counter") << QStringLiteral("COUNTER-01") << 0 << QStringLiteral("ToDoList");
    }

    void configuredDeviceIsCheckedOnTheStoredServer()
    {
        QFETCH(QString, device);
        QFETCH(int, mobile);
        QFETCH(QString, view);
        ScreenHarness h;
        QVERIFY(h.useOffice());
        // The stored kind is the opposite: only the server's answer decides.
        QVERIFY(h.storeDevice(device, 1 - mobile));
        h.start();
        // Exactly one check is expected: a start-up that asked twice before this poll looked would
        // never match 1 and would run into the wait's limit.
        QVERIFY(h.waitFor([&] { return h.office->server->callCount(QStringLiteral("verifyDeviceName")) == 1; }));
        QVERIFY2(h.waitForView(view), qPrintable(h.activeName()));
        // The stored kind is in force until the answer: the answer's kind takes over.
        const QString answered = mobile == 1 ? components::RunMode::MOBILE : components::RunMode::COUNTER;
        // In the mobile row VAN-01 is stored with kind 1 - 1 = 0, so only the answer can bring
        // MOBILE; the counter row is the reverse.
        QVERIFY2(h.waitFor([&] { return h.vs().runMode() == answered; }), qPrintable(h.vs().runMode()));
        QCOMPARE(h.vs().deviceName(), device);
        QCOMPARE(h.vs().appserverPort(), QString::number(h.officePort()));
    }

    void oldJobDatabaseIsMigratedAtStartUp()
    {
        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01")));
        QDir().mkpath(h.dataDirectory());
        {
            // The inner block destroys this helper before h.start(), so the test's own handle is
            // gone when the app opens and migrates the file.
            SqlFile f(h.dataDirectory() + QStringLiteral("/sigcap.db"));
            f.exec(QString::fromLatin1(oldLayout::work));
            f.exec(QString::fromLatin1(oldLayout::workDetail));
            f.exec(QString::fromLatin1(oldLayout::workNotes));
            f.exec(QStringLiteral("CREATE TABLE work_images (id INTEGER PRIMARY KEY, work_id INTEGER, image BLOB, lat REAL, lng REAL, when_taken INTEGER, FOREIGN KEY (work_id) REFERENCES work(id) )"));
            f.exec(QStringLiteral("CREATE TABLE tracking (id INTEGER PRIMARY KEY, lat REAL, lng REAL, track_timestamp INTEGER)"));
            // Two jobs to do, one parked, one to return; lines, a photo, a
            // note and a GPS point.
            const int statuses[] = {0, 0, 1, 3};
            // With i = 2 this writes id 3, queueid 102, hmheadid 502, "Customer 2" and status 1.
            // The statuses 0, 0, 1, 3 give the button texts below: To Do (2), Sync (1), Returns
            // (1).
            for (int i = 0; i < 4; ++i)
                f.exec(QStringLiteral("INSERT INTO work (id, queueid, hmheadid, cust, doc_type, status, deleted) VALUES (?, ?, ?, ?, 1, ?, 0)"),
                       {i + 1, 100 + i, 500 + i, QStringLiteral("Customer %1").arg(i), statuses[i]});
            f.exec(QStringLiteral("INSERT INTO work_detail (work_id, hmdetail_id, pdesc, qty) VALUES (1, 11, 'Dumper', 2)"));
            f.exec(QStringLiteral("INSERT INTO work_detail (work_id, hmdetail_id, pdesc, qty) VALUES (3, 12, 'Roller', 1)"));
            f.exec(QStringLiteral("INSERT INTO work_images (work_id, image, lat, lng, when_taken) VALUES (3, X'FFD8FF', 51.5, -0.1, 1000)"));
            f.exec(QStringLiteral("INSERT INTO work_notes (work_id, note) VALUES (3, 'Gate code 1234')"));
            f.exec(QStringLiteral("INSERT INTO tracking (lat, lng, track_timestamp) VALUES (52.1, -1.2, 2000)"));
        }
        h.start();
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == components::RunMode::MOBILE; }));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnToDo"))->text(), QStringLiteral("To Do (2)"));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnSync"))->text(), QStringLiteral("Sync (1)"));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnReturn"))->text(), QStringLiteral("Returns (1)"));

        SqlFile f(h.dataDirectory() + QStringLiteral("/sigcap.db"));
        QVERIFY(!f.columnType(QStringLiteral("work"), QStringLiteral("db")).isEmpty());
        QCOMPARE(f.columnType(QStringLiteral("work_detail"), QStringLiteral("qty")), QStringLiteral("REAL"));
        QVERIFY(!f.columnType(QStringLiteral("work_notes"), QStringLiteral("note_type")).isEmpty());
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM work")).toInt(), 4);
        // One joined string covers number, content and order: a customer lost, doubled or moved to
        // another id changes it.
        QCOMPARE(f.scalar(QStringLiteral("SELECT group_concat(cust, '|') FROM (SELECT cust FROM work ORDER BY id)")).toString(),
                 QStringLiteral("Customer 0|Customer 1|Customer 2|Customer 3"));
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM work_detail")).toInt(), 2);
        // The quantity went in as the integer 2 and must still be 2 once the column is REAL.
        QCOMPARE(f.scalar(QStringLiteral("SELECT qty FROM work_detail WHERE hmdetail_id = 11")).toDouble(), 2.0);
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM work_images WHERE work_id = 3")).toInt(), 1);
        QCOMPARE(f.scalar(QStringLiteral("SELECT note FROM work_notes WHERE work_id = 3")).toString(),
                 QStringLiteral("Gate code 1234"));
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM tracking")).toInt(), 1);
    }
};

QTEST_MAIN(TestHomeOffice)
#include "tst_homeoffice.moc"
