// The wrenfold-backoffice executable: its command line, the line it prints
// once it accepts calls, a call answered from a new demo data file, hostile
// requests that it answers quickly under a memory cap, and slow clients that
// neither swallow its memory nor shut other clients out.

#include "support/AmplifierInputs.h"
#include "support/MemoryCap.h"
#include "support/RemotingTestSupport.h"

#include "amf/Amf0Packet.h"
#include "remoting/Envelope.h"
#include "remoting/ServerConfig.h"

#include "remoting/ServerGreeting.h"
#include "services/EJBFacade.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QtTest>

#include <optional>

namespace {

// A packet of one body holding the AMF3 value `amf3` as it stands.
QByteArray packetAround(const QByteArray &amf3)
{
    QByteArray p = QByteArray::fromHex("0003 0000 0001 0004") + "null" + QByteArray::fromHex("0002") + "/1";
    const quint32 n = quint32(amf3.size() + 1);
    p += char(n >> 24);
    p += char(n >> 16);
    p += char(n >> 8);
    p += char(n);
    return p + '\x11' + amf3;
}

QByteArray callPacket(const QString &operation, const QList<amf::Value> &arguments)
{
    return remoting::encodeRequestPacket(
        remoting::makeRemotingMessage(QStringLiteral("EJBFacade"), operation, arguments, QStringLiteral("M-1"), QString(),
                                      QStringLiteral("C-1"), QStringLiteral("my_amf")),
        QStringLiteral("/1"));
}

// The stand-in as a child process under a memory cap.
struct CappedOffice {
    QTemporaryDir dir;
    QProcess process;
    QString endpoint;
    QNetworkAccessManager network;

    bool start(int megabytes, const QStringList &arguments = {})
    {
        capChild(process, megabytes, 120);
        process.start(QStringLiteral(WF_BACKOFFICE_EXE),
                      QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataFile()} + arguments);
        if (!process.waitForStarted()
            || !QTest::qWaitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 60000))
            return false;
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        endpoint = line.section(u' ', 2);
        return line.startsWith(QLatin1String("listening on http://"));
    }
    QString dataFile() const { return dir.filePath(QStringLiteral("office.db")); }

    // HTTP status and body of one POST.
    std::pair<int, QByteArray> post(const QByteArray &body)
    {
        QNetworkRequest request{QUrl(endpoint)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-amf"));
        QNetworkReply *reply = network.post(request, body);
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(60000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return {status, answer};
    }
    // The one message of an AMF answer.
    amf::Value answerOf(const QByteArray &packet)
    {
        QList<remoting::PacketBody> bodies;
        QString error;
        if (!remoting::decodePacket(packet, &bodies, &error) || bodies.size() != 1)
            return amf::Value();
        return bodies.first().value;
    }
    quint16 port() const { return quint16(QUrl(endpoint).port()); }
    ~CappedOffice()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(30000);
        }
    }
};

bool isOpen(const std::unique_ptr<QTcpSocket> &s) { return s->state() == QAbstractSocket::ConnectedState; }

} // namespace

class TestBackofficeProcess : public QObject {
    Q_OBJECT

private slots:
    void servesDemoData()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("new/office.db"));
        QDir().mkpath(dir.filePath(QStringLiteral("new")));
        QProcess p;
        p.setProgram(QStringLiteral(WF_BACKOFFICE_EXE));
        p.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data,
                        QStringLiteral("--behave"), QStringLiteral("getBatch_id answer int:77")});
        p.start();
        QVERIFY(p.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; }, 60000));
        const QString line = QString::fromUtf8(p.readLine()).trimmed();
        const QRegularExpression form(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:(\\d+)/Tandemry/messagebroker/amf)$"));
        const auto m = form.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QVERIFY(m.captured(2).toInt() > 0);

        services::EJBFacade svc;
        svc.setEndpoint(m.captured(1));
        CallWatcher ping(svc.ping());
        QVERIFY(ping.wait());
        QVERIFY(ping.exactlyOneResult());
        QCOMPARE(ping.value.stringValue(), remoting::serverGreeting());
        CallWatcher batch(svc.getBatch_id());
        QVERIFY(batch.wait());
        QCOMPARE(batch.value.intValue(), 77);

        p.terminate();
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(QFile::exists(data));
    }

    // Requests that cost a careless server far more than their size: each is
    // answered (refused or stored within bounds) by a stand-in capped at
    // 384 MB, which keeps serving.
    void hostileRequestsUnderAMemoryCap_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("fault");  // empty: a result
        for (const amplifiers::Input &in : amplifiers::table())
            QTest::newRow(in.name) << packetAround(in.bytes) << (in.decodes ? 200 : 400) << (in.decodes ? QStringLiteral("Unsupported message") : QString());

        auto line = amf::GenericObject::make(QStringLiteral("valueObject.HmdetailVO"));
        line->setSealed(QStringLiteral("hmdetailId"), amf::Value(int32_t(7)));
        line->setSealed(QStringLiteral("pdesc"), amf::Value(QString(5000, u'p')));
        auto job = amf::GenericObject::make(QStringLiteral("valueObject.HmheadVO"));
        job->setSealed(QStringLiteral("hmheadId"), amf::Value(int32_t(901)));
        job->setSealed(QStringLiteral("details"),
                       amf::Value(amf::ArrayCollection::make(QList<amf::Value>(5000, amf::Value(line)))));
        // Taken: the line counts once, so the job stores one line.
        QTest::newRow("job with 5,000 references to one line")
            << callPacket(QStringLiteral("syncHireMovement"), {amf::Value(job)}) << 200 << QString();

        amf::Packet many;
        const amf::Value ping(amf::Array::make({remoting::makeRemotingMessage(QStringLiteral("EJBFacade"), QStringLiteral("ping"), {},
                                                                              QStringLiteral("A"), QString(), QStringLiteral("C"), QStringLiteral("c"))}));
        for (int i = 0; i < 65535; ++i)
            many.bodies.append({QStringLiteral("null"), QStringLiteral("/%1").arg(i), ping});
        QTest::newRow("65,535 bodies") << amf::encodePacket(many) << 400 << QString();
    }
    void hostileRequestsUnderAMemoryCap()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QString, fault);
        CappedOffice office;
        QVERIFY(office.start(384));
        const auto [got, body] = office.post(request);
        QCOMPARE(got, status);
        if (!fault.isEmpty())
            QCOMPARE(remoting::textMember(office.answerOf(body), "faultString"), fault);
        // Still up, and serving.
        const auto [pingStatus, pingBody] = office.post(callPacket(QStringLiteral("ping"), {}));
        QCOMPARE(pingStatus, 200);
        QCOMPARE(remoting::member(office.answerOf(pingBody), "body").stringValue(), QString::fromLatin1(remoting::ServerGreeting));
        QCOMPARE(office.process.state(), QProcess::Running);
    }

    // Clients that state bodies at the limit, send nearly all of each and
    // then stop: those whose bytes would take the bodies under way past
    // their budget are refused (503) as they send, and hear so though they
    // send on regardless, so the stand-in, capped at 640 MB, holds what the
    // budget allows (about twice each body) and serves others meanwhile.
    void unfinishedBodiesUnderAMemoryCap()
    {
        CappedOffice office;
        QVERIFY(office.start(640));
        const qint64 stated = backoffice::Server::DefaultBodyLimit;
        const int fit = int(backoffice::Server::DefaultUnfinishedBodyLimit / stated);
        const QByteArray mb(1 << 20, 'j');
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < 3 * fit; ++i) {
            slow.push_back(connectedTo(office.port()));
            QTcpSocket &s = *slow.back();
            s.write(postHead(stated));
            // All but the last 2 MB, a megabyte at a time, refused or not,
            // as long as the connection is open.
            for (qint64 sent = 0; sent < stated - 2 * mb.size() && s.state() == QAbstractSocket::ConnectedState; sent += mb.size()) {
                s.write(mb);
                QVERIFY(QTest::qWaitFor([&] { return s.bytesToWrite() == 0 || s.state() != QAbstractSocket::ConnectedState; }, 10000));
            }
        }
        // The refusals arrive when a loaded machine gets round to them.
        std::vector<QByteArray> heard(slow.size());
        const auto refused = [&] {
            int n = 0;
            for (size_t i = 0; i < slow.size(); ++i) {
                heard[i] += slow[i]->readAll();
                n += heard[i].startsWith("HTTP/1.1 503 ") ? 1 : 0;
            }
            return n;
        };
        const auto open = [&] { return int(std::count_if(slow.begin(), slow.end(), isOpen)); };
        const auto heardBy = [&] {
            QStringList out;
            for (size_t i = 0; i < slow.size(); ++i)
                out << QStringLiteral("%1 %2 \"%3\"").arg(i).arg(isOpen(slow[i]) ? "open" : "closed",
                                                           QString::fromLatin1(heard[i].left(heard[i].indexOf('\r'))));
            out << (office.process.state() == QProcess::Running ? QStringLiteral("the stand-in runs")
                                                                  : QStringLiteral("the stand-in ended: ")
                                                                        + QString::fromLocal8Bit(office.process.readAllStandardError().left(1500)));
            return out.join(QStringLiteral("; "));
        };
        const bool settled = QTest::qWaitFor([&] { return refused() >= 2 * fit && open() <= fit; }, 20000);
        QVERIFY2(settled, qPrintable(heardBy()));
        QCOMPARE(refused(), 2 * fit);
        QCOMPARE(open(), fit);

        const auto [status, body] = office.post(callPacket(QStringLiteral("ping"), {}));
        QCOMPARE(status, 200);
        QCOMPARE(remoting::member(office.answerOf(body), "body").stringValue(), QString::fromLatin1(remoting::ServerGreeting));
        QCOMPARE(office.process.state(), QProcess::Running);
    }

    // More clients than the stand-in has connections for, each sending a
    // byte of its head now and then: each that comes past the limit takes
    // the place of one of them (503), and so does a call, which is served
    // while they hold every other connection; at the request deadline the
    // rest are refused (408) and closed. The deadline leaves a busy machine
    // ample time to open every connection before the first one's runs out.
    void slowHeadsClosedAtTheDeadline()
    {
        CappedOffice office;
        const int deadlineMs = 10000;
        QVERIFY(office.start(384, {QStringLiteral("--request-deadline"), QString::number(deadlineMs)}));
        QElapsedTimer opening;
        opening.start();
        const QByteArray head = postHead(100);
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < backoffice::Server::DefaultConnectionLimit + 4; ++i) {
            slow.push_back(connectedTo(office.port()));
            slow.back()->write(head.left(1));
        }
        const auto [served, servedBody] = office.post(callPacket(QStringLiteral("ping"), {}));
        QCOMPARE(served, 200);
        QVERIFY2(opening.elapsed() < deadlineMs, "every connection was held before the first deadline");

        // A byte from each every 200 ms, well within the idle time-out, for
        // as long as any is open (and no longer than twice the deadline).
        QElapsedTimer clock;
        clock.start();
        for (int round = 1; round < head.size() && clock.elapsed() < 2 * deadlineMs && std::any_of(slow.begin(), slow.end(), isOpen); ++round) {
            for (auto &s : slow)
                if (isOpen(s))
                    s->write(head.mid(round, 1));
            QTest::qWait(200);
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(slow.begin(), slow.end(), isOpen), 5000);
        int late = 0;
        int gaveWay = 0;
        for (auto &s : slow) {
            const QByteArray told = s->readAll();
            late += told.startsWith("HTTP/1.1 408 ") ? 1 : 0;
            gaveWay += told.startsWith("HTTP/1.1 503 ") ? 1 : 0;
        }
        // Every place but the call's was held to the deadline.
        QCOMPARE(late, backoffice::Server::DefaultConnectionLimit - 1);
        QCOMPARE(late + gaveWay, int(slow.size()));
        const auto [status, body] = office.post(callPacket(QStringLiteral("ping"), {}));
        QCOMPARE(status, 200);
        QCOMPARE(office.process.state(), QProcess::Running);
    }

    // The time-outs and the minimum rate as given on the command line: a
    // head that comes a byte at a time is refused (408) at its time-out,
    // while a body sent steadily for longer than its time-out, alongside,
    // is served.
    void arrivalTimesFromTheCommandLine()
    {
        CappedOffice office;
        QVERIFY(office.start(384, {QStringLiteral("--head-timeout"), QStringLiteral("1000,5000"), QStringLiteral("--body-timeout"),
                                   QStringLiteral("1000"), QStringLiteral("--min-rate"), QStringLiteral("1000")}));
        const QByteArray call = callPacket(QStringLiteral("ping"), {amf::Value(QString(100 * 1024, u'x'))});
        const QByteArray steady = postHead(call.size()) + call;
        const QByteArray slow = postHead(100);
        auto steadySocket = connectedTo(office.port());
        auto slowSocket = connectedTo(office.port());
        // 4 KB every 100 ms (40 KB a second) for 2.5 s; a byte of the slow
        // head each time (10 a second), as long as it is open.
        qsizetype slowSent = 0;
        for (qsizetype at = 0; at < steady.size(); at += 4096) {
            steadySocket->write(steady.mid(at, 4096));
            if (isOpen(slowSocket) && slowSent < slow.size())
                slowSocket->write(slow.mid(slowSent++, 1));
            QTest::qWait(100);
        }
        AnswerReader steadyAnswer{*steadySocket};
        const auto [status, body] = steadyAnswer.next();
        QCOMPARE(status, QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(office.answerOf(body).isObject());
        const QByteArray late = AnswerReader{*slowSocket}.next().first;
        QVERIFY2(late.startsWith("HTTP/1.1 408 "), late.constData());
        QVERIFY2(slowSent < slow.size(), "refused while its head was still coming");
        QCOMPARE(office.process.state(), QProcess::Running);
    }

    // Numbers sent where a record keeps an int: one in range is kept as
    // its whole part; one out of range is no int, and the request is
    // refused (400) and stores nothing, never a conversion out of range
    // (which the sanitizer build would stop at) nor one value silently
    // turned into another.
    void outOfRangeNumbersAreNoInts()
    {
        CappedOffice office;
        QVERIFY(office.start(384));
        struct Case {
            double sent;
            std::optional<int> kept;
        };
        const QList<Case> cases{{1e300, {}}, {-1e300, {}}, {2147483648.0, {}}, {-2147483648.5, -2147483647 - 1}, {12.75, 12}};
        QList<int> kept;
        for (int i = 0; i < cases.size(); ++i) {
            auto point = amf::GenericObject::make(QStringLiteral("valueObject.SyncTrackingVO"));
            point->setSealed(QStringLiteral("device_id"), amf::Value(cases[i].sent));
            point->setSealed(QStringLiteral("id"), amf::Value(int32_t(i + 1)));
            const auto [status, body] = office.post(callPacket(QStringLiteral("synchronize_tracking_event"), {amf::Value(point)}));
            if (!cases[i].kept) {
                QCOMPARE(status, 400);
                continue;
            }
            QCOMPARE(status, 200);
            QVERIFY(remoting::member(office.answerOf(body), "body").toBoolean());
            kept.append(*cases[i].kept);
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(office.dataFile());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT device_id FROM tracking_points ORDER BY local_id")));
            QList<int> stored;
            while (q.next())
                stored.append(q.value(0).toInt());
            QCOMPARE(stored, kept);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        QCOMPARE(office.process.state(), QProcess::Running);
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("port text") << QStringList{QStringLiteral("--port"), QStringLiteral("eighty")};
        QTest::newRow("port range") << QStringList{QStringLiteral("--port"), QStringLiteral("70000")};
        QTest::newRow("listen not an address") << QStringList{QStringLiteral("--listen"), QStringLiteral("somewhere")};
        QTest::newRow("bad directive") << QStringList{QStringLiteral("--behave"), QStringLiteral("ping explode")};
        QTest::newRow("deadline not a number") << QStringList{QStringLiteral("--request-deadline"), QStringLiteral("soon")};
        QTest::newRow("deadline negative") << QStringList{QStringLiteral("--request-deadline"), QStringLiteral("-1")};
        QTest::newRow("head time-out not a number") << QStringList{QStringLiteral("--head-timeout"), QStringLiteral("soon")};
        QTest::newRow("head time-out's maximum not a number") << QStringList{QStringLiteral("--head-timeout"), QStringLiteral("20000,later")};
        QTest::newRow("head time-out of three parts") << QStringList{QStringLiteral("--head-timeout"), QStringLiteral("1,2,3")};
        QTest::newRow("body time-out negative") << QStringList{QStringLiteral("--body-timeout"), QStringLiteral("-5")};
        QTest::newRow("minimum rate not a number") << QStringList{QStringLiteral("--min-rate"), QStringLiteral("fast")};
    }
    void badArguments()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QProcess p;
        p.start(QStringLiteral(WF_BACKOFFICE_EXE), arguments + QStringList{QStringLiteral("--data"), dir.filePath(QStringLiteral("o.db"))});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBackofficeProcess)
#include "tst_backoffice_process.moc"
