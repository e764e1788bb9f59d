// What each screen and question counts of the jobs whose state the office
// made true while the device could not write it: a collection the office
// took whose status stayed parked, and a return the office had in a report
// whose completion stayed unwritten. Home, the change question and Clear's
// question count each of them alike, with the write still refused and once
// the disk has room, on the whole app against the stand-in office.

#include "support/JobStatus.h"
#include "support/ScreenHarness.h"

#include "components/LocalDB.h"
#include "views/Screens.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

using components::LocalDB;

class TestJobCounts : public QObject {
    Q_OBJECT

    // The number before `what` in `text`; 0 when the text names none.
    static int countIn(const QString &text, const QString &what)
    {
        const auto m = QRegularExpression(QStringLiteral("(\\d+) ") + what).match(text);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }

private slots:
    void countsAgree_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("refused");     // the disk still refuses the write
        QTest::addColumn<int>("returns");      // what every count says is due
        QTest::addColumn<int>("statusAfter");  // the job's status once the app has opened
        // One ordinary return beside the job in question.
        QTest::newRow("status write failed, still refused") << "taken" << true << 2 << 1;
        QTest::newRow("status write failed, room again") << "taken" << false << 2 << 3;
        QTest::newRow("had mark, still refused") << "had" << true << 1 << 3;
        QTest::newRow("had mark, room again") << "had" << false << 1 << 4;
    }
    void countsAgree()
    {
        QFETCH(QString, state);
        QFETCH(bool, refused);
        QFETCH(int, returns);
        QFETCH(int, statusAfter);

        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01")));
        qint32 job = 0;
        QString file;
        {
            // As an earlier run left the file: the office answered, the
            // device could not write what the answer made true.
            LocalDB db(h.dataDirectory());
            file = db.filePath();
            const qint32 other = testjobs::store(db, 1, 2);
            job = testjobs::store(db, 2, 2);
            QVERIFY(other > 0 && job > 0);
            db.setToReturn(other);
            const LocalDB::JobKey key = *db.keyOf(job);
            if (state == QLatin1String("taken")) {
                db.updateSignature(job, QByteArray("\x89PNG sig", 8), 1.7e12, 51.0, -1.0);
                QVERIFY(db.parkDocument(job));
                QVERIFY(db.markSentUnrecorded(job, key, LocalDB::ToReturn));
            } else {
                db.setToReturn(job);
                db.markReport({LocalDB::JobRef{job, key}}, LocalDB::ReportMark::Out);
                db.markReport({LocalDB::JobRef{job, key}}, LocalDB::ReportMark::Had);
            }
        }
        if (refused)
            QVERIFY(state == QLatin1String("taken") ? testjobs::refuseStatusMove(file, 1, 3) : testjobs::refuseStatusMove(file, 3, 4));

        h.start();
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.waitFor([&] { return h.office->server->callCount(QStringLiteral("verifyDeviceName")) > 0; }));
        h.settle();
        // The raw row: written at open when the disk allows.
        QCOMPARE(h.session->localDB()->statusOf(job), statusAfter);

        // Home.
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnReturn"))->text(), QStringLiteral("Returns (%1)").arg(returns));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnSync"))->text(), QStringLiteral("Sync (0)"));

        // The change question, answered No.
        QVERIFY(h.askDeviceChange(QStringLiteral("VAN-02")));
        QVERIFY(h.waitFor([&] { return h.messageBox() != nullptr; }));
        const QString change = h.messageBox()->message();
        QCOMPARE(countIn(change, QStringLiteral("returns? will be kept")), returns);
        QCOMPARE(countIn(change, QStringLiteral("jobs? signed as")), 0);
        QVERIFY(h.answerBox(QStringLiteral("No")));

        // Clear's question, answered No.
        QVERIFY(h.click(QStringLiteral("btnInitDB")));
        QVERIFY(h.messageBox());
        const QString clear = h.messageBox()->message();
        QCOMPARE(countIn(clear, QStringLiteral("returns? would be lost")) + countIn(clear, QStringLiteral("returns? and")), returns);
        QVERIFY2(clear.contains(QLatin1String("0 signed jobs not yet sent")), qPrintable(clear));
        QVERIFY(h.answerBox(QStringLiteral("No")));

        // Home again, after both questions.
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnReturn"))->text(), QStringLiteral("Returns (%1)").arg(returns));
        QCOMPARE(h.session->localDB()->toreturnCount(), returns);
    }
};

QTEST_MAIN(TestJobCounts)
#include "tst_jobcounts.moc"
