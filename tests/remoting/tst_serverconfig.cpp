/*
 * Checks the server configuration compiled into the program: which channels serve each
 * destination, where each channel's endpoint lies, and how bad XML is refused. The lookup tests
 * read one shared configuration through ServerConfig::installed(), so initTestCase has to install
 * it before they run. The refusal tests leave that configuration alone and parse texts of their
 * own. Each data-driven test takes its rows from the function of the same name ending in _data.
 */
#include <QtTest>

#include "remoting/ServerConfig.h"

using remoting::ServerConfig;

class TestServerConfig : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the tests; if it fails, none of them run, so no lookup meets a
    // configuration that was not installed.
    void initTestCase()
    {
        QString error;
        QVERIFY2(ServerConfig::installCompiledIn(&error), qPrintable(error));
    }

    void channelsPerDestination_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QStringList>("channels");
        QTest::newRow("EJBFacade") << "EJBFacade" << QStringList{"my-amf"};
        QTest::newRow("StatefulService") << "StatefulService" << QStringList{"my-amf"};
        QTest::newRow("DefaultHTTP") << "DefaultHTTP" << QStringList{"my-amf"};
        // The lists are compared position by position, so this row also fixes the order in which
        // the three channels are returned.
        QTest::newRow("messaging_JMS_Topic") << "messaging_JMS_Topic"
                                             << QStringList{"my-streaming-amf", "my-amf", "my-polling-amf"};
        QTest::newRow("Tablet01") << "Tablet01" << QStringList{"my-polling-amf"};
        // A destination that is not declared gives an empty list, not an error.
        QTest::newRow("undeclared") << "Nowhere" << QStringList{};
    }
    void channelsPerDestination()
    {
        QFETCH(QString, destination);
        QFETCH(QStringList, channels);
        QStringList got;
        for (const auto &c : ServerConfig::installed().channelsForDestination(destination))
            got << c.id;
        QCOMPARE(got, channels);
    }

    // The endpoint the facade starts with and the path the stored-address
    // channel and the stand-in use are the compiled-in "my-amf" endpoint's.
    void compiledInEndpointIsTheConfiguredOne()
    {
        // The host is a macro set at build time, so the expected addresses follow the build
        // instead of naming one server.
        const QString host = QStringLiteral(WF_SERVER_HOST);
        QCOMPARE(remoting::compiledInEndpoint(), "http://" + host + ":8080/Tandemry/messagebroker/amf");
        // Ties the facade's starting address to the channel entry: changing one without the other
        // fails here.
        QCOMPARE(remoting::compiledInEndpoint(), ServerConfig::installed().channel(QStringLiteral("my-amf"))->endpointUri);
        QCOMPARE(remoting::amfEndpointPath(), QStringLiteral("/Tandemry/messagebroker/amf"));
    }

    void channelDetails_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<int>("propertyCount");
        const QString host = QStringLiteral(WF_SERVER_HOST);
        QTest::newRow("my-amf") << "my-amf" << "mx.messaging.channels.AMFChannel"
                                << "http://" + host + ":8080/Tandemry/messagebroker/amf" << 0;
        QTest::newRow("my-polling-amf") << "my-polling-amf" << "mx.messaging.channels.AMFChannel"
                                        << "http://" + host + ":8080/Tandemry/messagebroker/amfpolling" << 2;
        // The secure channel changes the scheme to https but keeps port 8080, which channelDetails
        // checks for each row.
        QTest::newRow("my-secure-amf") << "my-secure-amf" << "mx.messaging.channels.SecureAMFChannel"
                                       << "https://" + host + ":8080/Tandemry/messagebroker/amfsecure" << 0;
        QTest::newRow("my-streaming-amf") << "my-streaming-amf" << "mx.messaging.channels.StreamingAMFChannel"
                                          << "http://" + host + ":8080/Tandemry/messagebroker/streamingamf" << 0;
    }
    void channelDetails()
    {
        QFETCH(QString, id);
        QFETCH(QString, type);
        QFETCH(QString, uri);
        QFETCH(int, propertyCount);
        const auto c = ServerConfig::installed().channel(id);
        // Stops the row on an unknown id, before the lines below dereference the result.
        QVERIFY(c);
        QCOMPARE(c->type, type);
        QCOMPARE(c->endpointUri, uri);
        QCOMPARE(c->properties.size(), propertyCount);
        const QUrl url(c->endpointUri);
        QVERIFY(url.isValid());
        // QUrl::port() gives -1 when an address names no port, so this also proves that the port
        // is written out.
        QCOMPARE(url.port(), 8080);
    }

    void channelOrderAndPolling()
    {
        QStringList ids;
        for (const auto &c : ServerConfig::installed().channels())
            ids << c.id;
        // The parentheses keep the commas inside the braces from being taken as further macro
        // arguments.
        QCOMPARE(ids, (QStringList{"my-polling-amf", "my-amf", "my-secure-amf", "my-streaming-amf"}));
        const auto polling = ServerConfig::installed().channel(QStringLiteral("my-polling-amf"));
        QCOMPARE(polling->property(QStringLiteral("polling-enabled")), QStringLiteral("true"));
        QCOMPARE(polling->property(QStringLiteral("polling-interval-seconds")), QStringLiteral("4"));
        // A property that is not there reads as a null string, which differs from one present but
        // empty.
        QVERIFY(ServerConfig::installed().channel(QStringLiteral("my-amf"))->property(QStringLiteral("polling-enabled")).isNull());
        QCOMPARE(ServerConfig::installed().destination(QStringLiteral("Tablet01"))->serviceId, QStringLiteral("message-service"));
    }

    void badTextIsRefused_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("what");
        QTest::newRow("not XML") << "<services><service" << "line";
        QTest::newRow("wrong root") << "<config/>" << "not <services>";
        // The text declares no channels at all, so the reference to x cannot be resolved.
        QTest::newRow("undeclared channel")
            << "<services><service id=\"s\"><destination id=\"d\"><channels><channel ref=\"x\"/></channels></destination></service></services>"
            << "undeclared channel x";
        QTest::newRow("channel without endpoint")
            << "<services><channels><channel id=\"c\" type=\"t\"><properties/></channel></channels></services>"
            << "channel c has no endpoint";
    }
    void badTextIsRefused()
    {
        QFETCH(QString, xml);
        QFETCH(QString, what);
        QString error;
        QVERIFY(!ServerConfig::parse(xml, &error));
        // Only a fragment is looked for; on failure the whole message is printed.
        QVERIFY2(error.contains(what), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestServerConfig)
#include "tst_serverconfig.moc"
