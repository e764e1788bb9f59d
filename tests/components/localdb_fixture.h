/*
 * Opens a SQLite file under its own named Qt connection and runs plain SQL on it, and holds the
 * statements that build older tables. A test creates an SqlFile on a path, then executes
 * statements or reads results; rows does the reading, and scalar, hasTable, tableSql and
 * columnType are built on it. An SQL error ends the whole test program through qFatal, so callers
 * get no error value to check.
 */
#pragma once
// A second, independent connection to a job database file, so tests can
// build old layouts by hand and look at what LocalDB wrote.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtTest>

class SqlFile {
public:
    // The counter gives each object its own connection name, test.sqlfile.1, then test.sqlfile.2,
    // since adding a second connection under a name in use would replace the first.
    explicit SqlFile(const QString &path)
        : m_name(QStringLiteral("test.sqlfile.%1").arg(++counter()))
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        if (!m_db.open())
            qFatal("cannot open %s", qPrintable(path));
    }
    ~SqlFile()
    {
        m_db.close();
        // The handle has to be dropped before removeDatabase, because Qt warns when a connection
        // is removed while a QSqlDatabase still refers to it.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    SqlFile(const SqlFile &) = delete;
    SqlFile &operator=(const SqlFile &) = delete;

    // Runs one statement; positional `?` parameters bound in order.
    void exec(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q(m_db);
        if (!q.prepare(sql))
            QFAIL_THROW(sql, q);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        if (!q.exec())
            QFAIL_THROW(sql, q);
    }

    // Every row of a query, each as its column values in order.
    QList<QVariantList> rows(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q(m_db);
        if (!q.prepare(sql))
            QFAIL_THROW(sql, q);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        if (!q.exec())
            QFAIL_THROW(sql, q);
        QList<QVariantList> out;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row.append(q.value(i));
            out.append(row);
        }
        return out;
    }

    // First column of the first row, or an invalid QVariant when no row came back, which callers
    // turn into 0 or an empty string.
    QVariant scalar(const QString &sql, const QVariantList &binds = {})
    {
        const auto r = rows(sql, binds);
        return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
    }

    bool hasTable(const QString &name)
    {
        return scalar(QStringLiteral("SELECT count(*) from sqlite_master where type = 'table' and name = ?"), {name}).toInt() == 1;
    }

    QString tableSql(const QString &name)
    {
        return scalar(QStringLiteral("SELECT sql from sqlite_master where type = 'table' and name = ?"), {name}).toString();
    }

    // Declared type of a column, "" when missing.
    QString columnType(const QString &table, const QString &column)
    {
        for (const auto &r : rows(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
            if (r.at(1).toString() == column)
                return r.at(2).toString();
        }
        return {};
    }

    QSqlDatabase &db() { return m_db; }

private:
    // qFatal aborts and never returns, so code after a failed prepare or exec is not reached.
    [[noreturn]] static void QFAIL_THROW(const QString &sql, const QSqlQuery &q)
    {
        qFatal("fixture SQL failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    }
    static int &counter()
    {
        static int c = 0;
        return c;
    }

    QString m_name;
    QSqlDatabase m_db;
};

// The tables as an older build left them: work without db, work_detail with
// qty INTEGER, work_notes without note_type.
namespace oldLayout {
inline const char *work =
    "CREATE TABLE work (id INTEGER PRIMARY KEY, queueid INTEGER, siteid INTEGER, hmheadid INTEGER, depot INTEGER, cust TEXT, doc_type INTEGER, doc_ref TEXT, when_downloaded INTEGER, lat REAL, lng REAL, image BLOB, status INTEGER, new_contact INTEGER, contact_name TEXT, contact_phone TEXT, contact_email text, name  TEXT, add1 TEXT, add2 TEXT, add3 TEXT, add4 TEXT, sitename TEXT, sitephone TEXT, signature BLOB, filename TEXT, deleted INTEGER)";
inline const char *workDetail =
    "CREATE TABLE work_detail (id INTEGER PRIMARY KEY, work_id INTEGER ,hmdetail_id INTEGER, pdesc TEXT, reg TEXT, qty INTEGER, plantCode TEXT, serialNumber TEXT, contract INTEGER, singles_id INTEGER, chdetail_id INTEGER, pdesc_id INTEGER, plant_type TEXT, FOREIGN KEY (work_id) REFERENCES work(id) )";
inline const char *workNotes =
    "CREATE TABLE work_notes (id INTEGER PRIMARY KEY, work_id INTEGER, note BLOB, FOREIGN KEY (work_id) REFERENCES work(id) )";
} // namespace oldLayout
