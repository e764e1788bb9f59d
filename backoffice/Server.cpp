#include "Server.h"

#include "remoting/Envelope.h"
#include "remoting/ServerConfig.h"

#include "amf/Amf3.h"
#include "amf/ArrayCollection.h"
#include "amf/Messages.h"
#include "valueObjects/Record.h"
#include "valueObjects/RecordCatalog.h"

#include <QCryptographicHash>
#include <QHash>
#include <QHttpServerRequest>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>


namespace backoffice {

namespace {
const QString Destination = QStringLiteral("EJBFacade");
// Set on a connection whose client asked for it closed after an answer.
constexpr char ClosingProperty[] = "wf_closing";
// Set on a connection once a request of its has been put aside.
constexpr char PutAsideProperty[] = "wf_put_aside";

QString clientIdText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A digest of decoded arguments: what they hold, each object, list, byte
// array and longer text once, then by the order it was first met. The same
// arguments sent again read back to the same shape, so they digest alike,
// at the cost of one hash over what arrived; encoding them again to hash
// that took a third of a long list's time.
class ArgumentsDigest {
public:
    QByteArray of(const amf::Value &v)
    {
        m_pending.reserve(PendingBytes);
        add(v);
        m_hash.addData(m_pending);
        return m_hash.result();
    }

private:
    // Small pieces are gathered and hashed in blocks: a call of the hash
    // per number would cost more than the number.
    static constexpr qsizetype PendingBytes = 64 * 1024;
    void bytes(const char *data, qsizetype size)
    {
        if (m_pending.size() + size > PendingBytes) {
            m_hash.addData(m_pending);
            m_pending.resize(0);
            if (size > PendingBytes)
                return m_hash.addData(QByteArrayView(data, size));
        }
        m_pending.append(data, size);
    }
    void tag(char t) { bytes(&t, 1); }
    void number(qint64 n) { bytes(reinterpret_cast<const char *>(&n), sizeof n); }
    void real(double d) { bytes(reinterpret_cast<const char *>(&d), sizeof d); }
    // True, having noted the reference, when `p` was met before.
    bool metBefore(const void *p)
    {
        const auto it = m_seen.constFind(p);
        if (it == m_seen.constEnd()) {
            m_seen.insert(p, m_seen.size());
            return false;
        }
        tag('r');
        number(*it);
        return true;
    }
    // A text named many times is hashed once: member names always (every
    // record of a list repeats them), values when long enough that hashing
    // them again costs more than looking them up.
    void text(const QString &s, bool name = false)
    {
        if (name || s.size() > 16) {
            const std::pair<const QChar *, qsizetype> key{s.constData(), s.size()};
            const auto it = m_texts.constFind(key);
            if (it != m_texts.constEnd()) {
                tag('t');
                number(*it);
                return;
            }
            m_texts.insert(key, m_texts.size());
        }
        number(s.size());
        bytes(reinterpret_cast<const char *>(s.constData()), s.size() * 2);
    }
    void members(const QList<std::pair<QString, amf::Value>> &list)
    {
        number(list.size());
        for (const auto &[name, value] : list) {
            text(name, true);
            add(value);
        }
    }
    void add(const amf::Value &v)
    {
        using Type = amf::Value::Type;
        tag(char(v.type()));
        switch (v.type()) {
        case Type::Undefined:
        case Type::Null:
            return;
        case Type::Boolean:
            return tag(v.boolValue() ? 1 : 0);
        case Type::Integer:
            return number(v.intValue());
        case Type::Double:
        case Type::Date:
            return real(v.doubleValue());
        case Type::String:
            return text(v.stringValue());
        case Type::Xml:
            tag(v.xmlValue().document ? 1 : 0);
            return text(v.stringValue());
        case Type::ByteArray: {
            const amf::ByteArrayPtr &b = v.byteArrayValue();
            if (!b || metBefore(b.get()))
                return;
            number(b->data.size());
            bytes(b->data.constData(), b->data.size());
            return;
        }
        case Type::Array: {
            const amf::ArrayPtr &a = v.arrayValue();
            if (!a || metBefore(a.get()))
                return;
            number(a->dense.size());
            for (const amf::Value &item : a->dense)
                add(item);
            return members(a->associative);
        }
        case Type::Object: {
            const amf::ObjectPtr &o = v.objectValue();
            if (!o || metBefore(o.get()))
                return;
            text(o->className());
            if (auto *ac = dynamic_cast<const amf::ArrayCollection *>(o.get()))
                return add(amf::Value(ac->source()));
            if (auto *g = dynamic_cast<const amf::GenericObject *>(o.get())) {
                members(g->sealedValues);
                return members(g->dynamicValues);
            }
            if (o->isExternalizable()) {
                // Only its own encoding says what it holds.
                const QByteArray encoded = amf::encodeAmf3(v);
                bytes(encoded.constData(), encoded.size());
                return;
            }
            const QStringList names = o->sealedMemberNames();
            number(names.size());
            for (int i = 0; i < names.size(); ++i) {
                text(names.at(i), true);
                add(o->sealedMember(i));
            }
            return members(o->dynamicMembers());
        }
        }
    }

    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    QByteArray m_pending;
    QHash<const void *, qint64> m_seen;
    QHash<std::pair<const QChar *, qsizetype>, qint64> m_texts;
};
} // namespace

Server::Server(Store &store, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_store(store)
    , m_service(store)
{
    amf::registerMessagingAliases();
    // Every record of the catalog is read as itself from the start. The app
    // may send the server's entity records, whose graphs are cyclic, and a
    // cycle can only be read into records; and an object named many times
    // is one record, named by reference, whether or not a record of its
    // class was made before, so what a request costs and how it is answered
    // does not depend on what came before it. In a process it shares with
    // the app, an alias the app registered first stands.
    for (valueObjects::DescriptorFn record : valueObjects::recordCatalog())
        valueObjects::Record::initRemoteClassAliasSingle(record());
}

Server::~Server() = default;

quint16 Server::start(const QHostAddress &address, quint16 port)
{
    m_address = address;
    auto *tcp = new GatedTcpServer(this);
    tcp->limits = m_limits;
    // Connections not yet taken up wait in the system's queue; past its
    // size their first packets are dropped and sent again a second or more
    // later. Room there for every place the gate has: when as many clients
    // come back at once, a new one still gets in at once.
    tcp->setListenBacklogSize(std::max(tcp->listenBacklogSize(), DefaultConnectionLimit));
    if (!tcp->listen(address, port)) {
        delete tcp;
        m_port = 0;
        return 0;
    }
    bind(tcp);
    m_port = tcp->serverPort();
    connect(tcp, &QTcpServer::newConnection, this, [this] { ++m_connections; });
    connect(tcp, &GatedTcpServer::readDown, this, [this](QTcpSocket *socket) {
        if (m_putAside.value(socket) > 0)
            writeDue(socket);
    });
    return m_port;
}

QList<GatedTcpServer *> Server::gates() const
{
    return findChildren<GatedTcpServer *>();
}

template <typename T>
void Server::setLimit(T GateLimits::*field, T value)
{
    m_limits.*field = value;
    for (GatedTcpServer *g : gates())
        g->limits = m_limits;
}

void Server::setBodyLimit(qint64 bytes) { setLimit(&GateLimits::bodyBytes, bytes); }
void Server::setIdleTimeout(int ms) { setLimit(&GateLimits::idleTimeoutMs, ms); }
void Server::setConnectionLimit(int connections) { setLimit(&GateLimits::connections, connections); }
void Server::setHeadTimeout(int ms, int maxMs)
{
    setLimit(&GateLimits::headTimeoutMs, ms);
    setLimit(&GateLimits::headTimeoutMaxMs, maxMs);
}
void Server::setBodyTimeout(int ms, int maxMs)
{
    setLimit(&GateLimits::bodyTimeoutMs, ms);
    setLimit(&GateLimits::bodyTimeoutMaxMs, maxMs);
}
void Server::setMinimumRate(int bytesPerSecond) { setLimit(&GateLimits::minBytesPerSecond, bytesPerSecond); }
void Server::setRequestDeadline(int ms) { setLimit(&GateLimits::requestDeadlineMs, ms); }
void Server::setUnfinishedBodyLimit(qint64 bytes) { setLimit(&GateLimits::unfinishedBodyBytes, bytes); }

int Server::sumOverGates(int (GatedTcpServer::*count)() const) const
{
    int n = 0;
    for (GatedTcpServer *g : gates())
        n += (g->*count)();
    return n;
}

qint64 Server::unfinishedBodyBytes() const
{
    qint64 n = 0;
    for (GatedTcpServer *g : gates())
        n += g->unfinishedBodyBytes();
    return n;
}

int Server::openConnections() const { return sumOverGates(&GatedTcpServer::openCount); }
int Server::connectionsBetweenRequests() const { return sumOverGates(&GatedTcpServer::waitingCount); }
int Server::connectionsInHead() const { return sumOverGates(&GatedTcpServer::inHeadCount); }
int Server::turnedAwayConnections() const { return sumOverGates(&GatedTcpServer::turnedAwayCount); }
int Server::refusedConnections() const { return sumOverGates(&GatedTcpServer::refusedCount); }
int Server::idleConnectionsClosed() const { return sumOverGates(&GatedTcpServer::idleClosedCount); }
int Server::lateConnectionsClosed() const { return sumOverGates(&GatedTcpServer::lateClosedCount); }
int Server::connectionsGivenWay() const { return sumOverGates(&GatedTcpServer::gaveWayCount); }

void Server::logCall(const QString &operation)
{
    if (m_callLog.size() >= CallLogLimit)
        m_callLog.removeFirst();
    m_callLog.append(operation);
}

QString Server::endpoint() const
{
    const QString host = m_address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(m_address.toString())
        : m_address.toString();
    return QStringLiteral("http://%1:%2%3").arg(host).arg(m_port).arg(remoting::amfEndpointPath());
}

Server::Reply Server::answer(const QByteArray &requestPacket)
{
    Reply reply;
    QList<remoting::PacketBody> bodies;
    QString error;
    // A packet of more bodies than a client sends is refused on its count,
    // before any body is read.
    // Checked ahead, a list is refused before it grows past the budget
    // rather than once it has.
    const amf::Amf3Reader::CheckGrowthAhead checkedAhead;
    if (!remoting::decodePacket(requestPacket, &bodies, &error, MaxBodiesPerPacket, requestMemoryBudget(requestPacket.size()))) {
        reply.kind = Behaviour::Kind::HttpError;
        reply.httpStatus = 400;
        reply.body = QStringLiteral("Malformed AMF packet: %1").arg(error).toUtf8();
        return reply;
    }
    QList<remoting::PacketBody> answers;
    QStringList answeredNow;
    // One budget for the whole packet, however many bodies it holds.
    RequestBudget budget(requestPacket.size());
    for (const remoting::PacketBody &body : bodies) {
        const QString response = body.response.isEmpty() ? QStringLiteral("/0") : body.response;
        const amf::Value &message = body.value;
        m_lastMessage = message;
        const QString cls = remoting::className(message);
        const QString messageId = remoting::textMember(message, "messageId");
        auto fault = [&](const QString &code, const QString &text, const QString &detail) {
            answers.append({response + QStringLiteral("/onStatus"), QString(), remoting::makeError(messageId, code, text, detail)});
        };
        QString operation;
        bool handshake = false;
        if (cls == QLatin1String(remoting::msg::CommandMessage) || cls == QLatin1String("DSC")) {
            handshake = true;
            operation = QStringLiteral("handshake");
        } else if (cls == QLatin1String(remoting::msg::RemotingMessage)) {
            operation = remoting::textMember(message, "operation");
        } else {
            logCall(QStringLiteral("(unreadable)"));
            fault(QStringLiteral("Server.Processing"), QStringLiteral("Unsupported message"),
                  QStringLiteral("body %1 holds %2").arg(response, cls.isEmpty() ? QStringLiteral("no message") : cls));
            continue;
        }
        logCall(operation);
        // The same message from the same client (its flex client id):
        // answered as before, before test control or the service sees it.
        const QString answeredKey = handshake || messageId.isEmpty() ? QString() : repeatKey(message, messageId, operation);
        if (const auto seen = m_answered.constFind(answeredKey); !answeredKey.isEmpty() && seen != m_answered.constEnd()) {
            ++m_repeatedMessages;
            answers.append({response + seen->suffix, QString(), seen->message});
            continue;
        }
        const Behaviour b = m_control.take(operation);
        reply.delayMs = std::max(reply.delayMs, b.delayMs);
        if (b.kind == Behaviour::Kind::Hold || b.kind == Behaviour::Kind::Close || b.kind == Behaviour::Kind::HttpError
            || b.kind == Behaviour::Kind::NotAmf || b.kind == Behaviour::Kind::RawBody) {
            if (reply.kind == Behaviour::Kind::Normal) {
                reply.kind = b.kind;
                reply.httpStatus = b.httpStatus;
                reply.body = b.rawBody;
                reply.contentType = b.contentType;
            }
            continue;
        }
        if (b.kind == Behaviour::Kind::Error) {
            fault(b.faultCode, b.faultString, b.faultDetail);
            continue;
        }
        if (handshake) {
            const int op = remoting::member(message, "operation").isNumber() ? int(remoting::member(message, "operation").toNumber()) : -1;
            // A handshake answered by test control comes without a client id,
            // as some servers give it.
            const QString dsId = op == remoting::msg::ClientPingOperation && b.kind != Behaviour::Kind::Answer ? clientIdText() : QString();
            answers.append({response + QStringLiteral("/onResult"), QString(),
                            remoting::makeAcknowledge(b.kind == Behaviour::Kind::Answer ? b.answer : amf::Value::null(),
                                                      messageId, QString(), dsId)});
            continue;
        }
        const QString destination = remoting::textMember(message, "destination");
        if (destination != Destination) {
            fault(QStringLiteral("Server.ResourceUnavailable"), QStringLiteral("No destination with id '%1' is registered.").arg(destination),
                  QStringLiteral("this back office serves the destination %1").arg(Destination));
            continue;
        }
        if (b.kind == Behaviour::Kind::Answer) {
            answers.append({response + QStringLiteral("/onResult"), QString(), remoting::makeAcknowledge(b.answer, messageId, QString())});
            continue;
        }
        const amf::Value args = remoting::member(message, "body");
        QList<amf::Value> arguments;
        if (args.isArray())
            arguments = args.arrayValue()->dense;
        else if (!args.isNullish())
            arguments = {args};
        const CallOutcome outcome = m_service.invoke(operation, arguments, budget);
        if (outcome.ok)
            answers.append({response + QStringLiteral("/onResult"), QString(), remoting::makeAcknowledge(outcome.value, messageId, QString())});
        else
            fault(outcome.faultCode, outcome.faultString, outcome.faultDetail);
        if (!answeredKey.isEmpty()) {
            m_answered.insert(answeredKey, Answered{outcome.ok ? QStringLiteral("/onResult") : QStringLiteral("/onStatus"),
                                                    answers.constLast().value});
            answeredNow.append(answeredKey);
        }
    }
    if (reply.kind == Behaviour::Kind::Normal)
        reply.body = remoting::encodeAnswerPacket(answers);
    else if (reply.kind == Behaviour::Kind::HttpError)
        reply.body.clear();
    keepAnswers(answeredNow, reply.kind == Behaviour::Kind::Normal ? reply.body.size() : 0);
    return reply;
}

// What makes a message the same one again: its client, its id, and what it
// asks (a client that used one id for two different calls gets both done).
QString Server::repeatKey(const amf::Value &message, const QString &messageId, const QString &operation)
{
    const QByteArray arguments = ArgumentsDigest().of(remoting::member(message, "body"));
    return remoting::textMember(remoting::member(message, "headers"), "DSId") + u'\n' + messageId + u'\n' + operation + u'\n'
        + QString::fromLatin1(arguments.toHex());
}

// Sizes the answers just kept by their share of the packet that carried them,
// then lets the oldest go until the limits hold.
void Server::keepAnswers(const QStringList &keys, qsizetype packetBytes)
{
    if (keys.isEmpty())
        return;
    const qsizetype share = packetBytes / keys.size() + 1;
    for (const QString &key : keys) {
        auto it = m_answered.find(key);
        if (it == m_answered.end())
            continue;
        if (share > AnsweredBytesLimit) {
            m_answered.erase(it);
            continue;
        }
        it->bytes = share;
        m_answeredBytes += share;
        m_answeredOrder.push_back(key);
    }
    while (!m_answeredOrder.empty()
           && (m_answeredOrder.size() > size_t(AnsweredLimit) || m_answeredBytes > AnsweredBytesLimit)) {
        m_answeredBytes -= m_answered.value(m_answeredOrder.front()).bytes;
        m_answered.remove(m_answeredOrder.front());
        m_answeredOrder.pop_front();
    }
}

bool Server::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // A client that asked for its connection closed after an answer sends
    // no request after that one; one it sends all the same is not served.
    if (socket->property(ClosingProperty).toBool())
        return true;
    ++m_requests;
    const bool closeAfter = GatedTcpServer::answering(socket);
    Waiting waiting{.socket = QPointer<QTcpSocket>(socket), .responder = makeResponder(request, socket), .id = m_nextWaiting++,
                    .due = true, .closeAfter = closeAfter};
    waiting.routed = request.url().path() == remoting::amfEndpointPath() && request.method() == QHttpServerRequest::Method::Post;
    if (waiting.routed) {
        waiting.body = request.body();
        waiting.cookie = request.value(QByteArrayLiteral("Cookie"));
    }
    if (waiting.closeAfter)
        socket->setProperty(ClosingProperty, true);
    // The answers before it are still waiting to be written, past the
    // bound, or behind others put aside: it is put aside too (requests of
    // one connection are answered in order), and the server does not work
    // on it, so its connection's idle clock runs.
    auto &aside = m_putAside[socket];
    if (aside > 0 || GatedTcpServer::readingPaused(socket)) {
        ++aside;
        // Its answers put aside go with it.
        if (!socket->property(PutAsideProperty).toBool()) {
            socket->setProperty(PutAsideProperty, true);
            connect(socket, &QObject::destroyed, this, [this, socket] {
                m_putAside.remove(socket);
                m_waiting.remove_if([](const Waiting &w) { return !w.socket; });
            });
        }
        waiting.putAside = true;
        waiting.takenUp = false;
        waiting.due = false;
        m_waiting.push_back(std::move(waiting));
        GatedTcpServer::answered(socket, true);
        return true;
    }
    m_putAside.remove(socket);
    m_waiting.push_back(std::move(waiting));
    prepare(std::prev(m_waiting.end()));
    writeDue(socket);
    return true;
}

void Server::prepare(std::list<Waiting>::iterator it)
{
    Waiting &waiting = *it;
    waiting.putAside = false;
    m_control.poll(m_store);
    Reply &reply = waiting.reply;
    if (!waiting.routed) {
        reply.kind = Behaviour::Kind::HttpError;
        reply.httpStatus = 404;
        reply.body = QByteArrayLiteral("Not found\n");
    } else if (waiting.body.size() > m_limits.bodyBytes) {
        reply.kind = Behaviour::Kind::HttpError;
        reply.httpStatus = 413;
        reply.body = QByteArrayLiteral("Request too large\n");
        waiting.closeAfter = true;
        if (waiting.socket)
            waiting.socket->setProperty(ClosingProperty, true);
    } else {
        reply = answer(waiting.body);
        // Like a servlet container: a session cookie for a client that has none.
        m_lastCookie = waiting.cookie;
        if (!m_lastCookie.contains("JSESSIONID="))
            reply.setCookie = "JSESSIONID=" + QUuid::createUuid().toString(QUuid::Id128).toUpper().toLatin1() + "; Path=" + QByteArray(remoting::WebContext);
        waiting.due = reply.kind != Behaviour::Kind::Hold && reply.delayMs <= 0;
    }
    waiting.body = QByteArray();
    waiting.cookie = QByteArray();
    const quint64 id = waiting.id;
    const int delayMs = reply.kind == Behaviour::Kind::Hold ? 0 : reply.delayMs;
    if (delayMs > 0) {
        QTimer::singleShot(delayMs, this, [this, id] {
            const auto it = std::find_if(m_waiting.begin(), m_waiting.end(), [id](const Waiting &w) { return w.id == id; });
            if (it == m_waiting.end())
                return;
            it->due = true;
            writeDue(it->socket);
        });
    }
}

void Server::writeDue(QTcpSocket *socket)
{
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (!it->socket) {
            it = m_waiting.erase(it);  // its connection is gone
            continue;
        }
        if (it->socket != socket) {
            ++it;
            continue;
        }
        if (it->putAside) {
            // Answered once the client has read down what waits for it.
            if (GatedTcpServer::readingPaused(socket))
                return;
            if (--m_putAside[socket] <= 0)
                m_putAside.remove(socket);
            prepare(it);
        }
        if (!it->due)
            return;  // what comes after it waits for it
        deliver(it->reply, it->responder, socket);
        const bool close = it->closeAfter || it->reply.kind == Behaviour::Kind::Close;
        const bool takenUp = it->takenUp;
        it = m_waiting.erase(it);
        GatedTcpServer::answered(socket, takenUp);
        if (close) {
            // Nothing more is answered on it: what else it asked goes unanswered.
            m_waiting.remove_if([socket](const Waiting &w) { return w.socket == socket; });
            m_putAside.remove(socket);
            QPointer<QTcpSocket> s(socket);
            QTimer::singleShot(0, socket, [s] { if (s) s->disconnectFromHost(); });
            return;
        }
    }
}

void Server::deliver(const Reply &reply, QHttpServerResponder &responder, QTcpSocket *socket)
{
    switch (reply.kind) {
    case Behaviour::Kind::Close: {
        // Drop the connection without a word; deferred so the HTTP layer is
        // done with the socket first.
        QPointer<QTcpSocket> s(socket);
        QTimer::singleShot(0, socket, [s] { if (s) s->abort(); });
        return;
    }
    case Behaviour::Kind::HttpError:
        responder.write(reply.body.isEmpty() ? QByteArrayLiteral("Refused by test control\n") : reply.body,
                        QByteArrayLiteral("text/plain"), QHttpServerResponder::StatusCode(reply.httpStatus));
        return;
    case Behaviour::Kind::NotAmf:
        responder.write(QByteArrayLiteral("<html><body>Service temporarily unavailable</body></html>"),
                        QByteArrayLiteral("text/html"), QHttpServerResponder::StatusCode::Ok);
        return;
    case Behaviour::Kind::RawBody:
        responder.write(reply.body, reply.contentType, QHttpServerResponder::StatusCode::Ok);
        return;
    default:
        if (reply.setCookie.isEmpty())
            responder.write(reply.body, QByteArrayLiteral("application/x-amf"), QHttpServerResponder::StatusCode::Ok);
        else
            responder.write(reply.body, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-amf")},
                                         {QByteArrayLiteral("Set-Cookie"), reply.setCookie}},
                            QHttpServerResponder::StatusCode::Ok);
        return;
    }
}

void Server::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace backoffice
