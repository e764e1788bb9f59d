// The stand-in back office: fixed request and answer packets, the operations
// the app relies on, what it keeps, and the test controls.

#include "support/RemotingTestSupport.h"

#include "remoting/Envelope.h"
#include "amf/Amf0Packet.h"
#include "remoting/RemoteObject.h"
#include "remoting/ServerConfig.h"
#include "remoting/ServerGreeting.h"
#include "services/EJBFacade.h"

#include "valueObjects/AndroidDevice.h"
#include "valueObjects/AndroidDeviceRoute.h"
#include "valueObjects/AuditMobileDeviceVO.h"
#include "valueObjects/AvailabilityVO.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/OffloadVO.h"
#include "valueObjects/PdfVO.h"
#include "valueObjects/QueueIdVO.h"
#include "valueObjects/ResultVO.h"
#include "valueObjects/SendLogVO.h"
#include "valueObjects/SyncTrackingVO.h"
#include "valueObjects/SynchReturnImageVO.h"
#include "valueObjects/SynchReturnTextVO.h"
#include "valueObjects/WorkVO.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <map>

using backoffice::Behaviour;

namespace {

// ping, message id 3F2504E0-...3301, client id C0FFEE00-...0001, body "/1".
const QByteArray PingRequest = QByteArray::fromHex(
    "00030000000100046e756c6c00022f31000001050a00000001110a81134f666c65782e6d6573736167696e672e6d657373616765732e52"
    "656d6f74696e674d65737361676509626f647911636c69656e7449641764657374696e6174696f6e0f68656164657273136d657373616765"
    "4964136f7065726174696f6e0d736f757263651374696d657374616d701574696d65546f4c697665090101010613454a424661636164650a"
    "0b010944534964064943304646454530302d303030302d343030302d383030302d303030303030303030303031154453456e64706f696e74"
    "060d6d795f616d6601064933463235303445302d344638392d313144332d394130432d303330354538324333333031060970696e67010400"
    "0400");
// This has to match the server's answer to PingRequest byte for byte, so nothing in an answer may
// depend on the clock or on chance. The ping result is the server greeting, so a build set to
// another greeting needs new bytes here.
const QByteArray PingAnswer = QByteArray::fromHex(
    "000300000001000b2f312f6f6e526573756c740000000000f4110a810355666c65782e6d6573736167696e672e6d657373616765732e4163"
    "6b6e6f776c656467654d65737361676509626f647911636c69656e7449641b636f7272656c6174696f6e49641764657374696e6174696f6e"
    "0f68656164657273136d65737361676549641374696d657374616d701574696d65546f4c69766506355772656e666f6c64206261636b206f"
    "666669636520726561647901064933463235303445302d344638392d313144332d394130432d303330354538324333333031010a0b010106"
    "5141434b2d33463235303445302d344638392d313144332d394130432d30333035453832433333303104000400");
// verifyCanClearDatabase("VAN-01"), message id ...3302, body "/2"; answer true.
const QByteArray ClearRequest = QByteArray::fromHex(
    "00030000000100046e756c6c00022f320000011f0a00000001110a81134f666c65782e6d6573736167696e672e6d657373616765732e5265"
    "6d6f74696e674d65737361676509626f647911636c69656e7449641764657374696e6174696f6e0f68656164657273136d65737361676549"
    "64136f7065726174696f6e0d736f757263651374696d657374616d701574696d65546f4c697665090301060d56414e2d3031010613454a42"
    "4661636164650a0b010944534964064943304646454530302d303030302d343030302d383030302d303030303030303030303031154453456e"
    "64706f696e74060d6d795f616d6601064933463235303445302d344638392d313144332d394130432d303330354538324333333032062d7665"
    "7269667943616e436c65617244617461626173650104000400");
// The answer is true because the demo data holds VAN-01 as a device that may clear its database.
// Changing that device in the demo data breaks this vector as well as deviceOperations().
const QByteArray ClearAnswer = QByteArray::fromHex(
    "000300000001000b2f322f6f6e526573756c740000000000d9110a810355666c65782e6d6573736167696e672e6d657373616765732e4163"
    "6b6e6f776c656467654d65737361676509626f647911636c69656e7449641b636f7272656c6174696f6e49641764657374696e6174696f6e"
    "0f68656164657273136d65737361676549641374696d657374616d701574696d65546f4c6976650301064933463235303445302d34463839"
    "2d313144332d394130432d303330354538324333333032010a0b0101065141434b2d33463235303445302d344638392d313144332d394130"
    "432d30333035453832433333303204000400");

// The client id is part of both fixed requests, and fixedByteVectors() passes it to the encoder.
// Changing it here without changing the request bytes fails both rows.
const QString ClientId = QStringLiteral("C0FFEE00-0000-4000-8000-000000000001");

// A queue entry is named by its id and db together. The same id with another db is another entry,
// so a test that gets the db wrong is told the entry is unknown.
std::shared_ptr<valueObjects::QueueIdVO> queueRef(int id, int db)
{
    auto q = std::make_shared<valueObjects::QueueIdVO>();
    q->setId(id);
    q->setDb(db);
    return q;
}

// Builds the list argument the queue operations expect: an ArrayCollection, since a plain array is
// refused (see argumentsChecked). Every reference gets db 1, so entries of a db 2 job, such as job
// 6, cannot be named through this helper.
std::shared_ptr<amf::ArrayCollection> refs(std::initializer_list<int> ids)
{
    auto ac = amf::ArrayCollection::make();
    for (int id : ids)
        ac->addItem(amf::Value(queueRef(id, 1)));
    return ac;
}

} // namespace

// Each test drives a private back office through the app's own facade and then looks at the store
// behind it. Ids and counters in the tests, such as queue entries 101 to 104 or batch id 1000, are
// literal values that hold only for a freshly seeded store.
class TestBackoffice : public QObject {
    Q_OBJECT

    std::unique_ptr<OfficeFixture> office;
    // Declared after office so that it is destroyed first: the client goes away before the server
    // it talks to.
    std::unique_ptr<services::EJBFacade> svc;

    // Blocks until the call ends and returns its result. A timeout, a fault or more than one
    // outcome gives a default Value, so the caller's comparison fails instead of the test hanging;
    // the warning is then the only place where the fault text appears.
    amf::Value call(remoting::PendingCall *c)
    {
        CallWatcher w(c);
        // The wait has to come first, since the count of results means something only once the
        // call has ended. Asking for exactly one result also catches a call that reports success
        // twice.
        if (!w.wait() || !w.exactlyOneResult()) {
            qWarning().noquote() << "call failed:" << w.fault.toString();
            return amf::Value();
        }
        return w.value;
    }
    // The mirror of call() for calls that must fail. If the call succeeds or times out, the
    // returned fault has the code "(none)", which matches no expected code and reads clearly in
    // the failure output.
    remoting::Fault faultOf(remoting::PendingCall *c)
    {
        CallWatcher w(c);
        if (!w.wait() || !w.exactlyOneFault())
            return remoting::Fault{remoting::Fault::Kind::Server, QStringLiteral("(none)"), QString(), QString()};
        return w.fault;
    }
    // Valid only while the fixture owns its store. After reopenStore() there is nothing to
    // dereference here, and the test has to use the Store it was handed.
    backoffice::Store &store() { return *office->store; }
    // Stops the stand-in and opens its state file again.
    std::unique_ptr<backoffice::Store> reopenStore()
    {
        // The path is worked out first; the directory belongs to the fixture and outlives the
        // server and the store, so the file is still there for the second Store.
        const QString file = office->dir.filePath(QStringLiteral("office.db"));
        // The order matters: client, then the server that answers from the store, then the store
        // itself, so that nothing is using the file when it is opened again. Afterwards call() and
        // store() can no longer be used in that test.
        svc.reset();
        office->server.reset();
        office->store.reset();
        return std::make_unique<backoffice::Store>(file);
    }

    // The stand-in's own answer to a call the app refuses to send.
    remoting::Fault answeredFault(const QString &operation, const QList<amf::Value> &arguments)
    {
        // The request is handed to the server's answer() directly, without HTTP and without the
        // facade, which would stop an unknown operation before sending it. The message id "M" and
        // endpoint "c" are arbitrary, because only the fault members of the reply are read.
        const QByteArray request = remoting::encodeRequestPacket(
            remoting::makeRemotingMessage(QStringLiteral("EJBFacade"), operation, arguments, QStringLiteral("M"), QString(), ClientId, QStringLiteral("c")),
            QStringLiteral("/1"));
        QList<remoting::PacketBody> bodies;
        QString error;
        // One request body must give exactly one reply body. An unreadable reply becomes the same
        // "(none)" fault that faultOf() uses, so both paths fail alike.
        if (!remoting::decodePacket(office->server->answer(request).body, &bodies, &error) || bodies.size() != 1)
            return remoting::Fault{remoting::Fault::Kind::Server, QStringLiteral("(none)"), QString(), QString()};
        const amf::Value &m = bodies.first().value;
        // The members are copied into the same Fault shape the client builds, so
        // argumentsChecked() can compare both sources with the same lines.
        return remoting::Fault{remoting::Fault::Kind::Server, remoting::textMember(m, "faultCode"),
                               remoting::textMember(m, "faultString"), remoting::textMember(m, "faultDetail")};
    }

private slots:
    // Qt Test runs this before every test function and before every data row, so a row never sees
    // jobs, picks or directives left by the row before it.
    void init()
    {
        office = std::make_unique<OfficeFixture>();
        // A failed check in init() makes Qt Test skip the test body, so no test runs against a
        // server that did not start.
        QVERIFY(office->ok());
        svc = std::make_unique<services::EJBFacade>();
        svc->setEndpoint(office->endpoint());
    }
    // Both pointers may already be partly emptied by reopenStore(); resetting an empty pointer
    // does nothing. A Store returned by reopenStore() is a local of the test and is closed before
    // this runs, so the fixture's directory is removed after the file is released.
    void cleanup()
    {
        svc.reset();
        office.reset();
    }

    // Client encoding and server answers are pinned to fixed bytes, so the
    // two cannot drift together.
    void fixedByteVectors_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QList<amf::Value>>("arguments");
        QTest::addColumn<QString>("messageId");
        QTest::addColumn<QString>("response");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        // Message id and response number are given explicitly in each row, because they are
        // written into the packet and must equal those inside the fixed bytes.
        QTest::newRow("ping") << "ping" << QList<amf::Value>{} << "3F2504E0-4F89-11D3-9A0C-0305E82C3301" << "/1" << PingRequest << PingAnswer;
        QTest::newRow("verifyCanClearDatabase") << "verifyCanClearDatabase" << QList<amf::Value>{amf::Value("VAN-01")}
                                                << "3F2504E0-4F89-11D3-9A0C-0305E82C3302" << "/2" << ClearRequest << ClearAnswer;
    }
    void fixedByteVectors()
    {
        QFETCH(QString, operation);
        QFETCH(QList<amf::Value>, arguments);
        QFETCH(QString, messageId);
        QFETCH(QString, response);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        // The endpoint name "my_amf" and the client id end up in the message headers, so they are
        // as much a part of the pinned request as the operation and its arguments.
        const QByteArray encoded = remoting::encodeRequestPacket(
            remoting::makeRemotingMessage(QStringLiteral("EJBFacade"), operation, arguments, messageId, QString(), ClientId, QStringLiteral("my_amf")),
            response);
        // Compared as hex so that a mismatch prints as readable text instead of raw bytes.
        QCOMPARE(encoded.toHex(), request.toHex());
        // The server is given the pinned request, not the one just encoded, so its half of the
        // test rests on fixed bytes alone.
        const backoffice::Server::Reply reply = office->server->answer(request);
        QCOMPARE(int(reply.kind), int(Behaviour::Kind::Normal));
        QCOMPARE(reply.body.toHex(), answer.toHex());
    }

    // Outside bytes never crash the server: every truncation and a fixed set
    // of byte changes of a valid request get a 400 or a well-formed packet.
    void malformedRequests()
    {
        // Accepts two outcomes: an HTTP error, which must be 400, or a normal reply that decodes
        // as a packet. A changed byte inside a text can leave a valid request, so a refusal cannot
        // be demanded for every input.
        auto check = [&](const QByteArray &bytes) {
            const backoffice::Server::Reply reply = office->server->answer(bytes);
            if (reply.kind == Behaviour::Kind::HttpError)
                return reply.httpStatus == 400;
            QList<remoting::PacketBody> bodies;
            QString error;
            return reply.kind == Behaviour::Kind::Normal && remoting::decodePacket(reply.body, &bodies, &error);
        };
        // Covers every proper prefix, from zero bytes up to one byte short of the whole request.
        // The full request is left out because fixedByteVectors() covers it.
        for (int n = 0; n < ClearRequest.size(); ++n)
            QVERIFY2(check(ClearRequest.left(n)), qPrintable(QStringLiteral("truncated at %1").arg(n)));
        // A fixed seed makes all 400 rounds the same on every run and machine, so a failing input
        // can be produced again.
        quint32 seed = 12345;
        // A linear congruential generator: the quint32 multiplication wraps at 2^32 by definition,
        // and bits 16 to 30 are returned, giving 0 to 32767. From 12345 the state becomes
        // 3554416254, and the first number drawn is 21468.
        auto next = [&seed] { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7fff; };
        for (int round = 0; round < 400; ++round) {
            QByteArray bytes = ClearRequest;
            // Each round changes 1 to 4 bytes: round 0 changes one, round 3 changes four, round 4
            // starts again at one. That makes 100 rounds of each size. Positions may repeat, so a
            // round can touch fewer distinct bytes.
            for (int k = 0; k < 1 + round % 4; ++k)
                bytes[int(next() % bytes.size())] = char(next() & 0xff);
            // The hex of the whole input is the failure message, so it can be fed to the server
            // again without replaying the generator.
            QVERIFY2(check(bytes), qPrintable(bytes.toHex()));
        }
    }

    // Several bodies in one packet are answered in order, each under its own
    // response number, a fault as onStatus.
    void severalBodiesInOrder()
    {
        // The packet is built by hand because encodeRequestPacket() is given a single message. The
        // refused call sits in the middle, so the third answer shows that a fault does not stop
        // the bodies after it.
        amf::Packet p;
        p.bodies.append({QStringLiteral("null"), QStringLiteral("/5"), amf::Value(amf::Array::make({remoting::makeRemotingMessage(
                            QStringLiteral("EJBFacade"), QStringLiteral("getBatch_id"), {}, QStringLiteral("A"), QString(), ClientId, QStringLiteral("c"))}))});
        p.bodies.append({QStringLiteral("null"), QStringLiteral("/6"), amf::Value(amf::Array::make({remoting::makeRemotingMessage(
                            QStringLiteral("EJBFacade"), QStringLiteral("searchAll"), {}, QStringLiteral("B"), QString(), ClientId, QStringLiteral("c"))}))});
        // This body is a client ping message, not a call to the EJBFacade ping operation. It needs
        // no operation name or arguments and is answered at the messaging level.
        p.bodies.append({QStringLiteral("null"), QStringLiteral("/7"), amf::Value(amf::Array::make({remoting::makeClientPing(QStringLiteral("C"))}))});
        const backoffice::Server::Reply reply = office->server->answer(amf::encodePacket(p));
        QList<remoting::PacketBody> bodies;
        QString error;
        QVERIFY(remoting::decodePacket(reply.body, &bodies, &error));
        QCOMPARE(bodies.size(), 3);
        QCOMPARE(bodies.at(0).target, QStringLiteral("/5/onResult"));
        // A new store hands out 1000 as its first batch id, so the result also shows that the
        // first body was really carried out.
        QCOMPARE(remoting::member(bodies.at(0).value, "body").intValue(), 1000);
        QCOMPARE(bodies.at(1).target, QStringLiteral("/6/onStatus"));
        QVERIFY(remoting::textMember(bodies.at(1).value, "faultString").contains(QLatin1String("not provided")));
        // A fault has to carry the id of the request that caused it ("B"), since that is how a
        // reply is matched to its message.
        QCOMPARE(remoting::textMember(bodies.at(1).value, "correlationId"), QStringLiteral("B"));
        QCOMPARE(bodies.at(2).target, QStringLiteral("/7/onResult"));
        // The answer to a client ping must give the client a session id in its DSId header; the
        // value itself is not pinned, only that there is one.
        QVERIFY(!remoting::textMember(remoting::member(bodies.at(2).value, "headers"), "DSId").isEmpty());
    }

    // Calls that do not fit the operation table are refused by name.
    void argumentsChecked_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QList<amf::Value>>("arguments");
        QTest::addColumn<QString>("detail");
        // The last column is the expected end of the fault detail. Arguments are counted from 1 in
        // these texts, while items inside a collection are counted from 0.
        QTest::newRow("extra argument") << "ping" << QList<amf::Value>{amf::Value(int32_t(1))} << "ping takes 0 argument(s), got 1";
        // Digits in a text are not converted: "301" is refused where the integer 301 is accepted.
        QTest::newRow("text for int") << "getAvailability" << QList<amf::Value>{amf::Value("301")} << "argument 1 is a String, expected an int";
        QTest::newRow("wrong record") << "getDocForSigcapQueueId" << QList<amf::Value>{amf::Value(std::make_shared<valueObjects::HmheadVO>())}
                                      << "argument 1 is valueObject.HmheadVO, expected valueObject.QueueIdVO";
        // An Array and an ArrayCollection are different types on the wire, and one is not taken
        // for the other even when it is empty.
        QTest::newRow("array for collection") << "pickDocuments" << QList<amf::Value>{amf::Value(amf::Array::make()), amf::Value(int32_t(1))}
                                              << "argument 1 is an Array, expected an ArrayCollection of valueObject.QueueIdVO";
        QTest::newRow("wrong element") << "pickDocuments"
                                       << QList<amf::Value>{amf::Value(amf::ArrayCollection::make(QList<amf::Value>{amf::Value("x")})), amf::Value(int32_t(1))}
                                       << "item 0 of argument 1 is a String, expected valueObject.QueueIdVO";
        // The empty detail marks this row as the one checked by its fault string instead, and the
        // operation is missing from the table, so the call takes the answeredFault() path.
        QTest::newRow("unknown operation") << "dropAllTables" << QList<amf::Value>{} << "";
    }
    void argumentsChecked()
    {
        QFETCH(QString, operation);
        QFETCH(QList<amf::Value>, arguments);
        QFETCH(QString, detail);
        // Operations in the table go through the facade and HTTP. One that is not in the table
        // would be refused by the app itself, so the server's own answer is fetched directly.
        const remoting::Fault f = remoting::findOperation(operation) ? faultOf(svc->send(operation, arguments))
                                                                     : answeredFault(operation, arguments);
        QCOMPARE(f.faultCode, QStringLiteral("Server.ResourceUnavailable"));
        // An empty detail cannot be checked with endsWith(), which is true for every text, so this
        // row compares the full fault string.
        if (detail.isEmpty())
            QCOMPARE(f.faultString, QStringLiteral("Method 'dropAllTables' not found."));
        else
            QVERIFY2(f.faultDetail.endsWith(detail), qPrintable(f.faultDetail));
    }

    void wrongDestination()
    {
        // A plain RemoteObject is used because its destination can be set freely. The operation
        // exists and takes no arguments, which leaves the destination as the only reason for a
        // refusal.
        remoting::RemoteObject ro;
        ro.setDestination(QStringLiteral("OtherFacade"));
        ro.setEndpoint(office->endpoint());
        const remoting::Fault f = faultOf(ro.send(QStringLiteral("ping"), {}));
        QVERIFY(f.faultString.contains(QLatin1String("OtherFacade")));
    }

    void notProvided()
    {
        const remoting::Fault f = faultOf(svc->getLoginComboVO());
        // An operation that exists but is not provided is a processing fault.
        // Server.ResourceUnavailable is kept for calls that do not fit the table, so the two cases
        // can be told apart by code.
        QCOMPARE(f.faultCode, QStringLiteral("Server.Processing"));
        QCOMPARE(f.faultString, QStringLiteral("Operation getLoginComboVO is not provided by this back office."));
    }

    // A signed-PDF request whose device holds route points that point back
    // at it goes out by reference and arrives as the same cyclic graph.
    void signedPdfWithCyclicDevice()
    {
        auto device = std::make_shared<valueObjects::AndroidDevice>();
        device->setDeviceName(QStringLiteral("VAN-01"));
        QList<amf::Value> routes;
        // Two points are made so that the back reference is tested more than once: the second
        // point must also resolve to the device already in the message instead of a new one.
        for (const char *lat : {"51.50", "51.51"}) {
            auto point = std::make_shared<valueObjects::AndroidDeviceRoute>();
            point->setAndroidDevice(device);
            point->setLat(QString::fromLatin1(lat));
            routes.append(amf::Value(point));
        }
        // This closes the cycle: device to routes, routes to points, points to the same device. An
        // encoder that copied nested objects instead of writing references would never finish.
        device->setRoutes(amf::ArrayCollection::make(routes));
        auto pdf = std::make_shared<valueObjects::PdfVO>();
        pdf->setDevice(device);
        pdf->setFileName(QStringLiteral("job-4711.pdf"));
        pdf->setEmailTo(QStringLiteral("site@example.com"));

        // The call returning true is not enough, because a decoder could drop the cycle silently.
        // The server's record of the request, checked next, shows what arrived.
        QCOMPARE(call(svc->stampAndSendPdf(pdf)).boolValue(), true);
        const auto &requests = office->server->service().pdfRequests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().fileName, QStringLiteral("job-4711.pdf"));
        QCOMPARE(requests.first().emailTo, QStringLiteral("site@example.com"));
        QCOMPARE(requests.first().deviceName, QStringLiteral("VAN-01"));
        QCOMPARE(requests.first().routes, 2);
        // Equal to the route count only if each decoded point refers back to the device that holds
        // it.
        QCOMPARE(requests.first().routesPointingBack, 2);

        // A null document is turned down by the operation with its own message, and the list of
        // requests must still hold only the first one.
        const remoting::Fault f = faultOf(svc->stampAndSendPdf(nullptr));
        QCOMPARE(f.faultString, QStringLiteral("No document to stamp."));
        QCOMPARE(office->server->service().pdfRequests().size(), 1);
    }

    void deviceOperations()
    {
        const QString greeting = call(svc->ping()).stringValue();
        QCOMPARE(greeting, remoting::serverGreeting());
        QCOMPARE(store().greeting(), greeting);
        // An unknown device name is an ordinary null result, not a fault.
        QVERIFY(call(svc->verifyDeviceName(QStringLiteral("nobody"))).isNull());
        // COUNTER-01 exists but is not a mobile device (mobile is 0). That is why it is found here
        // and still may not clear its database below, the same answer an unknown name gets.
        auto counter = remoting::recordOf<valueObjects::AndroidDeviceVO>(call(svc->verifyDeviceName(QStringLiteral("COUNTER-01"))));
        QVERIFY(counter);
        QCOMPARE(counter->mobile(), 0);
        QCOMPARE(counter->id(), 2);
        QCOMPARE(call(svc->verifyCanClearDatabase(QStringLiteral("VAN-01"))).boolValue(), true);
        QCOMPARE(call(svc->verifyCanClearDatabase(QStringLiteral("COUNTER-01"))).boolValue(), false);
        QCOMPARE(call(svc->verifyCanClearDatabase(QStringLiteral("nobody"))).boolValue(), false);
        // Each call uses up a number: the counter starts at 1000 in a new store and goes up by
        // one.
        QCOMPARE(call(svc->getBatch_id()).intValue(), 1000);
        QCOMPARE(call(svc->getBatch_id()).intValue(), 1001);
    }

    // The download of a mobile device: queue ids, each job with its lines and
    // document, then the pick; picked jobs are no longer offered.
    // A queued job as the stand-in reads it, in a new file (UTF-16 text) and
    // in one made by an earlier version (UTF-8): texts beyond ASCII, empty
    // texts and missing values (null, not empty), the document's bytes.
    void jobReadFromEitherEncoding_data()
    {
        QTest::addColumn<bool>("olderFile");
        QTest::newRow("new file") << false;
        QTest::newRow("UTF-8 file") << true;
    }
    void jobReadFromEitherEncoding()
    {
        QFETCH(bool, olderFile);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("office.db"));
        // A named connection of its own lets the test write rows straight into the file beside the
        // Store, without replacing any connection the Store uses.
        const QString peekName = QStringLiteral("peek-encoding");
        // The local handle goes out of scope at the end of the lambda; only the registered name
        // remains. That matters because Qt expects no live handles when removeDatabase() is
        // called.
        auto peek = [&] {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), peekName);
            db.setDatabaseName(file);
            QVERIFY(db.open());
        };
        // Looks the connection up by name on each use and lets the query die on return, so no
        // statement is left open when the connection is closed. Bound values fill the question
        // marks in order.
        auto run = [&](const QString &sql, const QVariantList &binds = {}) {
            QSqlQuery q(QSqlDatabase::database(peekName));
            QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
            for (const QVariant &b : binds)
                q.addBindValue(b);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        };
        if (olderFile) {
            peek();
            run(QStringLiteral("PRAGMA encoding = 'UTF-8'"));
            run(QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)"));
            // Closed and removed here so that the Store opens a file nobody else holds, and so
            // that peek() can register the same name again.
            QSqlDatabase::database(peekName).close();
            QSqlDatabase::removeDatabase(peekName);
        }
        const QString name = QStringLiteral("Ünïcødé Hire & Söns ✓");
        // The length is given because the data contains a zero byte; without it the array would
        // end after "%PDF" and the test would miss a document cut short at that byte.
        const QByteArray document("%PDF\0\x01\xff", 7);
        {
            backoffice::Store store(file);
            QVERIFY(store.isOpen());
            // The Store is opened first because it creates the tables that the inserts below need.
            peek();
            // The address parts mix an empty text, a null and a text beyond ASCII in one row, so
            // reading one kind must not disturb its neighbours.
            run(QStringLiteral("INSERT INTO customers (id, account, name, add1, add2, add3, add4, depot) VALUES (9001, 'ACC-9', ?, '', NULL, 'Straße 5', NULL, 7)"),
                {name});
            run(QStringLiteral("INSERT INTO sites (id, customer_id, name, phone, lat, lng) VALUES (9001, 9001, 'Zürich yard', NULL, '47.3769', '8.5417')"));
            run(QStringLiteral("INSERT INTO jobs (id, db, hmhead_id, customer_id, site_id, contact_id, doc_type, doc_ref, file_name, document) "
                               "VALUES (9001, 2, 77001, 9001, 9001, NULL, 4, 'CHG-77001', NULL, ?)"),
                {document});
            run(QStringLiteral("INSERT INTO job_lines (job_id, line_no, hmdetail_id, chdetail_id, contract, pdesc_id, pdesc, plant_code, plant_type, qty, reg, serial_no, singles_id) "
                               "VALUES (9001, 2, 502, 0, 0, 0, 'Second', 'B', 'S', '1', NULL, '', 0), (9001, 1, 501, 11, 12, 13, 'Rüttelplatte ✓', 'A', 'C', '2.5', 'R1', 'SN-1', 14)"));
            run(QStringLiteral("INSERT INTO queue (id, db, job_id, device_id, assigned, status) VALUES (9001, 2, 9001, 1, 0, 'queued')"));
            // The writing connection is closed before the Store reads, so it holds no lock on the
            // file.
            QSqlDatabase::database(peekName).close();

            const auto job = store.jobForQueue(backoffice::QueueRef{9001, 2});
            QVERIFY(job);
            QCOMPARE(job->queueId, 9001);
            QCOMPARE(job->db, 2);
            QCOMPARE(job->hmheadId, 77001);
            QCOMPARE(job->custDepot, 7);
            QCOMPARE(job->docType, 4);
            QVERIFY(!job->assigned);
            QCOMPARE(job->custName, name);
            // A null QString compares equal to an empty one, so this line alone would pass for
            // either. The isNull() check after it is what proves that an empty text was not turned
            // into a null.
            QCOMPARE(job->custAdd1, QString(""));
            QVERIFY(!job->custAdd1.isNull());
            QVERIFY(job->custAdd2.isNull());
            QCOMPARE(job->custAdd3, QStringLiteral("Straße 5"));
            QCOMPARE(job->siteName, QStringLiteral("Zürich yard"));
            QVERIFY(job->sitePhone.isNull());
            QCOMPARE(job->lat, QStringLiteral("47.3769"));
            QVERIFY(job->contactName.isNull());  // no contact: the outer join gives nulls
            QVERIFY(job->fileName.isNull());
            // The whole blob must come back, including the zero byte in the middle and the 0xff
            // that is not valid text.
            QCOMPARE(job->document, document);
            QCOMPARE(job->lines.size(), 2);
            QCOMPARE(job->lines[0].hmdetailId, 501);  // in line order, not insertion order
            QCOMPARE(job->lines[0].pdesc, QStringLiteral("Rüttelplatte ✓"));
            QCOMPARE(job->lines[0].qty, QStringLiteral("2.5"));
            QCOMPARE(job->lines[0].singlesId, 14);
            QVERIFY(job->lines[1].reg.isNull());
            QCOMPARE(job->lines[1].serialNo, QString(""));
            QVERIFY(!job->lines[1].serialNo.isNull());
            // Read again (the statements are kept), and a withdrawn or unknown entry is none.
            QCOMPARE(store.jobForQueue(backoffice::QueueRef{9001, 2})->lines.size(), 2);
            // Withdrawing goes by the queue id alone, while reading needs id and db. After it, the
            // same reference that worked twice above must give no job.
            QVERIFY(store.withdraw(9001));
            QVERIFY(!store.jobForQueue(backoffice::QueueRef{9001, 2}));
            QVERIFY(!store.jobForQueue(backoffice::QueueRef{9001, 1}));
        }
        // Done outside the block, when the store and every query on the connection are gone; the
        // next data row registers the same name again.
        QSqlDatabase::removeDatabase(peekName);
    }

    void downloadAndPick()
    {
        const auto ids = remoting::listOf<valueObjects::QueueIdVO>(call(svc->getSigcapQueueIdsForDevice(1)));
        // Entries 101, 102 and 103 are queued for device 1 in the demo data.
        QCOMPARE(ids.size(), 3);
        QList<int> docTypes;
        for (const auto &id : ids) {
            auto job = remoting::recordOf<valueObjects::HmheadVO>(call(svc->getDocForSigcapQueueId(id)));
            QVERIFY(job);
            // The job has to carry the id of its queue entry, because that is what the device
            // later sends back when it picks or returns the job.
            QCOMPARE(job->queueId(), id->id());
            QVERIFY(job->assigned());
            QVERIFY(job->details() && job->details()->length() >= 1);
            // Although the member is called pdf, the bytes it holds start with the PNG signature.
            QVERIFY(job->pdf() && job->pdf()->data.startsWith("\x89PNG"));
            docTypes << job->docType();
        }
        QCOMPARE(docTypes, (QList<int>{1, 2, 4}));
        // Reading a job does not take it off the queue, so the same entry can be fetched again
        // until it is picked.
        auto first = remoting::recordOf<valueObjects::HmheadVO>(call(svc->getDocForSigcapQueueId(ids.at(0))));
        auto line = first->details()->getItemAt(0).objectAs<valueObjects::HmdetailVO>();
        QCOMPARE(line->plantType(), QStringLiteral("S"));
        QVERIFY(line->reg().isNull()); // a serialised item still to pick
        QCOMPARE(first->custName(), QStringLiteral("Acme Groundworks Ltd"));
        QCOMPARE(first->contactName(), QStringLiteral("Jo Marsh"));

        // Two of the three entries are picked, which leaves one on offer and writes one picks row
        // for each.
        QCOMPARE(call(svc->pickDocuments(refs({101, 102}), 1)).boolValue(), true);
        QCOMPARE(remoting::listOf<valueObjects::QueueIdVO>(call(svc->getSigcapQueueIdsForDevice(1))).size(), 1);
        QCOMPARE(store().count(QStringLiteral("picks")), 2);
        // A job queued for another device is not this device's to take.
        QCOMPARE(call(svc->pickDocuments(refs({104}), 1)).boolValue(), false);
        // The refused pick of 104 must change nothing: device 2 is still offered both of its
        // entries.
        QCOMPARE(remoting::listOf<valueObjects::QueueIdVO>(call(svc->getSigcapQueueIdsForDevice(2))).size(), 2);
        // Unknown queue entry: a clear fault, not a null job.
        const remoting::Fault f = faultOf(svc->getDocForSigcapQueueId(queueRef(999, 1)));
        QVERIFY(f.faultString.contains(QLatin1String("999")));
    }

    void reassignedAndWithdrawn()
    {
        QString error;
        // Directives name devices by name while the calls use ids. VAN-02 is device 3, which is
        // why its queue is read with 3 below.
        QVERIFY(office->control().apply(QStringLiteral("reassign 102 VAN-02"), store(), &error));
        QVERIFY(office->control().apply(QStringLiteral("withdraw 103"), store(), &error));
        // The device sends the entries it believes it holds and gets back those it must give up.
        // 101 is still its own and 555 is unknown, so neither is returned; 102 moved to another
        // device and 103 was withdrawn.
        const auto back = remoting::listOf<valueObjects::QueueIdVO>(call(svc->getJobsWhichHaveBeenReAssigned(1, refs({101, 102, 103, 555}))));
        QCOMPARE(back.size(), 2);
        QCOMPARE(back.at(0)->id(), 102);
        QCOMPARE(back.at(1)->id(), 103);
        QCOMPARE(remoting::listOf<valueObjects::QueueIdVO>(call(svc->getSigcapQueueIdsForDevice(3))).size(), 1);
        // Queue a further job during the run.
        QVERIFY(office->control().apply(QStringLiteral("queue 6 VAN-01"), store(), &error));
        // Entry 101 is the only original one left for device 1, and the newly queued one makes
        // two. The new entry comes second and carries db 2, the db of job 6.
        const auto now = remoting::listOf<valueObjects::QueueIdVO>(call(svc->getSigcapQueueIdsForDevice(1)));
        QCOMPARE(now.size(), 2);
        QCOMPARE(now.at(1)->db(), 2);
        // An unknown device must be refused with a reason, so that a mistyped directive does not
        // go unnoticed.
        QVERIFY(!office->control().apply(QStringLiteral("queue 6 NO-DEVICE"), store(), &error));
        QVERIFY(!error.isEmpty());
    }

    // A signed job is kept with its signature, lines, photos and notes; a
    // second send of the same job is stored once and counted.
    void signedJobKeptOnce()
    {
        auto job = remoting::recordOf<valueObjects::HmheadVO>(call(svc->getDocForSigcapQueueId(queueRef(101, 1))));
        QVERIFY(job);
        job->setSignature(amf::ByteArray::make(QByteArray("\x89PNG-signature", 14)));
        // The last three digits are milliseconds. The value is far below 2^53, so a double holds
        // it exactly and the comparison further down can be exact.
        job->setSignatureTime(1700000000123.0);
        job->setDeviceName(QStringLiteral("VAN-01"));
        // A name other than the queued contact's, Jo Marsh, so the check on received_jobs shows
        // that the name taken at signing is stored and not the one the job came with.
        job->setContactName(QStringLiteral("Jo M."));
        job->setNewContactCaptured(true);
        auto photo = std::make_shared<valueObjects::SynchReturnImageVO>();
        photo->setPhoto(amf::ByteArray::make(QByteArray("\xff\xd8jpeg", 6)));
        photo->setLat(QStringLiteral("53.48"));
        photo->setLng(QStringLiteral("-2.24"));
        photo->setPhotoTime(1700000000000.0);
        job->setPhotos(amf::Value(amf::ArrayCollection::make(QList<amf::Value>{amf::Value(photo)})));
        auto note = std::make_shared<valueObjects::SynchReturnTextVO>();
        note->setNoteType(1);
        note->setNote(QStringLiteral("Gate code 4711"));
        job->setNotes(amf::Value(amf::ArrayCollection::make(QList<amf::Value>{amf::Value(note)})));

        QCOMPARE(call(svc->syncHireMovement(job)).boolValue(), true);
        // The repeat must also answer true. A device that lost the first answer sends again, and
        // any other result would make it treat a stored job as failed.
        QCOMPARE(call(svc->syncHireMovement(job)).boolValue(), true);
        QCOMPARE(store().count(QStringLiteral("received_jobs")), 1);
        // The repeats column counts the sends after the first, so two sends give 1.
        QCOMPARE(store().scalar(QStringLiteral("SELECT repeats FROM received_jobs")).toInt(), 1);
        QCOMPARE(store().scalar(QStringLiteral("SELECT signature FROM received_jobs")).toByteArray(), QByteArray("\x89PNG-signature", 14));
        QCOMPARE(store().scalar(QStringLiteral("SELECT signature_time FROM received_jobs")).toDouble(), 1700000000123.0);
        QCOMPARE(store().scalar(QStringLiteral("SELECT contact_name FROM received_jobs")).toString(), QStringLiteral("Jo M."));
        QCOMPARE(store().scalar(QStringLiteral("SELECT new_contact FROM received_jobs")).toInt(), 1);
        // The two lines of the job, not four: the second send must not add its lines again.
        QCOMPARE(store().count(QStringLiteral("received_lines")), 2);
        QCOMPARE(store().scalar(QStringLiteral("SELECT photo FROM received_photos")).toByteArray(), QByteArray("\xff\xd8jpeg", 6));
        QCOMPARE(store().scalar(QStringLiteral("SELECT note FROM received_notes WHERE note_type = 1")).toString(), QStringLiteral("Gate code 4711"));
        QCOMPARE(store().scalar(QStringLiteral("SELECT status FROM queue WHERE id = 101")).toString(), QStringLiteral("signed"));

        // Signed and received back, the job is finished: it is given to no
        // device again.
        QString error;
        // The refusal has to name the reason, and the two checks after it make sure that neither
        // the status nor the device of the entry was changed by the attempt.
        QVERIFY(!office->control().apply(QStringLiteral("reassign 101 VAN-02"), store(), &error));
        QVERIFY(error.contains(QLatin1String("signed")));
        QCOMPARE(store().scalar(QStringLiteral("SELECT status FROM queue WHERE id = 101")).toString(), QStringLiteral("signed"));
        QCOMPARE(store().scalar(QStringLiteral("SELECT device_id FROM queue WHERE id = 101")).toInt(), 1);
    }

    void returnsTrackingAuditLog()
    {
        auto report = std::make_shared<valueObjects::OffloadVO>();
        report->setEmailString(QStringLiteral("Returns\r\nACME01 Generator 6kVA\r\n"));
        report->setQueueIds(amf::Value(refs({102})));
        // This operation answers null on success, unlike the others in this test, which answer
        // true.
        QVERIFY(call(svc->physicalReturns(report)).isNull());
        QCOMPARE(store().scalar(QStringLiteral("SELECT email_string FROM returns_reports")).toString(), QStringLiteral("Returns\r\nACME01 Generator 6kVA\r\n"));
        QCOMPARE(store().scalar(QStringLiteral("SELECT queue_id FROM returns_items")).toInt(), 102);

        auto point = std::make_shared<valueObjects::SyncTrackingVO>();
        point->setId(5);
        point->setLat(QStringLiteral("53.1"));
        point->setLng(QStringLiteral("-2.1"));
        point->setTracking_timestamp(1700000000000.0);
        point->setDevice_id(1);
        QCOMPARE(call(svc->synchronize_tracking_event(point)).boolValue(), true);
        // The same point sent twice is one row with repeats at 1, and both sends answer true, as
        // with signed jobs.
        QCOMPARE(call(svc->synchronize_tracking_event(point)).boolValue(), true);
        QCOMPARE(store().count(QStringLiteral("tracking_points")), 1);
        // Joining the columns into one text checks the position and the repeat count in a single
        // query.
        QCOMPARE(store().scalar(QStringLiteral("SELECT lat || ',' || lng || ',' || repeats FROM tracking_points")).toString(), QStringLiteral("53.1,-2.1,1"));

        auto entries = amf::ArrayCollection::make();
        // Two entries of the same batch and device that differ in queue id and description: 0 for
        // an event that concerns no job, 101 for one that does. They must not be taken for repeats
        // of each other, so two rows are expected.
        for (int i = 0; i < 2; ++i) {
            auto e = std::make_shared<valueObjects::AuditMobileDeviceVO>();
            e->setBatchId(1000);
            e->setDeviceId(1);
            e->setSigcapQueueId(i ? 101 : 0);
            e->setDescription(i ? QStringLiteral("Received Job : 101") : QStringLiteral("Refreshed Device "));
            entries->addItem(amf::Value(e));
        }
        QCOMPARE(call(svc->logAuditMobileDevice(entries)).boolValue(), true);
        QCOMPARE(store().count(QStringLiteral("audit_entries")), 2);
        QCOMPARE(store().scalar(QStringLiteral("SELECT description FROM audit_entries WHERE sigcap_queue_id = 101")).toString(),
                 QStringLiteral("Received Job : 101"));

        auto log = std::make_shared<valueObjects::SendLogVO>();
        // One work row against an empty detail list, so the stored counts "1/0" would show the two
        // lists being swapped.
        auto work = amf::ArrayCollection::make(QList<amf::Value>{amf::Value(std::make_shared<valueObjects::WorkVO>())});
        log->setWorkVO(amf::Value(work));
        log->setWorkDetailVO(amf::Value(amf::ArrayCollection::make()));
        QCOMPARE(call(svc->sendLog(log)).boolValue(), true);
        QCOMPARE(store().scalar(QStringLiteral("SELECT work_rows || '/' || detail_rows FROM logs")).toString(), QStringLiteral("1/0"));
    }

    void singlesAndPlant()
    {
        // The arguments are plant and depot, then 0. Three items of plant 301 are free at depot 1
        // in the demo data.
        auto free = remoting::listOf<valueObjects::HmdetailVO>(call(svc->availableSingles(301, 1, 0)));
        QCOMPARE(free.size(), 3);
        QCOMPARE(free.at(0)->reg(), QStringLiteral("DIG-0101"));
        QCOMPARE(free.at(0)->singlesId(), 8001);
        QCOMPARE(call(svc->specifySingle(8001, 9001, 7001, 0)).boolValue(), true);
        // An item can be taken once. The second, identical request answers false, and the list of
        // free items goes from three to two.
        QCOMPARE(call(svc->specifySingle(8001, 9001, 7001, 0)).boolValue(), false);
        QCOMPARE(remoting::listOf<valueObjects::HmdetailVO>(call(svc->availableSingles(301, 1, 0))).size(), 2);

        auto saws = remoting::listOf<valueObjects::ResultVO>(call(svc->searchPdesc(QStringLiteral("saw"))));
        QCOMPARE(saws.size(), 1);
        // The search text is lower case and sits at the end of the name, so the match ignores case
        // and may fall anywhere in the description.
        QCOMPARE(saws.at(0)->pdesc(), QStringLiteral("CUTSAW"));
        QCOMPARE(saws.at(0)->typ(), QStringLiteral("S"));
        // Wildcards typed by the user are literal text.
        QCOMPARE(remoting::listOf<valueObjects::ResultVO>(call(svc->searchPdesc(QStringLiteral("%")))).size(), 0);
        // The quote must reach the database as part of a bound value; if it ended the SQL text,
        // the condition would be true for every row.
        QCOMPARE(remoting::listOf<valueObjects::ResultVO>(call(svc->searchPdesc(QStringLiteral("x' OR '1'='1")))).size(), 0);
        auto avail = remoting::listOf<valueObjects::AvailabilityVO>(call(svc->getAvailability(301)));
        QCOMPARE(avail.size(), 2);
        QCOMPARE(avail.at(0)->depotName(), QStringLiteral("Northgate Depot"));
        QCOMPARE(avail.at(0)->available(), 3);
        QCOMPARE(avail.at(1)->other(), 1);
    }

    void pickSingleDocument()
    {
        const int queued = store().queueJob(6, 3, false);
        QVERIFY(queued > 0);
        // The arguments are the queue entry, the device and the db. Whoever picks first keeps the
        // entry, so device 3 is refused afterwards.
        QCOMPARE(call(svc->pickDocument(queued, 1, 2)).boolValue(), true);
        QCOMPARE(call(svc->pickDocument(queued, 3, 2)).boolValue(), false); // already VAN-01's
        QCOMPARE(call(svc->pickDocument(queued, 1, 9)).boolValue(), false); // wrong db
    }

    // Control directives as text, and their effect on the next call.
    void controlDirectives_data()
    {
        QTest::addColumn<QString>("directive");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("kind");
        // A delayed answer is still a normal answer, only later, so its kind is Normal. The delay
        // itself is not checked here.
        QTest::newRow("delay") << "ping delay 50" << true << int(Behaviour::Kind::Normal);
        QTest::newRow("hold") << "ping hold" << true << int(Behaviour::Kind::Hold);
        QTest::newRow("close") << "ping close" << true << int(Behaviour::Kind::Close);
        QTest::newRow("http") << "ping http 503" << true << int(Behaviour::Kind::HttpError);
        QTest::newRow("notamf") << "ping notamf" << true << int(Behaviour::Kind::NotAmf);
        QTest::newRow("error") << "ping error Server.Processing Disk full" << true << int(Behaviour::Kind::Error);
        QTest::newRow("answer false") << "ping answer false" << true << int(Behaviour::Kind::Answer);
        QTest::newRow("answer null") << "ping answer null" << true << int(Behaviour::Kind::Answer);
        QTest::newRow("answer wrong type") << "ping answer wrongtype" << true << int(Behaviour::Kind::Answer);
        // For directives that are refused the kind column is not used, and 0 only fills it.
        QTest::newRow("unknown behaviour") << "ping explode" << false << 0;
        QTest::newRow("unknown answer") << "ping answer maybe" << false << 0;
        QTest::newRow("no behaviour") << "ping" << false << 0;
    }
    void controlDirectives()
    {
        QFETCH(QString, directive);
        QFETCH(bool, valid);
        QFETCH(int, kind);
        // A Control of its own, not the fixture's, so that take() is called by this test alone and
        // no request can use up the behaviour first.
        backoffice::Control control;
        QString error;
        QCOMPARE(control.apply(directive, store(), &error), valid);
        // An error text must be present exactly when the directive is refused: a valid one leaves
        // it empty.
        QCOMPARE(error.isEmpty(), valid);
        if (valid)
            QCOMPARE(int(control.take(QStringLiteral("ping")).kind), kind);
        // A directive for ping must not spill over to another operation, whether it was accepted
        // or refused.
        QCOMPARE(int(control.take(QStringLiteral("getBatch_id")).kind), int(Behaviour::Kind::Normal));
    }

    // Load made by a directive: N new jobs of M lines queued for a device.
    void seedDirective_data()
    {
        QTest::addColumn<QString>("directive");
        QTest::addColumn<int>("queued");  // for VAN-02 afterwards; -1: refused
        QTest::newRow("five of three") << "seed VAN-02 5 3" << 5;
        QTest::newRow("no lines") << "seed VAN-02 2 0" << 2;
        QTest::newRow("unknown device") << "seed VAN-99 5 3" << -1;
        QTest::newRow("no jobs") << "seed VAN-02 0 3" << -1;
        QTest::newRow("not a number") << "seed VAN-02 five 3" << -1;
        QTest::newRow("lines missing") << "seed VAN-02 5" << -1;
    }
    void seedDirective()
    {
        QFETCH(QString, directive);
        QFETCH(int, queued);
        // Taken before the directive runs, so that a refused seed can be shown to have left no
        // half-made jobs behind.
        const int jobsBefore = store().count(QStringLiteral("jobs"));
        QString error;
        QCOMPARE(office->control().apply(directive, store(), &error), queued >= 0);
        // Device 3 is VAN-02, which has nothing queued in the demo data, so every entry found here
        // comes from the seed.
        const auto ids = remoting::listOf<valueObjects::QueueIdVO>(call(svc->getSigcapQueueIdsForDevice(3)));
        if (queued < 0) {
            QVERIFY(!error.isEmpty());
            QCOMPARE(store().count(QStringLiteral("jobs")), jobsBefore);
            QVERIFY(ids.isEmpty());
            return;
        }
        QCOMPARE(ids.size(), queued);
        // Sections are counted from 0: in "seed VAN-02 5 3" section 1 is the device, section 2 the
        // number of jobs and section 3 the lines per job, here 3.
        const int lines = directive.section(QLatin1Char(' '), 3, 3).toInt();
        QSet<int> heads;
        for (const auto &id : ids) {
            auto job = remoting::recordOf<valueObjects::HmheadVO>(call(svc->getDocForSigcapQueueId(id)));
            QVERIFY(job);
            QVERIFY(job->assigned());
            QVERIFY(job->pdf() && job->pdf()->data.startsWith("\x89PNG"));
            QVERIFY(!job->custName().isEmpty());
            QCOMPARE(job->details()->length(), lines);
            // A set drops duplicates, so its size equals the number of jobs only if every hmhead
            // id is different.
            heads.insert(job->hmheadId());
        }
        // Every job its own, so a device stores them all.
        QCOMPARE(heads.size(), queued);
        // A second seed adds to the first without colliding.
        QVERIFY(office->control().apply(directive, store(), &error));
        // The jobs above were read but not picked, so they are still offered: five from the first
        // seed and five from the second make ten.
        QCOMPARE(remoting::listOf<valueObjects::QueueIdVO>(call(svc->getSigcapQueueIdsForDevice(3))).size(), 2 * queued);
        // SQLite gives 1 for a true comparison. The query covers the whole table, so seeded jobs
        // must not collide with the demo jobs either.
        QCOMPARE(store().scalar(QStringLiteral("SELECT count(DISTINCT hmhead_id) = count(*) FROM jobs")).toInt(), 1);
    }

    // A state file from before returns and audit entries counted their
    // repeats opens, and keeps them once from then on.
    void olderStateFileCountsRepeats()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("older.db"));
        {
            // The handle and the query live in this inner block because both have to be gone
            // before removeDatabase() drops the connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older-state"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // Both tables are made without a repeats column, which is the state the Store has to
            // bring up to date when it opens the file.
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE returns_reports (id INTEGER PRIMARY KEY, email_string TEXT)")));
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE audit_entries (id INTEGER PRIMARY KEY, batch_id INTEGER, device_id INTEGER, "
                                          "sigcap_queue_id INTEGER, description TEXT)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO audit_entries VALUES (1, 1000, 1, 101, 'Received Job : 101')")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older-state"));
        backoffice::Store older(file);
        QVERIFY2(older.isOpen(), qPrintable(older.errorString()));
        // Starts as true so that the first storeReturns() has to write false; a call that left the
        // flag alone would fail the next check.
        bool repeat = true;
        QVERIFY(older.storeReturns(QStringLiteral("Returns"), {{102, 1}}, &repeat));
        QVERIFY(!repeat);
        QVERIFY(older.storeReturns(QStringLiteral("Returns"), {{102, 1}}, &repeat));
        QVERIFY(repeat);
        // One row with one repeat: the second identical report was counted and not stored.
        QCOMPARE(older.scalar(QStringLiteral("SELECT count(*) || '/' || sum(repeats) FROM returns_reports")).toString(), QStringLiteral("1/1"));
        int repeats = 0;
        // Equal in every field to the row written before the Store opened the file, so it has to
        // be recognised as a repeat of that old row.
        QVERIFY(older.storeAudit({{1000, 1, 101, QStringLiteral("Received Job : 101")}}, &repeats));
        QCOMPARE(repeats, 1);
        // The old row must have received 0 as its repeat count. Had it been left null, adding one
        // would still give null and the result would not be "1/1".
        QCOMPARE(older.scalar(QStringLiteral("SELECT count(*) || '/' || sum(repeats) FROM audit_entries")).toString(), QStringLiteral("1/1"));
    }

    // Every queued job can be finished: each serialised line still waiting
    // for its item finds a free one of its plant at its device's depot, one
    // for every such line of the depot's queued jobs, as the demo comes and
    // after a seed.
    void queuedJobsCanBeFinished_data()
    {
        QTest::addColumn<QString>("directive");
        QTest::newRow("built-in demo") << QString();
        QTest::newRow("eleven jobs seeded for VAN-01") << "seed VAN-01 11 3";
        QTest::newRow("jobs seeded for VAN-02") << "seed VAN-02 5 4";
    }
    void queuedJobsCanBeFinished()
    {
        QFETCH(QString, directive);
        QString error;
        if (!directive.isEmpty())
            QVERIFY2(office->control().apply(directive, store(), &error), qPrintable(error));
        // The key is depot first, then plant. Devices that share a depot draw on the same items,
        // so their waiting lines are added up before the comparison.
        std::map<std::pair<int, int>, int> waiting;  // lines waiting for an item, by depot and plant
        QSqlQuery devices(store().database());
        QVERIFY(devices.exec(QStringLiteral("SELECT id, depot FROM devices")));
        int lines = 0;
        while (devices.next()) {
            const int depot = devices.value(1).toInt();
            for (const auto &id : remoting::listOf<valueObjects::QueueIdVO>(call(svc->getSigcapQueueIdsForDevice(devices.value(0).toInt())))) {
                const auto job = remoting::recordOf<valueObjects::HmheadVO>(call(svc->getDocForSigcapQueueId(id)));
                QVERIFY(job);
                for (const auto &line : remoting::listOf<valueObjects::HmdetailVO>(amf::Value(job->details()))) {
                    // Only a line of plant type "S" without a reg still needs an item. The null
                    // test matters: null means that nothing has been chosen yet.
                    if (line->plantType() == QLatin1String("S") && line->reg().isNull()) {
                        // A missing key starts at 0. Two such lines for plant 301 at depot 1 give
                        // a count of 2, and the loop below then asks for at least two free items
                        // there.
                        ++waiting[{depot, line->pdescId()}];
                        ++lines;
                    }
                }
            }
        }
        // Without this the test would pass on a queue that has no waiting line at all, because the
        // loop below would have nothing to check.
        QVERIFY(lines > 0);
        for (const auto &[where, count] : waiting) {
            // availableSingles() takes the plant before the depot, the reverse of the key's order.
            const auto free = remoting::listOf<valueObjects::HmdetailVO>(call(svc->availableSingles(where.second, where.first, 0)));
            QVERIFY2(free.size() >= count, qPrintable(QStringLiteral("%1 lines of plant %2 wait at depot %3, %4 free items there")
                                                          .arg(count).arg(where.second).arg(where.first).arg(free.size())));
        }
    }

    // A device may repeat a pick whose answer it never saw.
    void pickIsIdempotent()
    {
        QCOMPARE(call(svc->pickDocuments(refs({101, 102}), 1)).boolValue(), true);
        // A mixed list: 101 and 102 were picked by the call before, 103 is new. The answer must be
        // true and 103 must still be taken, giving three picked entries.
        QCOMPARE(call(svc->pickDocuments(refs({101, 102, 103}), 1)).boolValue(), true);
        QCOMPARE(store().scalar(QStringLiteral("SELECT count(*) FROM queue WHERE device_id = 1 AND status = 'picked'")).toInt(), 3);
        // Still not another device's entry, nor a withdrawn one.
        QCOMPARE(call(svc->pickDocuments(refs({104}), 1)).boolValue(), false);
        // Entry 103 is already picked by this device, and can still be withdrawn. From then on the
        // repeat that was allowed above is refused.
        QVERIFY(store().withdraw(103));
        QCOMPARE(call(svc->pickDocuments(refs({103}), 1)).boolValue(), false);
    }

    void controlAnswersReachTheCaller()
    {
        // The set answer replaces the operation entirely: the caller gets false and the job is not
        // stored, as the empty table shows.
        office->control().set(QStringLiteral("syncHireMovement"), Behaviour::answerWith(amf::Value(false)));
        QCOMPARE(call(svc->syncHireMovement(std::make_shared<valueObjects::HmheadVO>())).boolValue(), false);
        QCOMPARE(store().count(QStringLiteral("received_jobs")), 0);
        // The name "*" stands for every operation, and once() limits it to the next call,
        // whichever that is.
        office->control().set(QStringLiteral("*"), Behaviour::error(QStringLiteral("Server.Processing"), QStringLiteral("all down")).once());
        QCOMPARE(faultOf(svc->getBatch_id()).faultString, QStringLiteral("all down"));
        // The failed call did not use up a batch id, so the first one is still 1000.
        QCOMPARE(call(svc->getBatch_id()).intValue(), 1000); // used up
    }

    // A control file is read again when it changes; queue changes in it
    // happen once.
    void controlFile()
    {
        const QString path = office->dir.filePath(QStringLiteral("control.txt"));
        // QSaveFile writes to a temporary file and puts it in place on commit(), so the server
        // reads either the old text or the new one and never a half-written file.
        auto write = [&](const QByteArray &text) {
            QSaveFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(text), text.size());
            // commit() does not report a failed flush of its buffer.
            QVERIFY(f.flush());
            QVERIFY(f.commit());
        };
        write("# test\nping answer text:hello\nqueue 6 VAN-01\n");
        // The file is read without any further signal from the test: the calls that follow must
        // already see its directives.
        office->control().setFile(path);
        QCOMPARE(call(svc->ping()).stringValue(), QStringLiteral("hello"));
        // Three entries from the demo data and one from the file's queue line.
        QCOMPARE(remoting::listOf<valueObjects::QueueIdVO>(call(svc->getSigcapQueueIdsForDevice(1))).size(), 4);
        // The edited file holds the old queue line and one more like it. The first has already
        // been carried out, so only the second adds an entry: 4 becomes 5, where running both
        // again would give 6.
        write("# test, edited\nqueue 6 VAN-01\nqueue 6 VAN-01\n");
        // The ping line is gone from the edited file, so its set answer must go with it.
        QCOMPARE(call(svc->ping()).stringValue(), remoting::serverGreeting());
        QCOMPARE(remoting::listOf<valueObjects::QueueIdVO>(call(svc->getSigcapQueueIdsForDevice(1))).size(), 5);
    }

    // Only POST to the endpoint is served; oversized and malformed bodies are
    // refused and the server stays up.
    void httpSurface()
    {
        QNetworkAccessManager nam;
        // Waits up to 30 seconds and returns the HTTP status. A request that gets no HTTP answer
        // has no status and gives 0, which matches none of the expected codes.
        auto fetch = [&](QNetworkReply *reply) {
            QSignalSpy done(reply, &QNetworkReply::finished);
            // A reply may have finished before the spy was connected; waiting for a signal that
            // has already passed would cost the full timeout.
            if (!reply->isFinished())
                done.wait(30000);
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->deleteLater();
            return status;
        };
        const QUrl endpoint(office->endpoint());
        QUrl other = endpoint;
        other.setPath(QStringLiteral("/other"));
        QNetworkRequest amfRequest(endpoint);
        amfRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-amf"));
        // A GET is answered with 404, the same as an unknown path.
        QCOMPARE(fetch(nam.get(QNetworkRequest(endpoint))), 404);
        QNetworkRequest otherRequest(other);
        otherRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-amf"));
        // The body is a valid packet, so the path is the only reason for the refusal.
        QCOMPARE(fetch(nam.post(otherRequest, PingRequest)), 404);
        // The length is given because the first byte is zero and would otherwise end the data at
        // once.
        QCOMPARE(fetch(nam.post(amfRequest, QByteArray("\x00\x03\xff\xff", 4))), 400);
        QCOMPARE(fetch(nam.post(amfRequest, QByteArray(4096, '\x0a'))), 400);
        office->server->setBodyLimit(1000);
        // 2000 bytes against a limit of 1000: the size decides before the content is looked at, so
        // this is 413 and not the 400 that malformed bytes get.
        QCOMPARE(fetch(nam.post(amfRequest, QByteArray(2000, '\0'))), 413);
        // A client still sending its body when refused hears why, too.
        QCOMPARE(fetch(nam.post(amfRequest, QByteArray(16 << 20, '\0'))), 413);
        // The ping after the limit is restored shows that none of the refusals above stopped the
        // server.
        office->server->setBodyLimit(backoffice::Server::DefaultBodyLimit);
        QCOMPARE(call(svc->ping()).stringValue(), remoting::serverGreeting());
    }

    // What comes back on a raw connection that sends `request` and then
    // nothing: the gate's answer, read until the server closes.
    QByteArray rawExchange(const QByteArray &request) { return office->rawExchange(request); }

    // Sizes are checked on the header: a body over the limit is refused
    // before a byte of it has arrived, as is a body that does not say its
    // size, or a header that never ends.
    void sizeCheckedBeforeTheBody_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        // Ends after the Host line without the blank line that closes a header, so each row can
        // add its own field and decide whether the header is ever finished.
        const QByteArray head = QByteArray("POST ") + remoting::amfEndpointPath().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        QTest::newRow("declared 200 MB") << head + "Content-Length: 200000000\r\n\r\n" << QByteArray("HTTP/1.1 413 ");
        // 33554433 is 32 MiB plus one byte, so the row needs the default limit to be no higher
        // than 32 MiB. The spelling matters because HTTP field names ignore case.
        QTest::newRow("length in capitals") << head + "CONTENT-LENGTH: 33554433\r\n\r\n" << QByteArray("HTTP/1.1 413 ");
        // A chunked body gives no size in advance, so it cannot be checked on the header and is
        // answered with 411, length required.
        QTest::newRow("chunked") << head + "Transfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n" << QByteArray("HTTP/1.1 411 ");
        // 70000 characters without a line end: the server must stop reading at a bound of its own
        // instead of collecting the header for ever.
        QTest::newRow("header never ends") << head + "X-Pad: " + QByteArray(70000, 'a') << QByteArray("HTTP/1.1 431 ");
        // A length below zero is a malformed request (400). Taken as a plain number it would pass
        // every upper limit.
        QTest::newRow("negative length") << head + "Content-Length: -5\r\n\r\n" << QByteArray("HTTP/1.1 400 ");
    }
    void sizeCheckedBeforeTheBody()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        // Raw sockets are used because an HTTP client would fill in a correct length and finish
        // its header.
        const QByteArray got = rawExchange(request);
        QVERIFY2(got.startsWith(statusLine), got.left(200).constData());
        QCOMPARE(office->server->requestCount(), 0);  // the HTTP layer never saw it
        QCOMPARE(office->server->refusedConnections(), 1);
        // An ordinary call must still work after the refused connection.
        QCOMPARE(call(svc->ping()).stringValue(), QString::fromLatin1(remoting::ServerGreeting));
    }

    // Connections that send nothing, or stop inside a request, are closed
    // after the idle time; valid clients are served while they hang, and a
    // call the server takes longer over than the idle time is still answered.
    void slowAndIdleConnections()
    {
        // In milliseconds, and short so that the test ends soon; the delay set for getBatch_id
        // below has to stay well above it.
        office->server->setIdleTimeout(400);
        const quint16 port = office->server->serverPorts().first();
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 12; ++i) {
            held.push_back(std::make_unique<QTcpSocket>());
            held.back()->connectToHost(QHostAddress::LocalHost, port);
        }
        // All twelve have to be connected before anything is sent; otherwise the final state check
        // could be met by a socket that never got through.
        QTRY_VERIFY(std::all_of(held.begin(), held.end(), [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; }));
        const QByteArray head = QByteArray("POST ") + remoting::amfEndpointPath().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        // Sockets 0, 2, 4 and 6 stop inside the header, 1, 3, 5 and 7 finish it but send less than
        // the 100 bytes they declare, and 8 to 11 send nothing at all.
        for (int i = 0; i < 8; ++i)
            held[i]->write(i % 2 ? head + "Content-Length: 100\r\n\r\n\x00\x03" : head);

        // 1200 ms is three times the idle time. The connection is quiet while the server works,
        // and must not be counted as idle.
        office->control().set(QStringLiteral("getBatch_id"), Behaviour::delay(1200));
        QCOMPARE(call(svc->ping()).stringValue(), QString::fromLatin1(remoting::ServerGreeting));
        QCOMPARE(call(svc->getBatch_id()).intValue(), 1000);

        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(held.begin(), held.end(), [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; }), 20000);
        // At least twelve, not exactly: a connection kept open by the client itself may also be
        // closed as idle and counted.
        QVERIFY(office->server->idleConnectionsClosed() >= 12);
        // A count of 1 shows that the late answer belongs to the first request and that the call
        // was not sent again.
        QCOMPARE(office->server->callCount(QStringLiteral("getBatch_id")), 1);
    }

    // A packet with more bodies than a client sends is refused whole.
    void bodiesPerPacketBounded()
    {
        amf::Packet p;
        const amf::Value ping(amf::Array::make({remoting::makeRemotingMessage(QStringLiteral("EJBFacade"), QStringLiteral("ping"), {},
                                                                              QStringLiteral("A"), QString(), ClientId, QStringLiteral("c"))}));
        // Fills the packet exactly to the limit, which must still be accepted; one more body is
        // then added for the refusal.
        for (int i = 0; i < backoffice::Server::MaxBodiesPerPacket; ++i)
            p.bodies.append({QStringLiteral("null"), QStringLiteral("/%1").arg(i), ping});
        backoffice::Server::Reply reply = office->server->answer(amf::encodePacket(p));
        QCOMPARE(int(reply.kind), int(Behaviour::Kind::Normal));
        p.bodies.append({QStringLiteral("null"), QStringLiteral("/x"), ping});
        // The first packet left its pings in the log. Clearing it makes the empty log at the end
        // prove that no body of the refused packet was carried out.
        office->server->clearLog();
        reply = office->server->answer(amf::encodePacket(p));
        QCOMPARE(int(reply.kind), int(Behaviour::Kind::HttpError));
        QCOMPARE(reply.httpStatus, 400);
        // The text spells out 33 and 32, so changing MaxBodiesPerPacket means changing this line
        // too.
        QVERIFY2(reply.body.contains("33 bodies, at most 32 are read"), reply.body.constData());
        QVERIFY(office->server->callLog().isEmpty());
    }

    // The call log keeps the latest calls only.
    void callLogBounded()
    {
        // Five calls more than the log holds, so the oldest five must have been dropped. Even
        // rounds send a ping and odd rounds the clear request.
        for (int i = 0; i < backoffice::Server::CallLogLimit + 5; ++i)
            office->server->answer(i % 2 ? ClearRequest : PingRequest);
        QCOMPARE(office->server->callLog().size(), backoffice::Server::CallLogLimit);
        // The last round is CallLogLimit + 4, which is even, and so a ping, as long as the limit
        // is even. An odd limit would make the last entry verifyCanClearDatabase.
        QCOMPARE(office->server->callLog().last(), QStringLiteral("ping"));
    }

    // A line listed again by reference is stored once, and a list longer
    // than any count a limit once held is taken whole.
    void receivedJobListsTakenWhole()
    {
        auto job = remoting::recordOf<valueObjects::HmheadVO>(call(svc->getDocForSigcapQueueId(queueRef(101, 1))));
        QVERIFY(job);
        auto line = std::make_shared<valueObjects::HmdetailVO>();
        line->setHmdetailId(77);
        // All 1001 values share one line object, so on the wire it is written once and then
        // referred to. The server must see one line, not 1001.
        QList<amf::Value> many(1001, amf::Value(line));
        job->setDetails(amf::Value(amf::ArrayCollection::make(many)));
        QCOMPARE(call(svc->syncHireMovement(job)).boolValue(), true);
        QCOMPARE(store().count(QStringLiteral("received_lines")), 1);

        // Here the 1001 items are different objects with ids 0 to 1000, so none can be folded
        // together as the lines above were.
        auto ids = amf::ArrayCollection::make();
        for (int i = 0; i < 1001; ++i)
            ids->addItem(amf::Value(queueRef(i, 1)));
        // Only the type of the answer is checked, because the list includes entries device 1
        // cannot pick, such as 104. The picks table still has a row for each listed entry.
        QCOMPARE(call(svc->send(QStringLiteral("pickDocuments"), {amf::Value(ids), amf::Value(int32_t(1))})).isBool(), true);
        QCOMPARE(store().count(QStringLiteral("picks")), 1001);
    }

    // State lives in the file: a second Store on it sees what was received,
    // and is not seeded again.
    void statePersists()
    {
        QCOMPARE(call(svc->getBatch_id()).intValue(), 1000);
        const auto again = reopenStore();
        QVERIFY(again->isOpen());
        // The number after the one handed out before the restart, so the counter is kept in the
        // file and not in memory.
        QCOMPARE(again->nextBatchId(), 1001);
        // Seeding a second time would have added to the three demo devices or failed on them.
        QCOMPARE(again->count(QStringLiteral("devices")), 3);
    }

    // The stand-in's greeting is the build's setting, not a copy of its own:
    // a fresh store is seeded with it, the demo script carries no greeting,
    // the app's facade reads it back from ping, and a store reopened keeps
    // a greeting changed since rather than seeding again.
    void greetingIsTheBuildSetting()
    {
        // Compared with the build macro itself and not with serverGreeting(), so that the seeded
        // value is tied to the setting directly.
        QCOMPARE(store().greeting(), QString::fromUtf8(WF_SERVER_GREETING));
        QCOMPARE(call(svc->ping()).stringValue(), remoting::serverGreeting());
        QFile demo(QStringLiteral(":/backoffice/demo/demo.sql"));
        QVERIFY(demo.open(QIODevice::ReadOnly));
        const QString script = QString::fromUtf8(demo.readAll());
        // Searches for the greeting text anywhere in the script; the next check looks for a
        // greeting key with any other value.
        QVERIFY(!script.contains(remoting::serverGreeting()));
        // The part between the table name and the key may not contain a semicolon, so the match
        // stays inside one statement but may run over several lines.
        QVERIFY(!script.contains(QRegularExpression(QStringLiteral("INSERT INTO meta[^;]*'greeting'"))));

        // Changed to something the build would not seed, so the reopened store can return it only
        // if it kept the row and did not write the setting again.
        store().setGreeting(QStringLiteral("changed"));
        const auto again = reopenStore();
        QVERIFY(again->isOpen());
        QCOMPARE(again->greeting(), QStringLiteral("changed"));
    }
};

// Runs with a QCoreApplication, so no display is needed, yet there is an event loop for the
// sockets. The moc output is included below because the Q_OBJECT class is declared in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestBackoffice)
#include "tst_backoffice.moc"
