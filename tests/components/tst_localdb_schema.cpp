// The job database file: its tables, the rebuilds of older layouts (and
// rebuilds cut short), counts, status moves, scrubbing and purging.

#include <QtTest>

#include "components/LocalDB.h"
#include "localdb_fixture.h"
#include "valueObjects/HmheadVO.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

using components::LocalDB;
using components::LocalDBError;

namespace {

const QStringList CurrentTables = {
    QStringLiteral("CREATE TABLE work (id INTEGER PRIMARY KEY, queueid INTEGER, siteid INTEGER, hmheadid INTEGER, depot INTEGER, cust TEXT, doc_type INTEGER, doc_ref TEXT, when_downloaded INTEGER, lat REAL, lng REAL, image BLOB, status INTEGER, new_contact INTEGER, contact_name TEXT, contact_phone TEXT, contact_email text, name  TEXT, add1 TEXT, add2 TEXT, add3 TEXT, add4 TEXT, sitename TEXT, sitephone TEXT, signature BLOB, filename TEXT, deleted INTEGER,db INTEGER)"),
    QStringLiteral("CREATE TABLE work_detail (id INTEGER PRIMARY KEY, work_id INTEGER ,hmdetail_id INTEGER, pdesc TEXT, reg TEXT, qty REAL, plantCode TEXT, serialNumber TEXT, contract INTEGER, singles_id INTEGER, chdetail_id INTEGER, pdesc_id INTEGER, plant_type TEXT, FOREIGN KEY (work_id) REFERENCES work(id) )"),
    QStringLiteral("CREATE TABLE work_images (id INTEGER PRIMARY KEY, work_id INTEGER, image BLOB, lat REAL, lng REAL, when_taken INTEGER, FOREIGN KEY (work_id) REFERENCES work(id) )"),
    QStringLiteral("CREATE TABLE work_notes (id INTEGER PRIMARY KEY, work_id INTEGER, note_type INTEGER, note BLOB, FOREIGN KEY (work_id) REFERENCES work(id) )"),
    QStringLiteral("CREATE TABLE tracking (id INTEGER PRIMARY KEY, lat REAL, lng REAL, track_timestamp INTEGER)"),
};

QString dbPath(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("sigcap.db"));
}

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Inserts a job row into the current layout with the given status and flag.
void addJob(SqlFile &f, int id, int status, int deleted, int queueId = 0, int db = 0)
{
    f.exec(QStringLiteral("INSERT into work (id, queueid, hmheadid, status, deleted, db, name) values (?, ?, ?, ?, ?, ?, ?)"),
           {id, queueId, 1000 + id, status, deleted, db, QStringLiteral("job %1").arg(id)});
}

void addChildren(SqlFile &f, int workId)
{
    f.exec(QStringLiteral("INSERT into work_detail (work_id, hmdetail_id, pdesc, qty) values (?, 1, 'line', 2)"), {workId});
    f.exec(QStringLiteral("INSERT into work_images (work_id, image, when_taken) values (?, x'ffd8', 5)"), {workId});
    f.exec(QStringLiteral("INSERT into work_notes (work_id, note_type, note) values (?, 0, 'note')"), {workId});
}

int childCount(SqlFile &f, int workId)
{
    int n = 0;
    for (const char *t : {"work_detail", "work_images", "work_notes"})
        n += f.scalar(QStringLiteral("SELECT count(*) from %1 where work_id = ?").arg(QLatin1String(t)), {workId}).toInt();
    return n;
}

// The rows of the older layout that every rebuild must keep, ids included.
void buildOldFile(const QString &path, bool oldNotes, bool oldQty, bool oldWork)
{
    SqlFile f(path);
    f.exec(QString::fromLatin1(oldWork ? oldLayout::work : "CREATE TABLE work (id INTEGER PRIMARY KEY, queueid INTEGER, siteid INTEGER, hmheadid INTEGER, depot INTEGER, cust TEXT, doc_type INTEGER, doc_ref TEXT, when_downloaded INTEGER, lat REAL, lng REAL, image BLOB, status INTEGER, new_contact INTEGER, contact_name TEXT, contact_phone TEXT, contact_email text, name  TEXT, add1 TEXT, add2 TEXT, add3 TEXT, add4 TEXT, sitename TEXT, sitephone TEXT, signature BLOB, filename TEXT, deleted INTEGER,db INTEGER)"));
    f.exec(QString::fromLatin1(oldQty ? oldLayout::workDetail : "CREATE TABLE work_detail (id INTEGER PRIMARY KEY, work_id INTEGER ,hmdetail_id INTEGER, pdesc TEXT, reg TEXT, qty REAL, plantCode TEXT, serialNumber TEXT, contract INTEGER, singles_id INTEGER, chdetail_id INTEGER, pdesc_id INTEGER, plant_type TEXT, FOREIGN KEY (work_id) REFERENCES work(id) )"));
    f.exec(QString::fromLatin1(oldNotes ? oldLayout::workNotes : "CREATE TABLE work_notes (id INTEGER PRIMARY KEY, work_id INTEGER, note_type INTEGER, note BLOB, FOREIGN KEY (work_id) REFERENCES work(id) )"));
    f.exec(QStringLiteral("CREATE TABLE work_images (id INTEGER PRIMARY KEY, work_id INTEGER, image BLOB, lat REAL, lng REAL, when_taken INTEGER, FOREIGN KEY (work_id) REFERENCES work(id) )"));
    f.exec(QStringLiteral("CREATE TABLE tracking (id INTEGER PRIMARY KEY, lat REAL, lng REAL, track_timestamp INTEGER)"));

    const QString workCols = QStringLiteral("id, queueid, siteid, hmheadid, depot, cust, doc_type, doc_ref, when_downloaded, lat, lng, image, status, new_contact, contact_name, contact_phone, contact_email, name, add1, add2, add3, add4, sitename, sitephone, signature, filename, deleted");
    const QString workIns = QStringLiteral("INSERT into work (%1) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)").arg(workCols);
    f.exec(workIns, {3, 40, 7, 900, 2, "ACC1", 1, "D-3", 1700000000123LL, 51.5, -0.125, QByteArray("%PDF"), 1, 1,
                     "Ann", "0123", "a@x", "Cust", "a1", "a2", "a3", "a4", "Yard", "0999", QByteArray("PNG"), "d3.pdf", 0});
    f.exec(workIns, {8, 41, 0, 901, 2, QVariant(), 2, "D-8", 1700000000456LL, QVariant(), QVariant(), QVariant(), 3, 0,
                     QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), 1});
    f.exec(workIns, {21, 42, 0, 902, 2, "ACC2", 7, "D-21", 1, 0.5, 0.25, QVariant(), 0, 0,
                     "Bo", QVariant(), QVariant(), "C2", QVariant(), QVariant(), QVariant(), QVariant(), "S", QVariant(), QVariant(), QVariant(), 0});
    const QString lineIns = QStringLiteral("INSERT into work_detail (id, work_id, hmdetail_id, pdesc, reg, qty, plantCode, serialNumber, contract, singles_id, chdetail_id, pdesc_id, plant_type) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    f.exec(lineIns, {5, 3, 77, "Mixer", "R1", 2, "MX", "SN1", 555, 9, 10, 11, "S"});
    f.exec(lineIns, {6, 3, 78, "Cones", QVariant(), 1.5, "CN", QVariant(), 555, 0, 12, 13, "C"});
    f.exec(lineIns, {9, 8, 79, "Pump", QVariant(), 1, "PU", QVariant(), 556, 0, 14, 15, QVariant()});
    if (oldNotes) {
        f.exec(QStringLiteral("INSERT into work_notes (id, work_id, note) values (4, 3, 'gate code 1234')"));
        f.exec(QStringLiteral("INSERT into work_notes (id, work_id, note) values (11, 21, 'ring first')"));
    } else {
        f.exec(QStringLiteral("INSERT into work_notes (id, work_id, note_type, note) values (4, 3, 0, 'gate code 1234')"));
        f.exec(QStringLiteral("INSERT into work_notes (id, work_id, note_type, note) values (11, 21, 0, 'ring first')"));
    }
    f.exec(QStringLiteral("INSERT into work_images (id, work_id, image, lat, lng, when_taken) values (2, 3, x'ffd8ff', 51.25, -1.5, 1700000000999)"));
    f.exec(QStringLiteral("INSERT into tracking (id, lat, lng, track_timestamp) values (1, 52.5, 1.25, 1700000001000)"));
}

// Everything the old layout held, as text, in id order.
QStringList fingerprint(const QString &path)
{
    SqlFile f(path);
    QStringList out;
    const auto dump = [&](const QString &sql) {
        for (const auto &r : f.rows(sql)) {
            QStringList cells;
            for (const QVariant &v : r)
                cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            out << cells.join(QLatin1Char('|'));
        }
    };
    dump(QStringLiteral("SELECT id, queueid, siteid, hmheadid, depot, cust, doc_type, doc_ref, when_downloaded, lat, lng, hex(image), status, new_contact, contact_name, contact_phone, contact_email, name, add1, add2, add3, add4, sitename, sitephone, hex(signature), filename, deleted from work order by id"));
    dump(QStringLiteral("SELECT id, work_id, hmdetail_id, pdesc, reg, qty, plantCode, serialNumber, contract, singles_id, chdetail_id, pdesc_id, plant_type from work_detail order by id"));
    dump(QStringLiteral("SELECT id, work_id, note from work_notes order by id"));
    dump(QStringLiteral("SELECT id, work_id, hex(image), lat, lng, when_taken from work_images order by id"));
    dump(QStringLiteral("SELECT id, lat, lng, track_timestamp from tracking order by id"));
    return out;
}

void checkCurrentLayout(const QString &path)
{
    SqlFile f(path);
    for (const QString &sql : CurrentTables) {
        const QString name = sql.section(QLatin1Char(' '), 2, 2);
        if (name == QLatin1String("work_detail") || name == QLatin1String("work") || name == QLatin1String("work_notes")) {
            // Rebuilt tables carry the rebuild's own statement.
            QVERIFY2(f.hasTable(name), qPrintable(name));
            continue;
        }
        QCOMPARE(f.tableSql(name), sql);
    }
    QCOMPARE(f.columnType(QStringLiteral("work_detail"), QStringLiteral("qty")), QStringLiteral("REAL"));
    QCOMPARE(f.columnType(QStringLiteral("work"), QStringLiteral("db")), QStringLiteral("INTEGER"));
    QCOMPARE(f.columnType(QStringLiteral("work_notes"), QStringLiteral("note_type")), QStringLiteral("INTEGER"));
}

} // namespace

class TestLocalDBSchema : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { LocalDB::setMigrationStepHook({}); }

    void newFileGetsTheTables()
    {
        QTemporaryDir dir;
        const QString sub = dir.filePath(QStringLiteral("not/yet/there"));
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        {
            LocalDB db(sub);
            QCOMPARE(db.filePath(), QDir(sub).filePath(QStringLiteral("sigcap.db")));
            QVERIFY(QFile::exists(db.filePath()));
        }
        SqlFile f(QDir(sub).filePath(QStringLiteral("sigcap.db")));
        QCOMPARE(f.tableSql(QStringLiteral("work")), CurrentTables[0]);
        QCOMPARE(f.tableSql(QStringLiteral("work_detail")), CurrentTables[1]);
        QCOMPARE(f.tableSql(QStringLiteral("work_images")), CurrentTables[2]);
        QCOMPARE(f.tableSql(QStringLiteral("work_notes")), CurrentTables[3]);
        QCOMPARE(f.tableSql(QStringLiteral("tracking")), CurrentTables[4]);
        // Only the quantity rebuild ran, and dropped its copy table.
        QVERIFY(!f.hasTable(QStringLiteral("work_detail_temp")));
        QVERIFY(!f.hasTable(QStringLiteral("work_temp")));
        QVERIFY(!f.hasTable(QStringLiteral("work_notes_temp")));
        QCOMPARE(f.scalar(QStringLiteral("PRAGMA page_size")).toInt(), 1024);
    }

    // Opening a file that is up to date reads its layout and writes nothing:
    // the file's bytes stay the same, a line with work_id 0 survives.
    void currentFileIsNotWritten()
    {
        QTemporaryDir dir;
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        { LocalDB first(dir.path()); }
        {
            SqlFile f(dbPath(dir));
            f.exec(QStringLiteral("INSERT into work_detail (work_id, hmdetail_id, pdesc) values (0, 0, 'kept')"));
        }
        const QByteArray before = fileHash(dbPath(dir));
        { LocalDB second(dir.path()); }
        QCOMPARE(fileHash(dbPath(dir)), before);
        SqlFile f(dbPath(dir));
        QCOMPARE(f.scalar(QStringLiteral("SELECT pdesc from work_detail where work_id = 0")).toString(), QStringLiteral("kept"));
    }

    // By default the file lives in the app's private data directory and is
    // readable by the app alone.
    void defaultLocationIsPrivate()
    {
        QStandardPaths::setTestModeEnabled(true);
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString path = QDir(dir).filePath(QStringLiteral("sigcap.db"));
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        {
            QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
            LocalDB db;
            QCOMPARE(db.filePath(), path);
            QVERIFY(QFile::exists(path));
            QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                     QFile::Permissions());
        }
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        QStandardPaths::setTestModeEnabled(false);
    }

    void connectionsAreOwned()
    {
        QTemporaryDir dir;
        const QStringList before = QSqlDatabase::connectionNames();
        {
            LocalDB a(dir.path());
            LocalDB b(dir.path());
            QCOMPARE(QSqlDatabase::connectionNames().size(), before.size() + 2);
            a.track_location(1, 2);
            QCOMPARE(b.tosyncCount(), 0);
        }
        QCOMPARE(QSqlDatabase::connectionNames(), before);
    }

    void unopenableFileThrowsAndLeavesNoConnection()
    {
        QTemporaryDir dir;
        // A directory where the file should be.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sigcap.db")));
        const QStringList before = QSqlDatabase::connectionNames();
        QVERIFY_THROWS_EXCEPTION(LocalDBError, LocalDB(dir.path()));
        QCOMPARE(QSqlDatabase::connectionNames(), before);
    }

    void oldLayoutsAreRebuilt_data()
    {
        QTest::addColumn<bool>("oldNotes");
        QTest::addColumn<bool>("oldQty");
        QTest::addColumn<bool>("oldWork");
        QTest::newRow("notes without note_type") << true << false << false;
        QTest::newRow("qty INTEGER") << false << true << false;
        QTest::newRow("work without db") << false << false << true;
        QTest::newRow("all three") << true << true << true;
    }

    void oldLayoutsAreRebuilt()
    {
        QFETCH(bool, oldNotes);
        QFETCH(bool, oldQty);
        QFETCH(bool, oldWork);
        QTemporaryDir dir;
        buildOldFile(dbPath(dir), oldNotes, oldQty, oldWork);
        const QStringList before = fingerprint(dbPath(dir));
        if (oldQty)
            QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        { LocalDB db(dir.path()); }

        QCOMPARE(fingerprint(dbPath(dir)), before);
        checkCurrentLayout(dbPath(dir));
        SqlFile f(dbPath(dir));
        // No second copy of a customer, note or signature stays behind.
        QVERIFY(!f.hasTable(QStringLiteral("work_notes_temp")));
        QVERIFY(!f.hasTable(QStringLiteral("work_detail_temp")));
        QVERIFY(!f.hasTable(QStringLiteral("work_temp")));
        if (oldNotes)
            QCOMPARE(f.rows(QStringLiteral("SELECT id, note_type from work_notes order by id")),
                     (QList<QVariantList>{{4, 0}, {11, 0}}));
        if (oldWork)
            QCOMPARE(f.rows(QStringLiteral("SELECT id, db, status, deleted from work order by id")),
                     (QList<QVariantList>{{3, 0, 1, 0}, {8, 0, 3, 1}, {21, 0, 0, 0}}));
        QCOMPARE(f.scalar(QStringLiteral("SELECT qty from work_detail where id = 6")).toDouble(), 1.5);
    }

    // The copies an earlier build's rebuilds left in the file (a second
    // copy of every customer, note and signature) go at the next open; the
    // jobs stay.
    void copiesLeftBehindAreDropped()
    {
        QTemporaryDir dir;
        buildOldFile(dbPath(dir), true, true, true);
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        { LocalDB db(dir.path()); }
        {
            // As a build that kept the copies left the file.
            SqlFile f(dbPath(dir));
            for (const char *copy : {"work_temp", "work_notes_temp", "work_detail_temp"}) {
                f.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(copy)));
                f.exec(QStringLiteral("CREATE TABLE %1 AS SELECT * from %2").arg(QLatin1String(copy), QLatin1String(copy).chopped(5)));
            }
        }
        const QStringList before = fingerprint(dbPath(dir));
        { LocalDB db(dir.path()); }
        QCOMPARE(fingerprint(dbPath(dir)), before);
        SqlFile f(dbPath(dir));
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from sqlite_master WHERE name LIKE '%\\_temp' ESCAPE '\\'")).toInt(), 0);
    }

    // A rebuild that fails at any step leaves the file as it was before that
    // rebuild; the next start finishes the job with every row.
    void failedRebuildRollsBack_data()
    {
        QTest::addColumn<QString>("migration");
        QTest::addColumn<int>("step");
        for (const char *m : {"work_notes", "work_detail", "work"}) {
            for (int step = 1; step <= 7; ++step)
                QTest::addRow("%s step %d", m, step) << QString::fromLatin1(m) << step;
        }
    }

    void failedRebuildRollsBack()
    {
        QFETCH(QString, migration);
        QFETCH(int, step);
        QTemporaryDir dir;
        buildOldFile(dbPath(dir), true, true, true);
        const QStringList before = fingerprint(dbPath(dir));

        int reached = 0;
        LocalDB::setMigrationStepHook([&](const QString &m, int s) {
            if (m == migration && s == step) {
                reached = s;
                throw LocalDBError("cut short");
            }
        });
        // The quantity rebuild runs between the notes and the work rebuilds.
        if (migration != QLatin1String("work_notes"))
            QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        QVERIFY_THROWS_EXCEPTION(LocalDBError, LocalDB(dir.path()));
        QCOMPARE(reached, step);
        QCOMPARE(fingerprint(dbPath(dir)), before);
        {
            SqlFile f(dbPath(dir));
            // The rebuild that failed left its table in the old layout.
            if (migration == QLatin1String("work_notes"))
                QCOMPARE(f.columnType(migration, QStringLiteral("note_type")), QString());
            if (migration == QLatin1String("work_detail"))
                QCOMPARE(f.columnType(migration, QStringLiteral("qty")), QStringLiteral("INTEGER"));
            if (migration == QLatin1String("work"))
                QCOMPARE(f.columnType(migration, QStringLiteral("db")), QString());
        }

        LocalDB::setMigrationStepHook({});
        if (migration != QLatin1String("work"))
            QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        { LocalDB db(dir.path()); }
        QCOMPARE(fingerprint(dbPath(dir)), before);
        checkCurrentLayout(dbPath(dir));
    }

    // The process dies in the middle of a rebuild (old table already
    // dropped inside the transaction): the next start finds every row.
    void killedRebuildRecovers_data()
    {
        QTest::addColumn<QString>("at");
        QTest::newRow("work after drop") << QStringLiteral("work:5");
        QTest::newRow("work_detail after copy") << QStringLiteral("work_detail:4");
        QTest::newRow("work_notes after the copy back") << QStringLiteral("work_notes:6");
        QTest::newRow("work_notes dropping its copy") << QStringLiteral("work_notes:7");
    }

    void killedRebuildRecovers()
    {
        QFETCH(QString, at);
        QTemporaryDir dir;
        buildOldFile(dbPath(dir), true, true, true);
        const QStringList before = fingerprint(dbPath(dir));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WF_LOCALDB_DIE_AT"), at);
        env.insert(QStringLiteral("WF_LOCALDB_DIR"), dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), 77);  // died where told, not before

        if (!at.startsWith(QLatin1String("work:")))
            QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        { LocalDB db(dir.path()); }
        QCOMPARE(fingerprint(dbPath(dir)), before);
        checkCurrentLayout(dbPath(dir));
    }

    void counts_data()
    {
        QTest::addColumn<QString>("jobs");  // status/deleted pairs
        QTest::addColumn<QList<int>>("expected");  // todo, tosync, toreturn, deleted
        QTest::newRow("empty") << QString() << QList<int>{0, 0, 0, 0};
        QTest::newRow("one of each live") << "0/0 1/0 3/0 4/0" << QList<int>{1, 1, 1, 0};
        QTest::newRow("deleted counted only as deleted") << "0/1 1/1 3/1 4/1" << QList<int>{0, 0, 0, 4};
        QTest::newRow("mixed") << "0/0 0/0 0/1 1/0 3/0 3/0 3/1 4/0 2/0" << QList<int>{2, 1, 2, 2};
    }

    void counts()
    {
        QFETCH(QString, jobs);
        QFETCH(QList<int>, expected);
        QTemporaryDir dir;
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        LocalDB db(dir.path());
        {
            SqlFile f(dbPath(dir));
            int id = 1;
            for (const QString &j : jobs.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                addJob(f, id++, j.section(QLatin1Char('/'), 0, 0).toInt(), j.section(QLatin1Char('/'), 1, 1).toInt());
        }
        QCOMPARE((QList<int>{db.todoCount(), db.tosyncCount(), db.toreturnCount(), db.deleteCount()}), expected);
    }

    void statusMoves()
    {
        QTemporaryDir dir;
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        LocalDB db(dir.path());
        SqlFile f(dbPath(dir));
        addJob(f, 1, 0, 0);
        addJob(f, 2, 0, 0);
        const auto status = [&](int id) { return f.scalar(QStringLiteral("SELECT status from work where id = ?"), {id}).toInt(); };

        db.parkDocument(1);
        QCOMPARE(status(1), 1);
        QCOMPARE(status(2), 0);
        db.setToReturn(1);
        QCOMPARE(status(1), 3);
        db.setComplete(2);
        QCOMPARE(status(2), 4);
        db.parkDocument(99);  // no such job: nothing changes, no error
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from work")).toInt(), 2);
        QCOMPARE((QList<int>{db.todoCount(), db.tosyncCount(), db.toreturnCount()}), (QList<int>{0, 0, 1}));
    }

    void completingReturnsSkipsDeletedAndLateJobs()
    {
        QTemporaryDir dir;
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        LocalDB db(dir.path());
        SqlFile f(dbPath(dir));
        addJob(f, 1, 3, 0);
        addJob(f, 2, 3, 1);  // deleted
        addJob(f, 3, 3, 0);  // became due after the report was built
        addJob(f, 4, 1, 0);  // parked, wrongly passed in
        addJob(f, 5, 3, 0, 8);  // to return, but another job than the one reported under its id
        const auto statuses = [&] {
            QList<int> s;
            for (const auto &r : f.rows(QStringLiteral("SELECT status from work order by id")))
                s << r.first().toInt();
            return s;
        };
        // The job addJob(f, id, ...) writes, with queue entry `queueId`.
        const auto reported = [](int id, int queueId = 0) { return LocalDB::JobRef{id, {queueId, 0, 1000 + id}}; };

        db.completeReturns({reported(1), reported(2), reported(4), reported(5, 7)});
        QCOMPARE(statuses(), (QList<int>{4, 3, 3, 1, 3}));
        db.completeAllReturns();
        QCOMPARE(statuses(), (QList<int>{4, 3, 4, 1, 4}));
        QCOMPARE(db.toreturnCount(), 0);
        db.completeAllReturns();  // nothing left: no change, no error
        QCOMPARE(statuses(), (QList<int>{4, 3, 4, 1, 4}));
    }

    // A reassigned queue entry takes away only its live to-do jobs; a
    // signed (parked), returned or finished job with the same entry stays.
    void reassignedEntryRemovesOnlyLiveToDoJobs()
    {
        QTemporaryDir dir;
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        LocalDB db(dir.path());
        SqlFile f(dbPath(dir));
        addJob(f, 1, 0, 0, 50, 1);  // to do: goes
        addJob(f, 2, 1, 0, 50, 1);  // parked (signed): stays
        addJob(f, 3, 3, 0, 50, 1);
        addJob(f, 4, 4, 0, 50, 1);
        addJob(f, 5, 0, 0, 50, 2);  // other db
        addJob(f, 6, 0, 0, 51, 1);  // other entry
        for (int id = 1; id <= 6; ++id)
            addChildren(f, id);

        db.deleteQueueItem(50, 1);
        QCOMPARE(f.rows(QStringLiteral("SELECT id, deleted from work order by id")),
                 (QList<QVariantList>{{1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}));
        QCOMPARE(childCount(f, 1), 0);
        for (int id = 2; id <= 6; ++id)
            QCOMPARE(childCount(f, id), 3);
        QCOMPARE(db.deleteCount(), 1);
    }

    // A file of a build that did not keep signings apart: a signature on a
    // live job still to do may be the office's own, so every job to do
    // stays an ordinary one: none is taken for a signing, parked at the
    // start and sent, and the office's reassignment removes them.
    void signingsOfAnOlderFile()
    {
        QTemporaryDir dir;
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        { LocalDB first(dir.path()); }
        SqlFile f(dbPath(dir));
        f.exec(QStringLiteral("DROP TABLE work_signed"));
        addJob(f, 1, 0, 0, 50, 1);  // to do, signed
        addJob(f, 2, 0, 0, 50, 1);  // to do
        addJob(f, 3, 1, 0, 50, 1);  // parked, signed
        addJob(f, 4, 0, 1, 50, 1);  // deleted, signed
        f.exec(QStringLiteral("UPDATE work set signature = x'89504e47' where id in (1, 3, 4)"));

        LocalDB db(dir.path());
        QVERIFY(db.signedToDoIds().isEmpty());
        QCOMPARE(db.signingCount(), 0);
        QCOMPARE(db.parkSignedToDo(), 0);
        QCOMPARE(db.deleteQueueItem(50, 1), 2);
        QCOMPARE(f.rows(QStringLiteral("SELECT id, status, deleted from work order by id")),
                 (QList<QVariantList>{{1, 0, 1}, {2, 0, 1}, {3, 1, 0}, {4, 0, 1}}));
    }

    // A file made before every job had its owner: only the jobs kept for
    // another name had one (at no office, in a file older still), and the
    // lists' were the jobs without. Opened, every job has its owner, in one
    // transaction: the lists' jobs, finished ones too, are the lists
    // owner's; a job kept at no office recorded is at the lists' office, or
    // takes the first office recorded; lists recorded at no office are
    // nobody's, and their jobs go to the first owner recorded.
    void ownersOfAnOlderFile_data()
    {
        QTest::addColumn<bool>("keptOfficeColumn");
        QTest::addColumn<QVariant>("keptOffice");
        QTest::addColumn<QVariant>("listsOffice");  // null: no lists owner recorded
        QTest::addColumn<QStringList>("owners");   // by work id 1..4, "" for none
        QTest::addColumn<QStringList>("recorded");  // once VAN-01 at a:1 is recorded
        const QStringList all{QStringLiteral("VAN-01@a:1"), QStringLiteral("VAN-00@a:1"), QStringLiteral("VAN-01@a:1"),
                              QStringLiteral("VAN-01@a:1")};
        QTest::newRow("kept at an office") << true << QVariant(QStringLiteral("a:1")) << QVariant(QStringLiteral("a:1")) << all << all;
        QTest::newRow("kept at another office")
            << true << QVariant(QStringLiteral("b:2")) << QVariant(QStringLiteral("a:1"))
            << QStringList{QStringLiteral("VAN-01@a:1"), QStringLiteral("VAN-00@b:2"), QStringLiteral("VAN-01@a:1"), QStringLiteral("VAN-01@a:1")}
            << QStringList{QStringLiteral("VAN-01@a:1"), QStringLiteral("VAN-00@b:2"), QStringLiteral("VAN-01@a:1"), QStringLiteral("VAN-01@a:1")};
        QTest::newRow("kept at no office recorded") << true << QVariant() << QVariant(QStringLiteral("a:1")) << all << all;
        QTest::newRow("before offices were told apart")
            << false << QVariant() << QVariant() << QStringList{QString(), QStringLiteral("VAN-00@"), QString(), QString()} << all;
        QTest::newRow("lists at no office")
            << true << QVariant() << QVariant(QString()) << QStringList{QString(), QStringLiteral("VAN-00@"), QString(), QString()} << all;
    }
    void ownersOfAnOlderFile()
    {
        QFETCH(bool, keptOfficeColumn);
        QFETCH(QVariant, keptOffice);
        QFETCH(QVariant, listsOffice);
        QFETCH(QStringList, owners);
        QFETCH(QStringList, recorded);
        QTemporaryDir dir;
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        { LocalDB first(dir.path()); }
        {
            SqlFile f(dbPath(dir));
            f.exec(QStringLiteral("DROP TABLE job_owner"));
            f.exec(QStringLiteral("DROP TABLE work_lists_owner"));
            f.exec(keptOfficeColumn ? QStringLiteral("CREATE TABLE work_owner (work_id INTEGER PRIMARY KEY, device_name TEXT NOT NULL, "
                                                     "office TEXT, FOREIGN KEY (work_id) REFERENCES work(id) )")
                                    : QStringLiteral("CREATE TABLE work_owner (work_id INTEGER PRIMARY KEY, device_name TEXT NOT NULL, "
                                                     "FOREIGN KEY (work_id) REFERENCES work(id) )"));
            addJob(f, 1, 0, 0, 51, 1);   // to do
            addJob(f, 2, 10, 0, 52, 1);  // set aside for VAN-00
            addJob(f, 3, 4, 0, 53, 1);   // delivered
            addJob(f, 4, 1, 0, 54, 1);   // parked
            // The returns marks of that build were keyed by the job's key only.
            f.exec(QStringLiteral("DROP TABLE returns_mark"));
            f.exec(QStringLiteral("CREATE TABLE returns_mark (queueid INTEGER NOT NULL, db INTEGER NOT NULL, hmheadid INTEGER NOT NULL, "
                                  "work_id INTEGER NOT NULL, mark INTEGER NOT NULL, PRIMARY KEY (queueid, db, hmheadid))"));
            f.exec(QStringLiteral("INSERT into returns_mark values (53, 1, 1003, 3, 1)"));
            if (keptOfficeColumn)
                f.exec(QStringLiteral("INSERT into work_owner (work_id, device_name, office) values (2, 'VAN-00', ?)"), {keptOffice});
            else
                f.exec(QStringLiteral("INSERT into work_owner (work_id, device_name) values (2, 'VAN-00')"));
            if (keptOfficeColumn) {
                f.exec(QStringLiteral("CREATE TABLE work_lists_owner (device_name TEXT, office TEXT)"));
                if (!listsOffice.isNull())
                    f.exec(QStringLiteral("INSERT into work_lists_owner values ('VAN-01', ?)"), {listsOffice});
            }
        }
        const auto ownersNow = [&] {
            SqlFile f(dbPath(dir));
            QStringList out;
            for (int id = 1; id <= 4; ++id) {
                const auto rows = f.rows(QStringLiteral("SELECT device_name, office from job_owner where work_id = ?"), {id});
                out << (rows.isEmpty() ? QString() : rows[0][0].toString() + u'@' + rows[0][1].toString());
            }
            return out;
        };

        // Cut short, the move leaves the file as it was.
        LocalDB::setMigrationStepHook([](const QString &m, int s) {
            if (m == QLatin1String("job_owner") && s == 4)
                throw LocalDBError("cut short");
        });
        QVERIFY_THROWS_EXCEPTION(LocalDBError, LocalDB(dir.path()));
        {
            SqlFile f(dbPath(dir));
            QVERIFY(!f.hasTable(QStringLiteral("job_owner")));
            QCOMPARE(f.scalar(QStringLiteral("SELECT device_name from work_owner where work_id = 2")).toString(), QStringLiteral("VAN-00"));
        }
        LocalDB::setMigrationStepHook({});

        LocalDB db(dir.path());
        QCOMPARE(ownersNow(), owners);
        {
            SqlFile f(dbPath(dir));
            QVERIFY(!f.hasTable(QStringLiteral("work_owner")));
            // A mark is its job's: another job of the same key marks its own.
            QCOMPARE(f.rows(QStringLiteral("SELECT queueid, db, hmheadid, work_id, mark from returns_mark")),
                     (QList<QVariantList>{{53, 1, 1003, 3, 1}}));
            QCOMPARE(f.scalar(QStringLiteral("SELECT pk from pragma_table_info('returns_mark') where name = 'work_id'")).toInt(), 4);
        }
        // The lists' jobs are on the lists; the kept one is VAN-00's.
        QCOMPARE(db.todoCount(), 1);
        QCOMPARE(db.tosyncCount(), 1);
        QCOMPARE(db.keptFor(2), QStringLiteral("VAN-00"));
        QCOMPARE(db.keptCount(), 1);

        if (!db.listsOwner())
            db.setListsOwner({QStringLiteral("VAN-01"), QStringLiteral("a:1")});
        QCOMPARE(ownersNow(), recorded);
        QCOMPARE(db.todoCount(), 1);
        QCOMPARE(db.tosyncCount(), 1);
        // VAN-00 at the office it was kept at is the device's again.
        const QString keptAt = recorded[1].section(u'@', 1);
        db.keepFor(QStringLiteral("VAN-01"), QStringLiteral("a:1"));
        QCOMPARE(db.restoreFor(QStringLiteral("VAN-00"), keptAt), 1);
        QCOMPARE(db.todoCount(), 1);
        QCOMPARE(db.tosyncCount(), 0);
        // A job stored now is the owner's of the lists.
        SqlFile f(dbPath(dir));
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from job_owner where work_id in (1, 3, 4) and device_name = 'VAN-01' "
                                         "and office = 'a:1'")).toInt(), 3);
    }

    void unknownEntryStillPurges()
    {
        QTemporaryDir dir;
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        LocalDB db(dir.path());
        SqlFile f(dbPath(dir));
        addJob(f, 1, 0, 1);  // marked deleted earlier, children still there
        addJob(f, 2, 0, 0);
        addChildren(f, 1);
        addChildren(f, 2);
        db.deleteQueueItem(12345, 9);
        QCOMPARE(childCount(f, 1), 0);
        QCOMPARE(childCount(f, 2), 3);
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from work")).toInt(), 2);
        QCOMPARE(db.purgeDeleted(), 1);  // the row stays, so it is counted again
    }

    void scrubEmptiesJobTablesKeepsGpsPoints()
    {
        QTemporaryDir dir;
        buildOldFile(dbPath(dir), true, true, true);
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        LocalDB db(dir.path());
        LocalDB other(dir.path());
        db.track_location(10.5, 20.25);
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        db.scrubLocalDatabase();

        checkCurrentLayout(dbPath(dir));
        SqlFile f(dbPath(dir));
        for (const char *t : {"work", "work_detail", "work_images", "work_notes", "work_site"})
            QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from %1").arg(QLatin1String(t))).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from tracking")).toInt(), 2);
        // The migration's copies went with them.
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from sqlite_master WHERE name LIKE '%\\_temp' ESCAPE '\\'")).toInt(), 0);
        // Another open object finds the tables again.
        QCOMPARE(other.todoCount(), 0);
    }

    // A file made before the sites' positions were kept apart from the
    // jobs' own: a job not yet signed still holds its site's position in its
    // row and takes it from there; a signed job's was overwritten by the
    // signing, so it has none rather than the signing spot. Once kept, a
    // site position stays through a signing and goes with its job.
    void sitePositionsOfAnOlderFile()
    {
        QTemporaryDir dir;
        buildOldFile(dbPath(dir), false, false, false);
        LocalDB db(dir.path());
        QVERIFY(!db.sitePosition(3));   // signed
        QVERIFY(!db.sitePosition(8));   // deleted
        QVERIFY(!db.sitePosition(99));  // none
        auto site = db.sitePosition(21);
        QVERIFY(site);
        QCOMPARE(site->lat, QStringLiteral("0.5"));
        QCOMPARE(site->lng, QStringLiteral("0.25"));
        db.updateSignature(21, QByteArray("PNG"), 5, 10.0, 20.0);
        QCOMPARE(db.retrieveDocument(21)->lat(), QStringLiteral("10"));
        site = db.sitePosition(21);
        QVERIFY(site);
        QCOMPARE(site->lat, QStringLiteral("0.5"));
        QCOMPARE(site->lng, QStringLiteral("0.25"));

        SqlFile f(dbPath(dir));
        const QString count = QStringLiteral("SELECT count(*) from work_site");
        { LocalDB again(dir.path()); }
        QCOMPARE(f.scalar(count).toInt(), 2);  // filled once: jobs 8 and 21
        db.purgeDeleted();
        QCOMPARE(f.rows(QStringLiteral("SELECT work_id from work_site")), (QList<QVariantList>{{21}}));
        db.scrubLocalDatabase();
        QCOMPARE(f.scalar(count).toInt(), 0);
    }

    // What a scrub removed is not left readable in the file's free pages or
    // its write-ahead log: no customer, note or signature text remains.
    void scrubLeavesNoTextBehind()
    {
        QTemporaryDir dir;
        buildOldFile(dbPath(dir), true, true, true);
        {
            QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
            LocalDB db(dir.path());
            QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
            db.scrubLocalDatabase();
            for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
                QFile file(dbPath(dir) + suffix);
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray bytes = file.readAll();
                for (const char *text : {"gate code 1234", "ring first", "d3.pdf", "Yard", "Mixer"})
                    QVERIFY2(!bytes.contains(text), qPrintable(QStringLiteral("%1 still holds \"%2\"").arg(file.fileName(), QLatin1String(text))));
            }
        }
    }

    void scrubIsAllOrNothing()
    {
        QTemporaryDir dir;
        buildOldFile(dbPath(dir), false, false, false);
        LocalDB db(dir.path());
        const QStringList before = fingerprint(dbPath(dir));
        // Fails while recreating work_detail after every table is dropped.
        LocalDB::setMigrationStepHook([](const QString &m, int s) {
            if (m == QLatin1String("work_detail") && s == 6)
                throw LocalDBError("cut short");
        });
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        QVERIFY_THROWS_EXCEPTION(LocalDBError, db.scrubLocalDatabase());
        QCOMPARE(fingerprint(dbPath(dir)), before);
        QCOMPARE(db.tosyncCount(), 1);
    }

    void gpsPointsAreStoredAndDeleted()
    {
        QTemporaryDir dir;
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        LocalDB db(dir.path());
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
        db.track_location(51.501, -0.1416);
        db.track_location(std::nan(""), 3);
        const qint64 t1 = QDateTime::currentMSecsSinceEpoch();
        SqlFile f(dbPath(dir));
        const auto rows = f.rows(QStringLiteral("SELECT id, lat, lng, track_timestamp from tracking order by id"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0][1].toDouble(), 51.501);
        QCOMPARE(rows[0][2].toDouble(), -0.1416);
        QVERIFY(rows[0][3].toLongLong() >= t0 && rows[0][3].toLongLong() <= t1);
        QVERIFY(rows[1][1].isNull());  // no fix: no position, not 0
        db.delete_tracking(rows[0][0].toInt());
        db.delete_tracking(4242);
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from tracking")).toInt(), 1);
    }
};

// Run as a child by killedRebuildRecovers: starts a LocalDB on the given
// directory and dies, without cleaning up, at the given rebuild step.
static int dieDuringRebuild()
{
    const QString at = qEnvironmentVariable("WF_LOCALDB_DIE_AT");
    const QString migration = at.section(QLatin1Char(':'), 0, 0);
    const int step = at.section(QLatin1Char(':'), 1, 1).toInt();
    LocalDB::setMigrationStepHook([&](const QString &m, int s) {
        if (m == migration && s == step)
            std::_Exit(77);
    });
    try {
        LocalDB db(qEnvironmentVariable("WF_LOCALDB_DIR"));
    } catch (const LocalDBError &) {
        return 2;
    }
    return 1;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("WF_LOCALDB_DIE_AT"))
        return dieDuringRebuild();
    TestLocalDBSchema tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_localdb_schema.moc"
