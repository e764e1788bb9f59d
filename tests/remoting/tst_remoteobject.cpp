// The remoting client against the stand-in back office on loopback: results
// of every declared kind, one answer per handle, every kind of fault exactly
// once, the handshake and the channel's choice.

#include "support/RemotingTestSupport.h"

#include "remoting/Envelope.h"
#include "remoting/RemoteObject.h"
#include "remoting/ServerGreeting.h"

#include "valueObjects/AndroidDeviceVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/QueueIdVO.h"

#include <QTcpServer>
#include <QtTest>

using remoting::Fault;
using backoffice::Behaviour;

// Drives a remote object against an in-process server that is created anew for each test function
// and data row, so request counts, handshakes and scripted behaviours start from nothing. A
// typical test scripts a behaviour for one operation name, sends a call, hands the returned handle
// to a watcher, and lets the event loop run until the call ends. It then checks the watcher's
// result or fault and often what the server counted. Because the first call on a channel triggers
// a handshake, server totals include one request more than the calls made. Behaviour is declared
// as a metatype because the fault table carries it in a test data column.
Q_DECLARE_METATYPE(Behaviour)

class TestRemoteObject : public QObject {
    Q_OBJECT

    std::unique_ptr<OfficeFixture> office;
    // Declared after the server so that it is also destroyed first; its endpoint refers to that
    // server.
    std::unique_ptr<remoting::RemoteObject> ro;

    // Wraps a queue id record as an AMF value. It serves both as a call argument and as an item of
    // a scripted answer, so the id and db set here are what the tests read back.
    amf::Value queueRef(int id, int db)
    {
        auto q = std::make_shared<valueObjects::QueueIdVO>();
        q->setId(id);
        q->setDb(db);
        return amf::Value(q);
    }

private slots:
    // Qt Test runs this once, before the first test, so the aliases of the three record classes
    // are in place before any test encodes or decodes one of them.
    void initTestCase()
    {
        valueObjects::QueueIdVO::_initRemoteClassAlias();
        valueObjects::AndroidDeviceVO::_initRemoteClassAlias();
        valueObjects::HmheadVO::_initRemoteClassAlias();
    }
    // Runs before every test function and every data row. Tests that need their own channel
    // replace the endpoint set here with a channel set or another address.
    void init()
    {
        office = std::make_unique<OfficeFixture>();
        // A failed check returns from here, so no remote object is pointed at a server that did
        // not start, and Qt Test skips the test function.
        QVERIFY(office->ok());
        ro = std::make_unique<remoting::RemoteObject>();
        ro->setDestination(QStringLiteral("EJBFacade"));
        ro->setEndpoint(office->endpoint());
    }
    // Runs after a failed test as well. The remote object goes first, so calls still open end
    // while the server exists.
    void cleanup()
    {
        ro.reset();
        office.reset();
    }

    // The expected column is a label, not a value: the test picks its checks by it. For the list
    // rows the label also holds the count, so "3 queue ids" means three records.
    void resultOfEachKind_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QList<amf::Value>>("arguments");
        QTest::addColumn<QString>("expected"); // what the converted value must be

        QTest::newRow("String") << "ping" << QList<amf::Value>{} << "greeting";
        QTest::newRow("int") << "getBatch_id" << QList<amf::Value>{} << "int 1000";
        QTest::newRow("Boolean true") << "verifyCanClearDatabase" << QList<amf::Value>{amf::Value("VAN-01")} << "true";
        QTest::newRow("Boolean false") << "verifyCanClearDatabase" << QList<amf::Value>{amf::Value("COUNTER-01")} << "false";
        QTest::newRow("record") << "verifyDeviceName" << QList<amf::Value>{amf::Value("VAN-01")} << "device 1";
        QTest::newRow("record null") << "verifyDeviceName" << QList<amf::Value>{amf::Value("NO-SUCH")} << "null";
        QTest::newRow("list") << "getSigcapQueueIdsForDevice" << QList<amf::Value>{amf::Value(int32_t(1))} << "3 queue ids";
        QTest::newRow("list empty") << "getSigcapQueueIdsForDevice" << QList<amf::Value>{amf::Value(int32_t(99))} << "0 queue ids";
        // The null argument only fills the column; the test puts a queue reference in its place
        // before sending.
        QTest::newRow("job record") << "getDocForSigcapQueueId" << QList<amf::Value>{amf::Value()} << "job 101";
    }
    void resultOfEachKind()
    {
        QFETCH(QString, operation);
        QFETCH(QList<amf::Value>, arguments);
        QFETCH(QString, expected);
        // Gives the job row its real argument, queue id 101 in db 1, which the job record must
        // report back as its queue id.
        if (operation == QLatin1String("getDocForSigcapQueueId"))
            arguments = {queueRef(101, 1)};
        // The watcher can be attached after send() has returned, because a call does not finish
        // before control is back in the event loop.
        CallWatcher w(ro->send(operation, arguments));
        QVERIFY(w.wait());
        // Rejects a second delivery as well as a fault; on failure the fault text shows why the
        // call went wrong.
        QVERIFY2(w.exactlyOneResult(), qPrintable(w.fault.toString()));
        const amf::Value &v = w.value;
        if (expected == QLatin1String("greeting")) {
            QVERIFY(v.isString());
            QCOMPARE(v.stringValue(), remoting::serverGreeting());
        } else if (expected == QLatin1String("int 1000")) {
            // The type is checked before the value, so a number that arrived as another type
            // cannot pass by being converted.
            QVERIFY(v.isInteger());
            QCOMPARE(v.intValue(), 1000);
        } else if (expected == QLatin1String("true") || expected == QLatin1String("false")) {
            QVERIFY(v.isBool());
            QCOMPARE(v.boolValue(), expected == QLatin1String("true"));
        } else if (expected == QLatin1String("device 1")) {
            auto d = remoting::recordOf<valueObjects::AndroidDeviceVO>(v);
            // Stops here when the value is not a device record, before the pointer is used.
            QVERIFY(d);
            QCOMPARE(d->id(), 1);
            QCOMPARE(d->mobile(), 1);
            QCOMPARE(d->depot(), 1);
        } else if (expected == QLatin1String("null")) {
            // An unknown device name is an ordinary result holding null, not a fault.
            QVERIFY(v.isNull());
        } else if (expected.endsWith(QLatin1String("queue ids"))) {
            QVERIFY(v.objectAs<amf::ArrayCollection>());
            const auto ids = remoting::listOf<valueObjects::QueueIdVO>(v);
            // Takes the text before the first space: "3 queue ids" gives 3 and "0 queue ids" gives
            // 0.
            QCOMPARE(ids.size(), expected.section(QLatin1Char(' '), 0, 0).toInt());
            // The empty list has no elements to read. A non-empty one has already been checked
            // against the count of 3, so index 2 exists.
            if (!ids.isEmpty()) {
                QCOMPARE(ids.at(0)->id(), 101);
                QCOMPARE(ids.at(2)->id(), 103);
                QCOMPARE(ids.at(0)->db(), 1);
            }
        } else if (expected == QLatin1String("job 101")) {
            auto job = remoting::recordOf<valueObjects::HmheadVO>(v);
            QVERIFY(job);
            QCOMPARE(job->queueId(), 101);
            QCOMPARE(job->hmheadId(), 5001);
            QVERIFY(job->assigned());
            QCOMPARE(job->details()->length(), 2);
            // Checks the pointer first, so a job without a document fails the test instead of
            // crashing it.
            QVERIFY(job->pdf() && !job->pdf()->data.isEmpty());
        }
    }

    // A list answer may come as an ArrayCollection or as a plain array; both
    // become an ArrayCollection of typed records.
    void listFromCollectionOrArray_data()
    {
        QTest::addColumn<bool>("plainArray");
        QTest::newRow("ArrayCollection") << false;
        QTest::newRow("plain array") << true;
    }
    void listFromCollectionOrArray()
    {
        QFETCH(bool, plainArray);
        // Both rows carry the same two records, ids 7 and 8 in db 2, so the container is the only
        // difference between them.
        auto items = amf::Array::make({queueRef(7, 2), queueRef(8, 2)});
        const amf::Value answer = plainArray ? amf::Value(items) : amf::Value(amf::ArrayCollection::make(items));
        // The scripted answer replaces the server's usual one for this operation, whose first id
        // is 101, so finding id 8 below shows that the scripted list was the one converted.
        office->control().set(QStringLiteral("getSigcapQueueIdsForDevice"), Behaviour::answerWith(answer));
        CallWatcher w(ro->send(QStringLiteral("getSigcapQueueIdsForDevice"), {amf::Value(int32_t(1))}));
        QVERIFY(w.wait());
        QVERIFY(w.exactlyOneResult());
        const auto ids = remoting::listOf<valueObjects::QueueIdVO>(w.value);
        QCOMPARE(ids.size(), 2);
        QCOMPARE(ids.at(1)->id(), 8);
        QCOMPARE(ids.at(1)->db(), 2);
    }

    // Two calls outstanding on one remote object, answered in reverse order:
    // each handle gets its own answer and nothing else.
    void twoCallsAnsweredInReverseOrder()
    {
        // Only ping is slowed down. The call to getBatch_id, sent after it, is answered straight
        // away and so overtakes it.
        office->control().set(QStringLiteral("ping"), Behaviour::delay(400));
        CallWatcher first(ro->send(QStringLiteral("ping"), {}));
        CallWatcher second(ro->send(QStringLiteral("getBatch_id"), {}));
        QVERIFY(second.wait());
        QVERIFY(!first.destroyed); // the later call really was answered first
        QVERIFY(first.wait());
        QVERIFY(first.exactlyOneResult());
        // Checked again once both calls are over: had the late ping answer also reached the second
        // handle, its count would no longer be one.
        QVERIFY(second.exactlyOneResult());
        QCOMPARE(first.value.stringValue(), remoting::serverGreeting());
        QVERIFY(second.value.isInteger());
    }

    // Each row pairs a scripted server behaviour with the fault it must become. The kind travels
    // as an int and is cast back in the test.
    void everyFaultKindOnce_data()
    {
        QTest::addColumn<Behaviour>("behaviour");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");

        // From this row down to the other response number, the expected code is the same although
        // the kinds differ: the request went out, but no usable answer to it came back. The last
        // two rows expect codes of their own.
        QTest::newRow("closed connection") << Behaviour::close() << int(Fault::Kind::Network) << QString::fromLatin1(Fault::DeliveryInDoubt);
        QTest::newRow("HTTP 503") << Behaviour::httpError(503) << int(Fault::Kind::HttpStatus) << QString::fromLatin1(Fault::DeliveryInDoubt);
        QTest::newRow("HTTP 404") << Behaviour::httpError(404) << int(Fault::Kind::HttpStatus) << QString::fromLatin1(Fault::DeliveryInDoubt);
        QTest::newRow("redirect") << Behaviour::httpError(302) << int(Fault::Kind::Redirect) << QString::fromLatin1(Fault::DeliveryInDoubt);
        QTest::newRow("not AMF") << Behaviour::notAmf() << int(Fault::Kind::NotAmf) << QString::fromLatin1(Fault::DeliveryInDoubt);
        QTest::newRow("empty body") << Behaviour::raw(QByteArray()) << int(Fault::Kind::NotAmf) << QString::fromLatin1(Fault::DeliveryInDoubt);
        // A packet that breaks off is a decoding fault, unlike the two rows above, whose bodies
        // are not taken for AMF at all.
        QTest::newRow("truncated packet") << Behaviour::raw(QByteArray::fromHex("0003000000010004")) << int(Fault::Kind::Decode) << QString::fromLatin1(Fault::DeliveryInDoubt);
        // The packet itself is well formed, but its acknowledge message names another request.
        // Handing its "hello" to the caller would give one call the answer of another.
        QTest::newRow("other correlationId") << Behaviour::raw(remoting::encodeAnswerPacket(
            {{QStringLiteral("/1/onResult"), QString(), remoting::makeAcknowledge(amf::Value("hello"), QStringLiteral("SOMEONE-ELSE"), QString())}}))
            << int(Fault::Kind::Mismatch) << QString::fromLatin1(Fault::DeliveryInDoubt);
        QTest::newRow("other response number") << Behaviour::raw(remoting::encodeAnswerPacket(
            {{QStringLiteral("/77/onResult"), QString(), remoting::makeAcknowledge(amf::Value("hello"), QStringLiteral("X"), QString())}}))
            << int(Fault::Kind::Mismatch) << QString::fromLatin1(Fault::DeliveryInDoubt);
        // The server's own code, text and detail must reach the caller unchanged, so the expected
        // code is the one scripted here.
        QTest::newRow("ErrorMessage") << Behaviour::error(QStringLiteral("Server.Processing"), QStringLiteral("Disk full"), QStringLiteral("volume /data"))
                                      << int(Fault::Kind::Server) << QStringLiteral("Server.Processing");
        // ping is declared to return a string, as the result table shows. The integer 42 must
        // therefore end in a fault and not arrive as a number or as the text "42".
        QTest::newRow("wrong result type") << Behaviour::answerWith(amf::Value(int32_t(42))) << int(Fault::Kind::ResultType)
                                           << QString::fromLatin1(Fault::UnexpectedResult);
    }
    void everyFaultKindOnce()
    {
        QFETCH(Behaviour, behaviour);
        QFETCH(int, kind);
        QFETCH(QString, code);
        // Scripted for ping alone, so the handshake before it still succeeds and the fault belongs
        // to the call itself.
        office->control().set(QStringLiteral("ping"), behaviour);
        CallWatcher w(ro->send(QStringLiteral("ping"), {}));
        QVERIFY(w.wait());
        // Exactly one fault also means no result; the message prints both counts to tell a silent
        // call from a doubled one.
        QVERIFY2(w.exactlyOneFault(), qPrintable(QStringLiteral("results %1 faults %2").arg(w.results).arg(w.faults)));
        // Compares names instead of enum values so that a failure prints readable text.
        QCOMPARE(remoting::faultKindName(w.fault.kind), remoting::faultKindName(Fault::Kind(kind)));
        QCOMPARE(w.fault.faultCode, code);
        if (Fault::Kind(kind) == Fault::Kind::Server) {
            QCOMPARE(w.fault.faultString, QStringLiteral("Disk full"));
            QCOMPARE(w.fault.faultDetail, QStringLiteral("volume /data"));
        }
        // The channel still works for the next call.
        office->control().clearAll();
        CallWatcher next(ro->send(QStringLiteral("ping"), {}));
        QVERIFY(next.wait());
        QVERIFY(next.exactlyOneResult());
    }

    void networkRefused()
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. Closing the listener again leaves a number on
        // which a connection is refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close(); // nobody listens there now
        ro->setEndpoint(QStringLiteral("http://127.0.0.1:%1/Tandemry/messagebroker/amf").arg(port));
        CallWatcher w(ro->send(QStringLiteral("ping"), {}));
        QVERIFY(w.wait());
        QVERIFY(w.exactlyOneFault());
        QCOMPARE(w.fault.kind, Fault::Kind::Network);
    }

    // The deadline: a held call ends in a time-out fault, and the answer that
    // never came cannot reach the handle afterwards.
    void deadline()
    {
        auto set = remoting::ChannelSet::make();
        auto channel = remoting::AMFChannel::create(QStringLiteral("my_amf"), QUrl(office->endpoint()));
        QCOMPARE(channel->requestTimeout(), 300);
        channel->setRequestTimeout(0);
        // Zero does not switch the deadline off or make it expire at once; the default of 300
        // seconds stays in force.
        QCOMPARE(channel->requestTimeout(), 300);
        // One second keeps the test short, and the default would outlast any reasonable wait.
        channel->setRequestTimeout(1);
        set->addChannel(channel);
        ro->setChannelSet(set);
        // Only this operation is held. The handshake is answered normally, so the deadline that
        // runs out is that of the call.
        office->control().set(QStringLiteral("getBatch_id"), Behaviour::hold());
        CallWatcher w(ro->send(QStringLiteral("getBatch_id"), {}));
        QVERIFY(w.wait());
        QVERIFY(w.exactlyOneFault());
        QCOMPARE(w.fault.kind, Fault::Kind::Timeout);
        QCOMPARE(w.fault.faultCode, QString::fromLatin1(Fault::RequestTimeout));
        // The server still holds the request, which shows that it did arrive and that the fault
        // comes from the missing answer.
        QCOMPARE(office->server->heldCount(), 1);
    }

    // No usable channel: the call fails at once, but on the handle, after the
    // caller has had the chance to connect.
    void noChannel_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("empty channel set") << "empty";
        QTest::newRow("channel without host") << "nohost";
    }
    void noChannel()
    {
        QFETCH(QString, setup);
        auto set = remoting::ChannelSet::make();
        // The address has a port and a path but an empty host, so the set holds a channel that
        // cannot be used.
        if (setup == QLatin1String("nohost"))
            set->addChannel(remoting::AMFChannel::create(QStringLiteral("my_amf"), QUrl(QStringLiteral("http://:80/x"))));
        ro->setChannelSet(set);
        remoting::PendingCall *call = ro->send(QStringLiteral("ping"), {});
        // The outcome is already certain, yet the handle must still be open when send() returns.
        // Finishing inside send() would signal the fault before anyone could connect.
        QVERIFY(!call->isFinished());
        CallWatcher w(call);
        QVERIFY(w.wait());
        QVERIFY(w.exactlyOneFault());
        QCOMPARE(w.fault.kind, Fault::Kind::NoChannel);
        // Counts every request, so not even a handshake was attempted.
        QCOMPARE(office->server->requestCount(), 0);
    }

    // The client ping goes first, once per channel; every call then carries
    // the client id it gave.
    void handshake()
    {
        auto channel = ro->currentChannel();
        QVERIFY(channel);
        QVERIFY(channel->flexClientId().isEmpty());
        // No event loop runs between the two sends, so both calls are waiting before the handshake
        // can be answered and must share it.
        CallWatcher a(ro->send(QStringLiteral("ping"), {}));
        CallWatcher b(ro->send(QStringLiteral("getBatch_id"), {}));
        QVERIFY(a.wait());
        QVERIFY(b.wait());
        QVERIFY(a.exactlyOneResult() && b.exactlyOneResult());
        QCOMPARE(channel->handshakesSent(), 1);
        QCOMPARE(office->server->callLog().first(), QStringLiteral("handshake"));
        QCOMPARE(office->server->callCount(QStringLiteral("handshake")), 1);
        QVERIFY(!channel->flexClientId().isEmpty());
        // Whichever of the two calls arrived last, the checks below hold for it, since both go
        // through the same channel and destination.
        const amf::Value last = office->server->lastMessage();
        QCOMPARE(remoting::textMember(remoting::member(last, "headers"), "DSId"), channel->flexClientId());
        QCOMPARE(remoting::textMember(remoting::member(last, "headers"), "DSEndpoint"), QStringLiteral("my-amf"));
        QCOMPARE(remoting::textMember(last, "destination"), QStringLiteral("EJBFacade"));
        const QString id = remoting::textMember(last, "messageId");
        // Equal to its own upper-case form, so the id contains no lower-case hex digits; the next
        // check makes sure it parses as a UUID.
        QCOMPARE(id, id.toUpper());
        QCOMPARE(QUuid::fromString(id).isNull(), false);
    }

    // A refused handshake fails the waiting calls; the next call tries again.
    void handshakeRefused()
    {
        // once() limits the refusal to a single handshake, so the second call meets the server's
        // normal answer.
        office->control().set(QStringLiteral("handshake"), Behaviour::error(QStringLiteral("Server.Processing"), QStringLiteral("busy")).once());
        CallWatcher a(ro->send(QStringLiteral("ping"), {}));
        QVERIFY(a.wait());
        QVERIFY(a.exactlyOneFault());
        QCOMPARE(a.fault.faultString, QStringLiteral("busy"));
        // The waiting call never left the client; its fault carries the text of the refused
        // handshake.
        QCOMPARE(office->server->callCount(QStringLiteral("ping")), 0);
        CallWatcher b(ro->send(QStringLiteral("ping"), {}));
        QVERIFY(b.wait());
        QVERIFY(b.exactlyOneResult());
        QCOMPARE(office->server->callCount(QStringLiteral("handshake")), 2);
    }

    // A handshake that is never answered: a call made while it is under way
    // fails within its own deadline, with the handshake named, and the next
    // call starts a new handshake and is served.
    void handshakeNeverAnswered()
    {
        auto set = remoting::ChannelSet::make();
        auto channel = remoting::AMFChannel::create(QStringLiteral("my_amf"), QUrl(office->endpoint()));
        // This deadline has to cover the time a call spends waiting for the handshake, not just
        // the time after its own request is sent.
        channel->setRequestTimeout(2);
        set->addChannel(channel);
        ro->setChannelSet(set);
        // Without once() each handshake is held until the behaviours are cleared further down.
        office->control().set(QStringLiteral("handshake"), Behaviour::hold());
        CallWatcher first(ro->send(QStringLiteral("ping"), {}));
        // Waits until the server holds the handshake, so the next call is certain to be made while
        // it is under way.
        QVERIFY(QTest::qWaitFor([&] { return office->server->heldCount() == 1; }, 10000));
        CallWatcher later(ro->send(QStringLiteral("getBatch_id"), {}));
        QVERIFY(later.wait());
        QVERIFY(later.exactlyOneFault());
        QCOMPARE(later.fault.kind, Fault::Kind::Timeout);
        QVERIFY2(later.fault.faultDetail.contains(QLatin1String("handshake")), qPrintable(later.fault.toString()));
        QVERIFY(first.wait());
        QVERIFY(first.exactlyOneFault());
        QCOMPARE(office->server->callCount(QStringLiteral("getBatch_id")), 0);

        office->control().clearAll();
        CallWatcher next(ro->send(QStringLiteral("getBatch_id"), {}));
        QVERIFY(next.wait());
        QVERIFY2(next.exactlyOneResult(), qPrintable(next.fault.toString()));
        // One handshake that timed out and one for the last call. A third would mean that the
        // second waiting call had started its own.
        QCOMPARE(channel->handshakesSent(), 2);
        QVERIFY(channel->isConnected());
    }

    // The only call waiting for a handshake is dropped by its caller: the
    // handshake goes with it, so the next call does not wait behind it (the
    // channel's own deadline is 300 s here).
    void handshakeEndsWithItsLastCall()
    {
        // Only the first handshake is held; the one started for the next call is answered.
        office->control().set(QStringLiteral("handshake"), Behaviour::hold().once());
        // A guarded pointer, since the handle may be deleted once it is cancelled.
        QPointer<remoting::PendingCall> dropped = ro->send(QStringLiteral("ping"), {});
        QVERIFY(QTest::qWaitFor([&] { return office->server->heldCount() == 1; }, 10000));
        int heard = 0;
        QObject::connect(dropped, &remoting::PendingCall::fault, [&] { ++heard; });
        dropped->cancel();
        CallWatcher next(ro->send(QStringLiteral("ping"), {}));
        // If the next call queued behind the abandoned handshake, it would sit here until the long
        // deadline instead of being answered promptly.
        QVERIFY(next.wait());
        QVERIFY2(next.exactlyOneResult(), qPrintable(next.fault.toString()));
        // Read after the next call has finished, so a fault signalled late by the cancelled handle
        // would have been counted too.
        QCOMPARE(heard, 0);
        QCOMPARE(ro->currentChannel()->handshakesSent(), 2);
    }

    // A handshake answer without a client id is no failure: calls go out
    // without one ("nil"), as before the handshake.
    void handshakeWithoutClientId()
    {
        office->control().set(QStringLiteral("handshake"), Behaviour::answerWith(amf::Value::null()));
        auto channel = ro->currentChannel();
        CallWatcher a(ro->send(QStringLiteral("getBatch_id"), {}));
        QVERIFY(a.wait());
        QVERIFY2(a.exactlyOneResult(), qPrintable(a.fault.toString()));
        QCOMPARE(a.value.intValue(), 1000);
        // Connected although the client id is empty: whether a handshake is needed must not be
        // judged by the id, or each call would repeat it. The count after the second call confirms
        // this.
        QVERIFY(channel->isConnected());
        QVERIFY(channel->flexClientId().isEmpty());
        QCOMPARE(remoting::textMember(remoting::member(office->server->lastMessage(), "headers"), "DSId"), QStringLiteral("nil"));
        CallWatcher b(ro->send(QStringLiteral("ping"), {}));
        QVERIFY(b.wait());
        QVERIFY(b.exactlyOneResult());
        QCOMPARE(channel->handshakesSent(), 1);
    }

    // A name outside the operation table is refused on the handle, and
    // nothing is sent.
    void unknownOperationRefused()
    {
        remoting::PendingCall *call = ro->send(QStringLiteral("dropAllTables"), {});
        QVERIFY(!call->isFinished());
        CallWatcher w(call);
        QVERIFY(w.wait());
        QVERIFY(w.exactlyOneFault());
        QCOMPARE(w.fault.kind, Fault::Kind::UnknownOperation);
        // This code differs from the one for doubtful delivery because the call was turned down
        // before anything left the client.
        QCOMPARE(w.fault.faultCode, QString::fromLatin1(Fault::MessageSend));
        QVERIFY(w.fault.faultString.contains(QLatin1String("dropAllTables")));
        QCOMPARE(office->server->requestCount(), 0);
    }

    // An answer over the channel's limit ends its call in a fault and the
    // next call is served. The limit is a setting with a generous default.
    void answerSizeLimited()
    {
        auto set = remoting::ChannelSet::make();
        auto channel = remoting::AMFChannel::create(QStringLiteral("my_amf"), QUrl(office->endpoint()));
        QCOMPARE(channel->answerLimit(), remoting::AMFChannel::DefaultAnswerLimitBytes);
        // The default must be at least 16 * 1024 * 1024 = 16777216 bytes.
        QVERIFY(channel->answerLimit() >= 16 * 1024 * 1024);
        channel->setAnswerLimit(0);
        // Zero means the default limit, not an unlimited answer or one of no bytes.
        QCOMPARE(channel->answerLimit(), remoting::AMFChannel::DefaultAnswerLimitBytes);
        set->addChannel(channel);
        ro->setChannelSet(set);
        // Completes the handshake under the default limit, so the small limit set next applies
        // only to the answers of the calls that follow.
        CallWatcher first(ro->send(QStringLiteral("ping"), {}));
        QVERIFY(first.wait());
        QVERIFY(first.exactlyOneResult());

        channel->setAnswerLimit(4096);
        // 20000 characters take at least 20000 bytes, well over 4096. The text is also the wrong
        // type for this operation, so the fault kind checked below shows that the size is judged
        // first.
        office->control().set(QStringLiteral("getBatch_id"), Behaviour::answerWith(amf::Value(QString(20000, u'z'))).once());
        CallWatcher big(ro->send(QStringLiteral("getBatch_id"), {}));
        QVERIFY(big.wait());
        QVERIFY(big.exactlyOneFault());
        QCOMPARE(big.fault.kind, Fault::Kind::TooLarge);
        QVERIFY2(big.fault.faultDetail.contains(QLatin1String("at most 4096")), qPrintable(big.fault.toString()));

        CallWatcher next(ro->send(QStringLiteral("getBatch_id"), {}));
        QVERIFY(next.wait());
        QVERIFY2(next.exactlyOneResult(), qPrintable(next.fault.toString()));
        QCOMPARE(next.value.intValue(), 1000);
    }

    // Keep-alive: consecutive calls share one connection.
    void keepAlive()
    {
        for (int i = 0; i < 4; ++i) {
            CallWatcher w(ro->send(QStringLiteral("ping"), {}));
            QVERIFY(w.wait());
            QVERIFY(w.exactlyOneResult());
        }
        // One handshake and four pings make five requests.
        QCOMPARE(office->server->requestCount(), 5);
        QCOMPARE(office->server->connectionCount(), 1);
        // The session cookie of the first answer comes back with later calls.
        QVERIFY(office->server->lastCookie().startsWith("JSESSIONID="));
    }

    // onAnswer: both outcomes in one call; a receiver that is gone hears
    // nothing, and its fault then counts as unhandled.
    void onAnswerWithContext()
    {
        QString greeting;
        QObject receiver;
        remoting::PendingCall *call = ro->send(QStringLiteral("ping"), {});
        // The receiver is the context of both callbacks; they are called only while it exists.
        call->onAnswer(&receiver, [&](const amf::Value &v) { greeting = v.stringValue(); }, [](const remoting::Fault &) {});
        QVERIFY(QTest::qWaitFor([&] { return !greeting.isEmpty(); }, 30000));
        QCOMPARE(greeting, remoting::serverGreeting());

        office->control().set(QStringLiteral("ping"), Behaviour::httpError(500));
        int heard = 0;
        auto gone = std::make_unique<QObject>();
        QPointer<remoting::PendingCall> late = ro->send(QStringLiteral("ping"), {});
        late->onAnswer(gone.get(), [&](const amf::Value &) { ++heard; }, [&](const remoting::Fault &) { ++heard; });
        // Destroyed before the event loop runs again, so the receiver is gone by the time the
        // answer arrives.
        gone.reset();
        // Must be set before the warning appears. Qt Test also fails the test if no matching
        // message comes, so this line checks the trace as well as hiding it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Unhandled fault")));
        QVERIFY(QTest::qWaitFor([&] { return late.isNull(); }, 30000));
        QCOMPARE(heard, 0);
    }

    void unhandledFaultIsTraced()
    {
        office->control().set(QStringLiteral("ping"), Behaviour::httpError(500));
        // The quotes around the operation name are optional in the pattern, so the match does not
        // depend on how the name is printed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Unhandled fault of \"?ping\"?.*HTTP status 500")));
        QPointer<remoting::PendingCall> call = ro->send(QStringLiteral("ping"), {});
        // The handle deletes itself when its call is over, so the pointer turning null marks the
        // end without connecting a handler, which would make the fault a handled one.
        QVERIFY(QTest::qWaitFor([&] { return call.isNull(); }, 30000));
    }

    // Compiled-in configuration: with neither channel set nor endpoint, the
    // destination's channels from the server configuration: for "EJBFacade"
    // the one "my-amf" channel on port 8080; an undeclared destination has none.
    void compiledInConfiguration()
    {
        // A separate object, because the shared one already has an endpoint. Only its
        // configuration is read and no call is sent, so nothing has to listen on port 8080.
        remoting::RemoteObject plain;
        plain.setDestination(QStringLiteral("EJBFacade"));
        auto channel = plain.currentChannel();
        QVERIFY(channel);
        QCOMPARE(channel->id(), QStringLiteral("my-amf"));
        QCOMPARE(channel->uri().port(), 8080);
        QCOMPARE(channel->uri().path(), QStringLiteral("/Tandemry/messagebroker/amf"));
        QCOMPARE(channel->uri().toString(), remoting::compiledInEndpoint());
        plain.setDestination(QStringLiteral("NoSuchDestination"));
        QString why;
        // Without a channel the result is null and the reason is written to the string passed in.
        QVERIFY(!plain.currentChannel(&why));
        QVERIFY(!why.isEmpty());
    }

    // Destroying the remote object ends its calls silently and frees them.
    void destroyedWithCallsInFlight()
    {
        office->control().set(QStringLiteral("ping"), Behaviour::hold());
        QPointer<remoting::PendingCall> call = ro->send(QStringLiteral("ping"), {});
        // Waits until the ping itself is held, so the object is destroyed with a request truly
        // under way.
        QVERIFY(QTest::qWaitFor([&] { return office->server->heldCount() == 1; }, 30000));
        ro.reset();
        // No event loop has run since the reset, so the handle must be deleted along with its
        // owner, not later.
        QVERIFY(call.isNull());
    }
};

// Builds a main() with a core application: the tests need an event loop for sockets and timers but
// no display.
QTEST_GUILESS_MAIN(TestRemoteObject)
#include "tst_remoteobject.moc"
