// wrenfold-backoffice [--listen ADDRESS] [--port N] [--data FILE] [--control FILE] [--behave DIRECTIVE]... [--request-deadline MS]
#include "Server.h"
#include "Store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wrenfold-backoffice"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in back office for Wrenfold: AMF remoting on loopback."));
    parser.addHelpOption();
    QCommandLineOption listenOpt(QStringLiteral("listen"), QStringLiteral("Address to listen on (default 127.0.0.1)."), QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port; 0 picks a free one (default 8400)."), QStringLiteral("port"), QStringLiteral("8400"));
    QCommandLineOption dataOpt(QStringLiteral("data"), QStringLiteral("State file; created with demo data when missing."), QStringLiteral("file"));
    QCommandLineOption controlOpt(QStringLiteral("control"), QStringLiteral("Control file, read again whenever it changes."), QStringLiteral("file"));
    QCommandLineOption behaveOpt(QStringLiteral("behave"), QStringLiteral("A control directive, e.g. \"ping delay 3000\" (repeatable)."), QStringLiteral("directive"));
    QCommandLineOption deadlineOpt(QStringLiteral("request-deadline"),
                                   QStringLiteral("Milliseconds a request's head and body may take to arrive; 0: no deadline (default %1).")
                                       .arg(backoffice::Server::DefaultRequestDeadlineMs),
                                   QStringLiteral("ms"), QString::number(backoffice::Server::DefaultRequestDeadlineMs));
    parser.addOptions({listenOpt, portOpt, dataOpt, controlOpt, behaveOpt, deadlineOpt});
    parser.process(app);

    QTextStream err(stderr);
    QHostAddress address;
    if (!address.setAddress(parser.value(listenOpt))) {
        err << "not an IP address: " << parser.value(listenOpt) << "\n";
        return 2;
    }
    bool portOk = false;
    const int port = parser.value(portOpt).toInt(&portOk);
    if (!portOk || port < 0 || port > 65535) {
        err << "not a port: " << parser.value(portOpt) << "\n";
        return 2;
    }
    bool deadlineOk = false;
    const int deadlineMs = parser.value(deadlineOpt).toInt(&deadlineOk);
    if (!deadlineOk || deadlineMs < 0) {
        err << "not a number of milliseconds: " << parser.value(deadlineOpt) << "\n";
        return 2;
    }
    QString data = parser.value(dataOpt);
    if (data.isEmpty()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(dir);
        data = QDir(dir).filePath(QStringLiteral("backoffice.db"));
    }
    backoffice::Store store(data);
    if (!store.isOpen()) {
        err << "cannot open " << data << ": " << store.errorString() << "\n";
        return 1;
    }
    backoffice::Server server(store);
    server.setRequestDeadline(deadlineMs);
    for (const QString &directive : parser.values(behaveOpt)) {
        QString error;
        if (!server.control().apply(directive, store, &error)) {
            err << "--behave: " << error << "\n";
            return 2;
        }
    }
    if (parser.isSet(controlOpt))
        server.control().setFile(parser.value(controlOpt));
    if (server.start(address, quint16(port)) == 0) {
        err << "cannot listen on " << address.toString() << ":" << port << "\n";
        return 1;
    }
    std::printf("listening on %s\n", qPrintable(server.endpoint()));
    std::fflush(stdout);
    return app.exec();
}
