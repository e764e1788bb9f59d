#pragma once
// Requests and answers whose values name one text, byte array or record
// many times over, next to lists of the same length whose items are all
// their own: what the stand-in and the job database must keep to what
// arrived, and what they must still take whole. Shared by the budget tests
// and the budget benchmark, so both are about the very same bytes.

#include "amf/Amf3.h"
#include "amf/ArrayCollection.h"
#include "remoting/Envelope.h"
#include "valueObjects/AuditMobileDeviceVO.h"
#include "valueObjects/Hmhead.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/OffloadVO.h"
#include "valueObjects/QueueIdVO.h"
#include "valueObjects/SynchReturnImageVO.h"
#include "valueObjects/SynchReturnTextVO.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace budgetInputs {

inline const QString &longText()
{
    static const QString text(10000, QLatin1Char('d'));
    return text;
}

inline amf::Value collection(const QList<amf::Value> &items)
{
    return amf::Value(amf::ArrayCollection::make(items));
}

// `count` audit entries; `shared` makes them one entry named `count` times.
inline amf::Value auditEntries(int count, const QString &description, bool shared)
{
    QList<amf::Value> items;
    items.reserve(count);
    std::shared_ptr<valueObjects::AuditMobileDeviceVO> one;
    for (int i = 0; i < count; ++i) {
        if (!one || !shared) {
            one = std::make_shared<valueObjects::AuditMobileDeviceVO>();
            one->setBatchId(1000);
            one->setDeviceId(1);
            one->setSigcapQueueId(i);
            one->setDescription(description.isNull() ? QStringLiteral("Received Job : %1").arg(i) : description);
        }
        items.append(amf::Value(one));
    }
    return collection(items);
}

inline amf::Value queueIds(int count, bool shared)
{
    QList<amf::Value> items;
    items.reserve(count);
    std::shared_ptr<valueObjects::QueueIdVO> one;
    for (int i = 0; i < count; ++i) {
        if (!one || !shared) {
            one = std::make_shared<valueObjects::QueueIdVO>();
            one->setId(100000 + i);
            one->setDb(1);
        }
        items.append(amf::Value(one));
    }
    return collection(items);
}

inline std::shared_ptr<valueObjects::HmheadVO> signedJob()
{
    auto job = std::make_shared<valueObjects::HmheadVO>();
    job->setQueueId(101);
    job->setDb(1);
    job->setHmheadId(9001);
    job->setDocType(1);
    job->setDeviceName(QStringLiteral("VAN-01"));
    job->setSignature(amf::ByteArray::make(QByteArray(2000, 's')));
    return job;
}

// `count` plant lines carrying `pdesc` (and `plantCode` when given);
// `shared` makes them one line named `count` times.
inline amf::Value plantLines(int count, const QString &pdesc, bool shared, const QString &plantCode = QString())
{
    QList<amf::Value> lines;
    std::shared_ptr<valueObjects::HmdetailVO> one;
    for (int i = 0; i < count; ++i) {
        if (!one || !shared) {
            one = std::make_shared<valueObjects::HmdetailVO>();
            one->setHmdetailId(i + 1);
            one->setPdesc(pdesc);
            one->setQty(QStringLiteral("1"));
            if (!plantCode.isNull())
                one->setPlantCode(plantCode);
        }
        lines.append(amf::Value(one));
    }
    return collection(lines);
}

// A signed job whose `count` lines each carry `pdesc`; `shared` makes them
// one line named `count` times.
inline amf::Value jobWithLines(int count, const QString &pdesc, bool shared)
{
    auto job = signedJob();
    job->setDetails(plantLines(count, pdesc, shared));
    return amf::Value(job);
}

// `count` photos of their own, all carrying the same bytes and position.
inline amf::Value jobWithPhotos(int count, const amf::ByteArrayPtr &photo)
{
    auto job = signedJob();
    QList<amf::Value> photos;
    for (int i = 0; i < count; ++i) {
        auto p = std::make_shared<valueObjects::SynchReturnImageVO>();
        p->setPhoto(photo);
        p->setLat(QStringLiteral("51.5"));
        p->setLng(QStringLiteral("-0.1"));
        photos.append(amf::Value(p));
    }
    job->setPhotos(collection(photos));
    return amf::Value(job);
}

// `count` notes of their own, all carrying the same text.
inline amf::Value jobWithNotes(int count, const QString &note)
{
    auto job = signedJob();
    QList<amf::Value> notes;
    for (int i = 0; i < count; ++i) {
        auto n = std::make_shared<valueObjects::SynchReturnTextVO>();
        n->setNoteType(i % 2);
        n->setNote(note);
        notes.append(amf::Value(n));
    }
    job->setNotes(collection(notes));
    return amf::Value(job);
}

inline amf::Value returnsReport(int count, bool shared)
{
    auto report = std::make_shared<valueObjects::OffloadVO>();
    report->setEmailString(QStringLiteral("Mobile Returns For Device: VAN-01"));
    report->setQueueIds(queueIds(count, shared));
    return amf::Value(report);
}

// An entity job whose sales list names one plain object of `alias` `count`
// times, two bytes a reference. When `alias` is a record of the catalog that
// the reader does not create (nobody registered it), the entity takes each
// reference as a record of that class, made for it alone.
inline amf::Value entityNamingOneRecord(int count, const QString &alias)
{
    auto head = std::make_shared<valueObjects::Hmhead>();
    head->setHmsales(collection(QList<amf::Value>(count, amf::Value(amf::GenericObject::make(alias)))));
    return amf::Value(head);
}

// One call of the facade as the app sends it, in a packet of its own.
inline QByteArray request(const QString &operation, const QList<amf::Value> &arguments)
{
    return remoting::encodeRequestPacket(remoting::makeRemotingMessage(QStringLiteral("EJBFacade"), operation, arguments,
                                                                       QStringLiteral("M1"), QString(), QStringLiteral("C1"),
                                                                       QStringLiteral("c")),
                                         QStringLiteral("/1"));
}

// The answer to one job call: `lines` lines, each with `pdesc`, or one line
// named `lines` times when `shared`.
inline QByteArray jobAnswer(int lines, const QString &pdesc, bool shared)
{
    auto job = std::make_shared<valueObjects::HmheadVO>();
    job->setHmheadId(5001);
    job->setQueueId(77);
    job->setDb(1);
    job->setDocType(1);
    job->setCustName(QStringLiteral("Harbour Works"));
    job->setPdf(amf::ByteArray::make(QByteArray(400, 'p')));
    job->setDetails(plantLines(lines, pdesc, shared, QStringLiteral("MINIDIG")));
    return amf::encodeAmf3(amf::Value(job));
}

} // namespace budgetInputs
