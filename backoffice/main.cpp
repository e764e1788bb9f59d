// wrenfold-backoffice [--listen ADDRESS] [--port N] [--data FILE] [--control FILE] [--behave DIRECTIVE]...
//                     [--head-timeout MS[,MAX]] [--body-timeout MS[,MAX]] [--min-rate BYTES] [--request-deadline MS]
#include "Server.h"
#include "Store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>
#include <utility>

// Turns the command line into a running back office: it checks the arguments, opens the state
// file, configures the server, starts listening and then hands over to the event loop. Checks of
// the address, port, timeouts and rates come before the state file is touched, so a bad value
// there changes nothing on disk. A bad argument ends with exit code 2, a state file or listening
// socket that cannot be opened with 1. Errors go to stderr, so stdout carries the endpoint line
// for whoever started the process.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must precede the AppDataLocation query below, because Qt builds that path from the
    // application name.
    QCoreApplication::setApplicationName(QStringLiteral("wrenfold-backoffice"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in back office for Wrenfold: AMF remoting on loopback."));
    parser.addHelpOption();
    QCommandLineOption listenOpt(QStringLiteral("listen"), QStringLiteral("Address to listen on (default 127.0.0.1)."), QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port; 0 picks a free one (default 8400)."), QStringLiteral("port"), QStringLiteral("8400"));
    QCommandLineOption dataOpt(QStringLiteral("data"), QStringLiteral("State file; created with demo data when missing."), QStringLiteral("file"));
    QCommandLineOption controlOpt(QStringLiteral("control"), QStringLiteral("Control file, read again whenever it changes."), QStringLiteral("file"));
    QCommandLineOption behaveOpt(QStringLiteral("behave"), QStringLiteral("A control directive, e.g. \"ping delay 3000\" (repeatable)."), QStringLiteral("directive"));
    using backoffice::Server;
    // The default goes in as text in the same "ms,max" form a user would type, so it passes
    // through the same parsing further down.
    QCommandLineOption headOpt(QStringLiteral("head-timeout"),
                               QStringLiteral("Milliseconds a request's head has to arrive, extended while it arrives at the minimum rate to "
                                              "at most MAX (0 or none: no maximum); 0: no limit (default %1,%2).")
                                   .arg(Server::DefaultHeadTimeoutMs).arg(Server::DefaultHeadTimeoutMaxMs),
                               QStringLiteral("ms[,max]"),
                               QStringLiteral("%1,%2").arg(Server::DefaultHeadTimeoutMs).arg(Server::DefaultHeadTimeoutMaxMs));
    QCommandLineOption bodyOpt(QStringLiteral("body-timeout"),
                               QStringLiteral("Milliseconds a request's body has to arrive, extended while it arrives at the minimum rate to "
                                              "at most MAX (0 or none: no maximum); 0: no limit (default %1).")
                                   .arg(Server::DefaultBodyTimeoutMs),
                               QStringLiteral("ms[,max]"), QString::number(Server::DefaultBodyTimeoutMs));
    QCommandLineOption rateOpt(QStringLiteral("min-rate"),
                               QStringLiteral("Bytes a second that extend a head's or body's time by a second each; 0: no extension (default %1).")
                                   .arg(Server::DefaultMinBytesPerSecond),
                               QStringLiteral("bytes"), QString::number(Server::DefaultMinBytesPerSecond));
    QCommandLineOption deadlineOpt(QStringLiteral("request-deadline"),
                                   QStringLiteral("Milliseconds a request's head and body may take to arrive together, however steadily "
                                                  "they come; 0: no fixed deadline (the default)."),
                                   QStringLiteral("ms"), QString::number(Server::DefaultRequestDeadlineMs));
    parser.addOptions({listenOpt, portOpt, dataOpt, controlOpt, behaveOpt, headOpt, bodyOpt, rateOpt, deadlineOpt});
    // Prints a message and exits by itself on --help or an unknown option, so the code after it
    // sees only known options.
    parser.process(app);

    QTextStream err(stderr);
    QHostAddress address;
    if (!address.setAddress(parser.value(listenOpt))) {
        err << "not an IP address: " << parser.value(listenOpt) << "\n";
        return 2;
    }
    bool portOk = false;
    const int port = parser.value(portOpt).toInt(&portOk);
    // The upper bound keeps the later quint16 cast exact: 65536 would otherwise wrap to 0 and
    // quietly pick a free port.
    if (!portOk || port < 0 || port > 65535) {
        err << "not a port: " << parser.value(portOpt) << "\n";
        return 2;
    }
    // A number of at least 0, or -1 when it is none.
    const auto count = [](const QString &text) {
        bool ok = false;
        // toInt also fails on overflow, so "3000000000" gives -1 just as "abc" or "-5" does.
        const int n = text.toInt(&ok);
        return ok && n >= 0 ? n : -1;
    };
    // MS or MS,MAX: {ms, max}, the maximum 0 when not given; {-1, -1} when either is no count.
    const auto timeout = [&](const QString &text) {
        // "5000" gives {5000, 0} and "5000,20000" gives {5000, 20000}; "5000," is refused because
        // its empty second part is no number. split returns at least one part even for empty text,
        // so first() has an element to read.
        const QStringList parts = text.split(u',');
        if (parts.size() > 2)
            return std::pair{-1, -1};
        const int ms = count(parts.first());
        const int max = parts.size() == 2 ? count(parts.last()) : 0;
        return ms < 0 || max < 0 ? std::pair{-1, -1} : std::pair{ms, max};
    };
    const auto [headMs, headMaxMs] = timeout(parser.value(headOpt));
    const auto [bodyMs, bodyMaxMs] = timeout(parser.value(bodyOpt));
    const int minRate = count(parser.value(rateOpt));
    const int deadlineMs = count(parser.value(deadlineOpt));
    // Testing the first number of a timeout is enough, as a bad maximum turns both into -1. The
    // option pointers supply the wording: "--min-rate abc" reports "--min-rate: not a number of
    // bytes: abc".
    for (const auto &[value, option] : {std::pair{headMs, &headOpt}, std::pair{bodyMs, &bodyOpt}, std::pair{minRate, &rateOpt},
                                        std::pair{deadlineMs, &deadlineOpt}}) {
        if (value < 0) {
            err << "--" << option->names().first() << ": not a number of " << option->valueName() << ": " << parser.value(*option) << "\n";
            return 2;
        }
    }
    QString data = parser.value(dataOpt);
    if (data.isEmpty()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // The directory may not exist on a first run, and the state file needs it.
        QDir().mkpath(dir);
        data = QDir(dir).filePath(QStringLiteral("backoffice.db"));
    }
    // Declared before the server built on it, so it is destroyed after it.
    backoffice::Store store(data);
    if (!store.isOpen()) {
        err << "cannot open " << data << ": " << store.errorString() << "\n";
        return 1;
    }
    backoffice::Server server(store);
    server.setHeadTimeout(headMs, headMaxMs);
    server.setBodyTimeout(bodyMs, bodyMaxMs);
    server.setMinimumRate(minRate);
    server.setRequestDeadline(deadlineMs);
    // Directives are applied in the order given, after the store is open because apply() takes it.
    // When one fails, those before it have already been applied.
    for (const QString &directive : parser.values(behaveOpt)) {
        QString error;
        if (!server.control().apply(directive, store, &error)) {
            err << "--behave: " << error << "\n";
            return 2;
        }
    }
    if (parser.isSet(controlOpt))
        server.control().setFile(parser.value(controlOpt));
    // A return of 0 means failure. With port 0 the real port is known only after this call, which
    // is why the line below prints endpoint() and not the requested port.
    if (server.start(address, quint16(port)) == 0) {
        err << "cannot listen on " << address.toString() << ":" << port << "\n";
        return 1;
    }
    std::printf("listening on %s\n", qPrintable(server.endpoint()));
    // Stdout is block-buffered when it is a pipe, and exec() does not return while serving.
    // Without the flush, a parent waiting for this line, as bench/BenchOffice.h does, would keep
    // waiting.
    std::fflush(stdout);
    return app.exec();
}
