#pragma once
// Back offices answered by hand, each at an address of its own, for runs that
// change office. A call goes to the office at the address its caller's
// connection points at when the call goes out: the session's connection for
// the session's calls, the address tried for a server not yet stored. An
// address where no office listens fails the call, as a connection refused
// does.
//
// Each office keeps a ledger: every call it received (with the device name
// it came under and the queue entries, lines and signature it carries) and
// what the office did with it: answered it, refused it, or carried it out
// with its answer lost on the way back, late after the caller gave up, or
// after the caller had gone. What an office carried out is what it has,
// whatever the device heard.

#include "amf/Amf3.h"
#include "components/FakeServerPort.h"
#include "components/LocalConfigDB.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/OffloadVO.h"
#include "valueObjects/QueueIdVO.h"
#include "valueObjects/AuditMobileDeviceVO.h"
#include "valueObjects/SyncTrackingVO.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <map>
#include <memory>

class Office {
public:
    enum class Did { Nothing, Answered, Refused, Failed, AnswerLost, AnsweredLate, CarriedOutUnheard };

    Office(QString name, QString address, QString port)
        : name(std::move(name)), address(std::move(address)), port(std::move(port))
    {
    }

    const QString name;
    const QString address;
    const QString port;
    // The calls received, answered by hand.
    FakeServerPort calls;
    // What the office did with each call, by its index in `calls`.
    std::map<int, Did> did;
    // The devices it knows by id, as it gave them out: name and whether mobile.
    std::map<qint32, std::pair<QString, bool>> devices;

    QString endpoint() const { return components::LocalConfigDB::serverUrl(address, port).toString(); }

    qint32 deviceId(const QString &deviceName) const
    {
        for (const auto &[id, device] : devices)
            if (device.first == deviceName)
                return id;
        return 0;
    }
    QString deviceName(qint32 id) const
    {
        const auto it = devices.find(id);
        return it == devices.end() ? QStringLiteral("device %1").arg(id) : it->second.first;
    }

    const FakeServerPort::Call &call(int i) const { return calls.calls.at(i); }
    int count() const { return int(calls.calls.size()); }
    Did outcome(int i) const
    {
        const auto it = did.find(i);
        return it == did.end() ? Did::Nothing : it->second;
    }
    // The office did what the call asked, whether or not the device heard it.
    bool carriedOut(int i) const
    {
        const Did d = outcome(i);
        return d == Did::Answered || d == Did::AnswerLost || d == Did::AnsweredLate || d == Did::CarriedOutUnheard;
    }
    // The device heard that the office did it.
    bool heard(int i) const { return outcome(i) == Did::Answered; }

    // The device name a call came under: the job's for a send, the one a
    // returns report heads its list with, the name asked about for a check,
    // the device id's for the calls that carry one.
    QString nameOf(int i) const
    {
        const auto &c = call(i);
        if (c.operation == QLatin1String("syncHireMovement"))
            if (auto job = c.args.value(0).objectAs<valueObjects::HmheadVO>())
                return job->deviceName();
        if (c.operation == QLatin1String("physicalReturns"))
            if (auto report = c.args.value(0).objectAs<valueObjects::OffloadVO>()) {
                static const QString head = QStringLiteral("Mobile Returns For Device: ");
                const QString text = report->emailString();
                return text.startsWith(head) ? text.mid(head.size()).section(u'\r', 0, 0).trimmed() : QString();
            }
        if (c.operation == QLatin1String("verifyDeviceName") || c.operation == QLatin1String("verifyCanClearDatabase")
            || c.operation == QLatin1String("getConfigurationForMobileDevice"))
            return c.args.value(0).toString();
        if (c.operation == QLatin1String("getJobsWhichHaveBeenReAssigned") || c.operation == QLatin1String("getSigcapQueueIdsForDevice"))
            return deviceName(qint32(c.args.value(0).toNumber()));
        if (c.operation == QLatin1String("pickDocuments"))
            return deviceName(qint32(c.args.value(1).toNumber()));
        if (c.operation == QLatin1String("synchronize_tracking_event"))
            if (auto point = c.args.value(0).objectAs<valueObjects::SyncTrackingVO>())
                return deviceName(point->device_id());
        return {};
    }
    // The device ids a call carries: the one it asks about or reports
    // under, each audit entry's, a GPS point's. Empty for a call that
    // carries none.
    QList<qint32> deviceIdsOf(int i) const
    {
        const auto &c = call(i);
        if (c.operation == QLatin1String("getJobsWhichHaveBeenReAssigned") || c.operation == QLatin1String("getSigcapQueueIdsForDevice"))
            return {qint32(c.args.value(0).toNumber())};
        if (c.operation == QLatin1String("pickDocuments"))
            return {qint32(c.args.value(1).toNumber())};
        if (c.operation == QLatin1String("synchronize_tracking_event"))
            if (auto point = c.args.value(0).objectAs<valueObjects::SyncTrackingVO>())
                return {point->device_id()};
        QList<qint32> out;
        if (c.operation == QLatin1String("logAuditMobileDevice"))
            if (auto list = c.args.value(0).objectAs<amf::ArrayCollection>())
                for (const amf::Value &item : list->source()->dense)
                    if (auto entry = item.objectAs<valueObjects::AuditMobileDeviceVO>())
                        out.append(entry->deviceId());
        return out;
    }
    // The latitude of the GPS point a call uploads, as written; empty for
    // any other call.
    QString pointOf(int i) const
    {
        const auto &c = call(i);
        if (c.operation == QLatin1String("synchronize_tracking_event"))
            if (auto point = c.args.value(0).objectAs<valueObjects::SyncTrackingVO>())
                return point->lat();
        return {};
    }
    // The queue entries a call names.
    static QList<qint32> queueIdsIn(const amf::Value &v)
    {
        QList<qint32> out;
        if (auto list = v.objectAs<amf::ArrayCollection>())
            for (const amf::Value &item : list->source()->dense)
                if (auto q = item.objectAs<valueObjects::QueueIdVO>())
                    out.append(q->id());
        return out;
    }
    QList<qint32> queuesOf(int i) const
    {
        const auto &c = call(i);
        if (c.operation == QLatin1String("syncHireMovement"))
            if (auto job = c.args.value(0).objectAs<valueObjects::HmheadVO>())
                return {job->queueId()};
        if (c.operation == QLatin1String("physicalReturns"))
            if (auto report = c.args.value(0).objectAs<valueObjects::OffloadVO>(); report && report->queueIds())
                return queueIdsIn(amf::Value(report->queueIds()));
        if (c.operation == QLatin1String("pickDocuments") || c.operation == QLatin1String("getJobsWhichHaveBeenReAssigned"))
            return queueIdsIn(c.args.value(c.operation == QLatin1String("pickDocuments") ? 0 : 1));
        if (c.operation == QLatin1String("getDocForSigcapQueueId"))
            if (auto q = c.args.value(0).objectAs<valueObjects::QueueIdVO>())
                return {q->id()};
        return {};
    }
    QByteArray signatureOf(int i) const
    {
        const auto &c = call(i);
        if (c.operation == QLatin1String("syncHireMovement"))
            if (auto job = c.args.value(0).objectAs<valueObjects::HmheadVO>(); job && job->signature())
                return job->signature()->data;
        return {};
    }

    // One line of the ledger: "A#12 syncHireMovement VAN-01 queue 105 sig 3a9f: answer lost".
    QString line(int i) const
    {
        static const char *const words[] = {"waiting", "answered", "refused", "failed", "carried out, answer lost",
                                            "carried out, answered late", "carried out, no one waiting"};
        const auto &c = call(i);
        QString text = QStringLiteral("%1#%2 %3").arg(name).arg(i).arg(c.operation);
        if (const QString n = nameOf(i); !n.isEmpty())
            text += u' ' + n;
        if (const QList<qint32> q = queuesOf(i); !q.isEmpty()) {
            QStringList ids;
            for (qint32 id : q)
                ids << QString::number(id);
            text += QStringLiteral(" queue ") + ids.join(u',');
        }
        if (const QByteArray s = signatureOf(i); !s.isEmpty())
            text += QStringLiteral(" sig ") + QString::fromLatin1(QByteArray::number(qHash(s), 16).left(6));
        if (const QString lat = pointOf(i); !lat.isEmpty())
            text += QStringLiteral(" point at %1 as device %2").arg(lat).arg(deviceIdsOf(i).value(0));
        QString what = QString::fromLatin1(words[int(outcome(i))]);
        if (outcome(i) == Did::Nothing && c.dropped())
            what = QStringLiteral("caller gone");
        return text + QStringLiteral(": ") + what;
    }
};

// Routes each call to the office at the address it is for.
class OfficeRouter : public components::ServerPort {
public:
    QList<Office *> offices;
    // The address the session's connection points at now.
    std::function<QString()> connection;
    // Calls that went where no office listens: operation and address.
    QList<std::pair<QString, QString>> unrouted;

    Office *officeAt(const QString &endpoint) const
    {
        for (Office *o : offices)
            if (!endpoint.isEmpty() && o->endpoint() == endpoint)
                return o;
        return nullptr;
    }

    void send(const QString &operation, const QList<amf::Value> &arguments, QObject *context, ResultFn onResult,
              FaultFn onFault) override
    {
        sendTo(connection ? connection() : QString(), operation, arguments, context, std::move(onResult), std::move(onFault));
    }

    void sendTo(const QString &endpoint, const QString &operation, const QList<amf::Value> &arguments, QObject *context,
                ResultFn onResult, FaultFn onFault)
    {
        if (Office *o = officeAt(endpoint))
            return o->calls.send(operation, asWritten(arguments), context, std::move(onResult), std::move(onFault));
        unrouted.append({operation, endpoint});
        QPointer<QObject> guard(context);
        const bool hadContext = context != nullptr;
        QTimer::singleShot(0, &m_guard, [guard, hadContext, onFault, endpoint] {
            if (!hadContext || guard)
                onFault(components::CallFault{QStringLiteral("Client.Error.MessageSend"),
                                              QStringLiteral("no server answers at \"%1\"").arg(endpoint), false});
        });
    }

    // The arguments as the office reads them off the wire: written when the
    // call goes out, so what the caller changes later is not what the office
    // received.
    static QList<amf::Value> asWritten(const QList<amf::Value> &arguments)
    {
        QList<amf::Value> out;
        for (const amf::Value &a : arguments) {
            amf::Value copy;
            out.append(amf::decodeAmf3(amf::encodeAmf3(a), copy) ? copy : a);
        }
        return out;
    }

    // A port to the server at `endpoint`, as a screen tries it before it is stored.
    std::shared_ptr<components::ServerPort> portAt(const QUrl &endpoint)
    {
        return std::make_shared<Fixed>(this, endpoint.toString());
    }

private:
    class Fixed : public components::ServerPort {
    public:
        Fixed(OfficeRouter *router, QString endpoint) : m_router(router), m_endpoint(std::move(endpoint)) {}
        void send(const QString &operation, const QList<amf::Value> &arguments, QObject *context, ResultFn onResult,
                  FaultFn onFault) override
        {
            m_router->sendTo(m_endpoint, operation, arguments, context, std::move(onResult), std::move(onFault));
        }

    private:
        OfficeRouter *m_router;
        QString m_endpoint;
    };
    QObject m_guard;
};
