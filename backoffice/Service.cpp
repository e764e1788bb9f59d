/*
 * Runs one remote call of the back office: the operation name and arguments are checked against
 * the operation table, the AMF values are unpacked into plain rows, the Store does the work, and
 * its answer is packed into valueObject records. The readers (field, itemsOf and the ...Of
 * functions) turn received values into C++ types, while record, put and the ...Record builders go
 * the other way. Operations that hand a received list to the Store take its rows and bytes from
 * the request's budget first, so a refused call has changed nothing there. Results live in the
 * Store, except the PDF requests, which the Service keeps in memory.
 */
#include "Service.h"

#include "amf/Amf3.h"
#include "amf/ArrayCollection.h"

#include <QSet>

#include <cmath>
#include <limits>

namespace backoffice {

namespace {

// The two fault codes separate the stages of a call: ResourceFault means the name or the arguments
// did not fit the operation table, ProcessingFault that the call was well formed but could not be
// carried out.
const QString ProcessingFault = QStringLiteral("Server.Processing");
const QString ResourceFault = QStringLiteral("Server.ResourceUnavailable");

amf::Value text(const QString &s) { return amf::Value(s); } // null QString -> null
amf::Value num(int v) { return amf::Value(int32_t(v)); }

// Starts a typed record whose class name is "valueObject." plus cls, so record("HmheadVO") is
// named valueObject.HmheadVO. Members are then added with put or setSealed.
std::shared_ptr<amf::GenericObject> record(const char *cls)
{
    return amf::GenericObject::make(QStringLiteral("valueObject.") + QLatin1String(cls));
}

// A member of a record being built, each named once: appended in order,
// without looking for an earlier value of the same name.
void put(amf::GenericObject &o, const QString &name, const amf::Value &value)
{
    o.sealedValues.append({name, value});
}

// Reads one member by name and yields a default Value when obj is no object, holds a null pointer
// or lacks the member. The readers below build on that: a missing member ends up as 0, a null
// text, NaN or empty bytes instead of an error.
amf::Value field(const amf::Value &obj, const char *name)
{
    if (!obj.isObject() || !obj.objectValue())
        return amf::Value();
    // A record read as it came is looked up by the name as it is: a list of
    // a hundred thousand would otherwise make a text per member read.
    if (auto *g = dynamic_cast<const amf::GenericObject *>(obj.objectValue().get())) {
        // The view wraps the C string without copying it, and comparing it with a QString
        // allocates nothing. Sealed members are searched before dynamic ones, so a sealed value
        // wins if both lists hold the name.
        const QLatin1StringView key(name);
        for (const auto &[member, value] : g->sealedValues)
            if (member == key)
                return value;
        for (const auto &[member, value] : g->dynamicValues)
            if (member == key)
                return value;
        return amf::Value();
    }
    // Objects of other classes have no member lists to walk here, so they are asked through their
    // own member(), at the cost of one QString per read.
    return obj.objectValue()->member(QString::fromLatin1(name));
}

// A number outside the int range is no int: 0, like a missing one, never
// a conversion out of range.
int intOf(const amf::Value &obj, const char *name)
{
    const amf::Value v = field(obj, name);
    if (v.isInteger())
        return v.intValue();
    if (v.isDouble()) {
        const double d = v.doubleValue();
        // The bounds are one beyond the int range on each side because int(d) cuts off the
        // fraction: 2147483647.9 becomes 2147483647 and -2147483648.5 becomes -2147483648, while
        // 2147483648.0 is refused. Converting a value that does not fit would be undefined
        // behaviour.
        if (std::isfinite(d) && d > -2147483649.0 && d < 2147483648.0)
            return int(d);
    }
    return 0;
}

// Null or undefined gives a null QString, which the Store writes as NULL, while a received empty
// string stays an empty text. Values of another type are turned into text rather than dropped, so
// a quantity sent as a number still arrives.
QString textOf(const amf::Value &obj, const char *name)
{
    const amf::Value v = field(obj, name);
    if (v.isNullish())
        return QString();
    return v.isString() ? v.stringValue() : v.toString();
}

// Unlike intOf, a missing number is NaN and not 0, so that an absent time cannot be taken for the
// time zero.
double numberOf(const amf::Value &obj, const char *name)
{
    const amf::Value v = field(obj, name);
    return v.isNumber() ? v.toNumber() : std::numeric_limits<double>::quiet_NaN();
}

// Gives a null QByteArray when there is no byte array. The Store relies on null and empty being
// different: null is stored as NULL, empty as a blob of no bytes.
QByteArray bytesOf(const amf::Value &obj, const char *name)
{
    const amf::Value v = field(obj, name);
    return v.isByteArray() && v.byteArrayValue() ? v.byteArrayValue()->data : QByteArray();
}

bool boolOf(const amf::Value &obj, const char *name)
{
    return field(obj, name).toBoolean();
}

// The items of a collection (or plain array) value.
QList<amf::Value> itemsOf(const amf::Value &v)
{
    if (v.isArray())
        return v.arrayValue()->dense;
    // An ArrayCollection wraps its items in a source array, so the dense part of that array is the
    // list. In all three forms handled here the associative part of an array is left out.
    if (auto ac = v.objectAs<amf::ArrayCollection>())
        return ac->source()->dense;
    if (v.isObject() && v.objectValue() && v.objectValue()->className() == QLatin1String(amf::ArrayCollection::Alias)) {
        // An ArrayCollection decoded by another class: read its source member.
        const amf::Value src = v.objectValue()->member(QStringLiteral("source"));
        if (src.isArray())
            return src.arrayValue()->dense;
    }
    // Anything that is no list, null included, counts as an empty one, so callers can loop over a
    // missing member without testing for it.
    return {};
}

// The items of a list inside a received record, each object once: a list
// that names one line fifty thousand times holds one line.
QList<amf::Value> distinctItems(const amf::Value &list)
{
    // This copy of the list keeps the items in place while their addresses are compared, so an
    // address in the set cannot be reused by another object during the loop.
    const QList<amf::Value> items = itemsOf(list);
    QList<amf::Value> out;
    out.reserve(items.size());
    QSet<const void *> seen;
    for (const amf::Value &item : items) {
        // Sameness is the address of the object, not its content: two separate records with equal
        // fields both stay, and so do repeated plain values such as numbers. Order is that of the
        // first appearance.
        if (item.isObject() && item.objectValue()) {
            const void *p = item.objectValue().get();
            if (seen.contains(p))
                continue;
            seen.insert(p);
        }
        out.append(item);
    }
    return out;
}

// Turns a list of id/db records into plain keys. Two separate records holding the same id and db
// give two refs, so code that needs each job once must still compare the values, as storeReturns
// does.
QList<QueueRef> queueRefs(const amf::Value &list)
{
    QList<QueueRef> out;
    const QList<amf::Value> items = distinctItems(list);
    out.reserve(items.size());
    for (const amf::Value &item : items)
        out.append(QueueRef{intOf(item, "id"), intOf(item, "db")});
    return out;
}

// What a stored row costs beyond its texts and bytes: its numbers and its
// record header.
constexpr qint64 RowBytes = 16;

// The store keeps its text in UTF-16.
template <typename... Texts>
qint64 textBytes(const Texts &...texts)
{
    // Counts two bytes for each UTF-16 code unit over all texts given. A line with pdesc
    // "Sandbags" and qty "4" and no other text costs 2 * (8 + 1) = 18, and 34 once RowBytes is
    // added.
    return 2 * (qint64(texts.size()) + ...);
}

amf::Value collection(QList<amf::Value> items)
{
    return amf::Value(amf::ArrayCollection::make(std::move(items)));
}

amf::Value queueIdList(const QList<QueueRef> &refs)
{
    QList<amf::Value> items;
    for (const QueueRef &r : refs) {
        auto q = record("QueueIdVO");
        q->setSealed(QStringLiteral("id"), num(r.id));
        q->setSealed(QStringLiteral("db"), num(r.db));
        items.append(amf::Value(q));
    }
    return collection(items);
}

// Builds one line of a job. It serves both jobRecord and the availableSingles operation, so a
// change to its members shows in both answers.
amf::Value detailRecord(const LineRow &l)
{
    auto d = record("HmdetailVO");
    // Matches the twelve put calls below, so the member list is allocated once per line. Adjust it
    // along with them.
    d->sealedValues.reserve(12);
    put(*d, QStringLiteral("id"), num(0));
    put(*d, QStringLiteral("serialNo"), text(l.serialNo));
    put(*d, QStringLiteral("chdetailId"), num(l.chdetailId));
    put(*d, QStringLiteral("contract"), num(l.contract));
    put(*d, QStringLiteral("reg"), text(l.reg));
    put(*d, QStringLiteral("pdescId"), num(l.pdescId));
    put(*d, QStringLiteral("hmdetailId"), num(l.hmdetailId));
    put(*d, QStringLiteral("pdesc"), text(l.pdesc));
    put(*d, QStringLiteral("qty"), text(l.qty));
    put(*d, QStringLiteral("plantType"), text(l.plantType));
    put(*d, QStringLiteral("plantCode"), text(l.plantCode));
    put(*d, QStringLiteral("singlesId"), num(l.singlesId));
    return amf::Value(d);
}

amf::Value jobRecord(const JobRow &j)
{
    // The lines are packed first because the finished collection is one member in the middle of
    // the head record.
    QList<amf::Value> details;
    for (const LineRow &l : j.lines)
        details.append(detailRecord(l));
    auto h = record("HmheadVO");
    h->sealedValues.reserve(34);
    put(*h, QStringLiteral("custDepot"), num(j.custDepot));
    put(*h, QStringLiteral("docType"), num(j.docType));
    put(*h, QStringLiteral("queueId"), num(j.queueId));
    // A job without a document sends null, while a document of zero bytes sends an empty byte
    // array. RawRead::bytes in the Store keeps the two apart for this test.
    put(*h, QStringLiteral("pdf"), j.document.isNull() ? amf::Value::null() : amf::Value(amf::ByteArray::make(j.document)));
    // A job going out has not been signed, so its time is NaN, the same value numberOf gives for a
    // time that is missing on the way back.
    put(*h, QStringLiteral("signatureTime"), amf::Value(std::numeric_limits<double>::quiet_NaN()));
    put(*h, QStringLiteral("lng"), text(j.lng));
    put(*h, QStringLiteral("id"), num(0));
    put(*h, QStringLiteral("selected"), num(0));
    put(*h, QStringLiteral("deviceName"), amf::Value::null());
    put(*h, QStringLiteral("details"), collection(details));
    put(*h, QStringLiteral("sitePhone"), text(j.sitePhone));
    put(*h, QStringLiteral("custAccount"), text(j.custAccount));
    put(*h, QStringLiteral("siteName"), text(j.siteName));
    put(*h, QStringLiteral("signature"), amf::Value::null());
    put(*h, QStringLiteral("lat"), text(j.lat));
    put(*h, QStringLiteral("db"), num(j.db));
    put(*h, QStringLiteral("contactPhone"), text(j.contactPhone));
    put(*h, QStringLiteral("contactEmail"), text(j.contactEmail));
    put(*h, QStringLiteral("assigned"), amf::Value(j.assigned));
    put(*h, QStringLiteral("newContactCaptured"), amf::Value(false));
    put(*h, QStringLiteral("custAdd1"), text(j.custAdd1));
    put(*h, QStringLiteral("driverNote"), amf::Value::null());
    put(*h, QStringLiteral("custAdd3"), text(j.custAdd3));
    put(*h, QStringLiteral("custAdd2"), text(j.custAdd2));
    put(*h, QStringLiteral("custAdd4"), text(j.custAdd4));
    put(*h, QStringLiteral("photos"), collection({}));
    put(*h, QStringLiteral("customerNote"), amf::Value::null());
    put(*h, QStringLiteral("siteId"), num(j.siteId));
    put(*h, QStringLiteral("contactName"), text(j.contactName));
    put(*h, QStringLiteral("fileName"), text(j.fileName));
    put(*h, QStringLiteral("custName"), text(j.custName));
    put(*h, QStringLiteral("notes"), collection({}));
    put(*h, QStringLiteral("hmheadId"), num(j.hmheadId));
    put(*h, QStringLiteral("documentRef"), text(j.documentRef));
    return amf::Value(h);
}

amf::Value deviceRecord(const DeviceRow &d)
{
    auto r = record("AndroidDeviceVO");
    r->setSealed(QStringLiteral("id"), num(d.id));
    r->setSealed(QStringLiteral("usePhotosWithSigcap"), amf::Value(d.usePhotos));
    r->setSealed(QStringLiteral("deviceName"), text(d.name));
    r->setSealed(QStringLiteral("deviceTypeId"), num(d.deviceTypeId));
    r->setSealed(QStringLiteral("depot"), num(d.depot));
    r->setSealed(QStringLiteral("isHireSystem"), amf::Value(d.isHireSystem));
    r->setSealed(QStringLiteral("signatureRotationDegrees"), amf::Value(double(d.signatureRotation)));
    r->setSealed(QStringLiteral("personName"), text(d.personName));
    r->setSealed(QStringLiteral("mobile"), num(d.mobile));
    return amf::Value(r);
}

} // namespace

// Each name here has a branch of its own in invoke. The two lists are kept by hand, so an
// operation added to one has to be added to the other.
QStringList Service::providedOperations()
{
    return {QStringLiteral("ping"), QStringLiteral("verifyDeviceName"), QStringLiteral("verifyCanClearDatabase"),
            QStringLiteral("getConfigurationForMobileDevice"), QStringLiteral("getBatch_id"),
            QStringLiteral("logAuditMobileDevice"), QStringLiteral("getJobsWhichHaveBeenReAssigned"),
            QStringLiteral("getSigcapQueueIdsForDevice"), QStringLiteral("getDocForSigcapQueueId"),
            QStringLiteral("pickDocuments"), QStringLiteral("pickDocument"), QStringLiteral("syncHireMovement"),
            QStringLiteral("physicalReturns"), QStringLiteral("synchronize_tracking_event"), QStringLiteral("sendLog"),
            QStringLiteral("availableSingles"), QStringLiteral("specifySingle"), QStringLiteral("searchPdesc"),
            QStringLiteral("getAvailability"), QStringLiteral("stampAndSendPdf")};
}

// Both limits are tested before either is reduced, so a refusal leaves the budget as it was. A
// request of 1000 bytes starts with 8 * 1000 + 1048576 = 1056576 bytes and 250000 rows. The budget
// belongs to the request, so calls that share one budget object draw on the same remainder. why is
// written without a test and must point to a string.
bool RequestBudget::take(qint64 rows, qint64 bytes, QString *why)
{
    if (rows > m_rowsLeft) {
        *why = QStringLiteral("%1 rows asked, %2 left to this request").arg(rows).arg(m_rowsLeft);
        return false;
    }
    if (bytes > m_bytesLeft) {
        *why = QStringLiteral("%1 bytes to store, %2 left to this request").arg(bytes).arg(m_bytesLeft);
        return false;
    }
    m_rowsLeft -= rows;
    m_bytesLeft -= bytes;
    return true;
}

// Looks up the operation, checks the arguments, then runs the branch for the name. An operation
// missing from the table ends in ResourceFault; one that the table knows but no branch handles
// falls through to the fault at the end.
CallOutcome Service::invoke(const QString &operation, const QList<amf::Value> &a, RequestBudget &budget)
{
    const remoting::OperationSignature *op = remoting::findOperation(operation);
    if (!op)
        return CallOutcome::fault(ResourceFault, QStringLiteral("Method '%1' not found.").arg(operation));
    // An empty text means the arguments fit. The branches below use a.at(0), a.at(1) and so on
    // without looking at the list's length, so this check has to come before them.
    const QString wrong = remoting::checkArguments(*op, a);
    if (!wrong.isEmpty())
        return CallOutcome::fault(ResourceFault, QStringLiteral("Cannot invoke method '%1'.").arg(operation), wrong);
    // A request whose values would make the stand-in store or read far more
    // than arrived is refused before anything is done.
    QString overBudget;
    // A failed afford leaves its reason in overBudget, which refused then sends as the fault
    // detail. Both lambdas capture by reference, so refused is meant to be called right after the
    // afford that failed.
    auto afford = [&](qint64 rows, qint64 bytes) { return budget.take(rows, bytes, &overBudget); };
    auto refused = [&] {
        return CallOutcome::fault(ProcessingFault, QStringLiteral("The request is too large to serve."), overBudget);
    };
    // Common answer of the operations that store: true when the Store kept the data, otherwise a
    // processing fault, so that the device does not take unsaved data as delivered.
    auto stored = [](bool ok) {
        return ok ? CallOutcome::result(amf::Value(true))
                  : CallOutcome::fault(ProcessingFault, QStringLiteral("The back office could not store the data."));
    };

    if (operation == QLatin1String("ping"))
        return CallOutcome::result(amf::Value(m_store.greeting()));

    if (operation == QLatin1String("verifyDeviceName")) {
        if (auto d = m_store.device(a.at(0).stringValue()))
            return CallOutcome::result(deviceRecord(*d));
        // An unknown device name is an ordinary answer, null, and not a fault.
        return CallOutcome::result(amf::Value::null());
    }
    if (operation == QLatin1String("verifyCanClearDatabase")) {
        auto d = m_store.device(a.at(0).stringValue());
        // An unknown device gets false, the same answer as a known one that may not clear its
        // database.
        return CallOutcome::result(amf::Value(d && d->canClear));
    }
    if (operation == QLatin1String("stampAndSendPdf")) {
        const amf::Value &pdf = a.at(0);
        if (pdf.isNullish())
            return CallOutcome::fault(ProcessingFault, QStringLiteral("No document to stamp."));
        // Takes the two texts from the request and sets the route counters to zero. The device
        // name and routes are filled in below from the nested device record.
        PdfRequest r{textOf(pdf, "fileName"), textOf(pdf, "emailTo"), {}, 0, 0};
        const amf::Value device = field(pdf, "device");
        r.deviceName = textOf(device, "deviceName");
        const QList<amf::Value> routes = itemsOf(field(device, "routes"));
        r.routes = int(routes.size());
        for (const amf::Value &route : routes) {
            const amf::Value back = field(route, "androidDevice");
            // Compares object identity, not content: the counter rises when the route's
            // androidDevice is the very object that sent the request. A copy with equal fields
            // does not count, so the figure shows whether references survived decoding.
            if (back.isObject() && device.isObject() && back.objectValue() == device.objectValue())
                ++r.routesPointingBack;
        }
        // The oldest entry is dropped before the new one is added, so the list stays at
        // PdfRequestsKept, 1000, and holds the latest.
        if (m_pdfRequests.size() >= PdfRequestsKept)
            m_pdfRequests.removeFirst();
        m_pdfRequests.append(r);
        return CallOutcome::result(amf::Value(true));
    }
    if (operation == QLatin1String("getConfigurationForMobileDevice")) {
        QList<amf::Value> items;
        for (const auto &[label, data] : m_store.settings()) {
            auto p = record("ValuePairVO");
            p->setSealed(QStringLiteral("data"), text(data));
            p->setSealed(QStringLiteral("label"), text(label));
            items.append(amf::Value(p));
        }
        return CallOutcome::result(collection(items));
    }
    if (operation == QLatin1String("getBatch_id"))
        return CallOutcome::result(num(m_store.nextBatchId()));

    if (operation == QLatin1String("logAuditMobileDevice")) {
        const QList<amf::Value> items = distinctItems(a.at(0));
        QList<AuditEntry> entries;
        entries.reserve(items.size());
        qint64 bytes = 0;
        for (const amf::Value &e : items) {
            entries.append(AuditEntry{intOf(e, "batchId"), intOf(e, "deviceId"), intOf(e, "sigcapQueueId"), textOf(e, "description")});
            // Each entry costs its fixed 16 bytes plus its description, so "picked" (six
            // characters) adds 16 + 12 = 28. The total is charged in one go below, before any
            // entry is stored.
            bytes += RowBytes + textBytes(entries.last().description);
        }
        if (!afford(entries.size(), bytes))
            return refused();
        return stored(m_store.storeAudit(entries));
    }
    if (operation == QLatin1String("getJobsWhichHaveBeenReAssigned")) {
        const QList<QueueRef> held = queueRefs(a.at(1));
        // The held list is only compared, nothing is written, so it costs rows but no bytes.
        if (!afford(held.size(), 0))
            return refused();
        return CallOutcome::result(queueIdList(m_store.reassignedAmong(int(a.at(0).toNumber()), held)));
    }
    if (operation == QLatin1String("getSigcapQueueIdsForDevice"))
        return CallOutcome::result(queueIdList(m_store.queuedFor(int(a.at(0).toNumber()))));

    if (operation == QLatin1String("getDocForSigcapQueueId")) {
        if (a.at(0).isNull())
            return CallOutcome::fault(ProcessingFault, QStringLiteral("No queue entry given."));
        // The id and db together name a queue entry; the id alone is not used as a key here.
        const QueueRef ref{intOf(a.at(0), "id"), intOf(a.at(0), "db")};
        if (auto job = m_store.jobForQueue(ref))
            return CallOutcome::result(jobRecord(*job));
        return CallOutcome::fault(ProcessingFault, QStringLiteral("No job is queued under %1 on db %2.").arg(ref.id).arg(ref.db));
    }
    if (operation == QLatin1String("pickDocuments")) {
        const QList<QueueRef> refs = queueRefs(a.at(0));
        // Each entry is taken and its pick logged.
        if (!afford(2 * qint64(refs.size()), RowBytes * refs.size()))
            return refused();
        return CallOutcome::result(amf::Value(m_store.pickDocuments(refs, int(a.at(1).toNumber()))));
    }
    if (operation == QLatin1String("pickDocument"))
        return CallOutcome::result(amf::Value(m_store.pickDocument(
            QueueRef{int(a.at(0).toNumber()), int(a.at(2).toNumber())}, int(a.at(1).toNumber()))));

    if (operation == QLatin1String("syncHireMovement")) {
        const amf::Value &h = a.at(0);
        if (h.isNull())
            return CallOutcome::fault(ProcessingFault, QStringLiteral("No job given."));
        // The whole job is unpacked into plain rows and its size summed along the way. The Store
        // is called only after the total has been afforded, so an oversized job is not kept in
        // part.
        ReceivedJob job;
        job.queueId = intOf(h, "queueId");
        job.db = intOf(h, "db");
        job.hmheadId = intOf(h, "hmheadId");
        job.docType = intOf(h, "docType");
        job.deviceName = textOf(h, "deviceName");
        job.documentRef = textOf(h, "documentRef");
        job.lat = textOf(h, "lat");
        job.lng = textOf(h, "lng");
        job.siteName = textOf(h, "siteName");
        job.contactName = textOf(h, "contactName");
        job.contactPhone = textOf(h, "contactPhone");
        job.contactEmail = textOf(h, "contactEmail");
        job.signature = bytesOf(h, "signature");
        job.signatureTime = numberOf(h, "signatureTime");
        job.newContact = boolOf(h, "newContactCaptured");
        qint64 bytes = RowBytes + job.signature.size()
            + textBytes(job.deviceName, job.documentRef, job.lat, job.lng, job.siteName, job.contactName,
                        job.contactPhone, job.contactEmail);
        // distinctItems keeps a line object that is referenced many times from being stored many
        // times. The same holds for the photos and notes below.
        for (const amf::Value &d : distinctItems(field(h, "details"))) {
            job.lines.append(ReceivedLine{intOf(d, "hmdetailId"), intOf(d, "singlesId"), textOf(d, "pdesc"), textOf(d, "qty"),
                                          textOf(d, "reg"), textOf(d, "serialNo")});
            const ReceivedLine &l = job.lines.last();
            bytes += RowBytes + textBytes(l.pdesc, l.qty, l.reg, l.serialNo);
        }
        for (const amf::Value &p : distinctItems(field(h, "photos"))) {
            job.photos.append(ReceivedPhoto{bytesOf(p, "photo"), textOf(p, "lat"), textOf(p, "lng"), numberOf(p, "photoTime")});
            const ReceivedPhoto &r = job.photos.last();
            bytes += RowBytes + r.photo.size() + textBytes(r.lat, r.lng);
        }
        for (const amf::Value &n : distinctItems(field(h, "notes"))) {
            job.notes.append(ReceivedNote{intOf(n, "noteType"), textOf(n, "note")});
            bytes += RowBytes + textBytes(job.notes.last().note);
        }
        // One row for the job itself plus one per item: three lines, two photos and one note take
        // 7 rows.
        if (!afford(1 + job.lines.size() + job.photos.size() + job.notes.size(), bytes))
            return CallOutcome::fault(ProcessingFault, QStringLiteral("The job is too large to store."), overBudget);
        // The flag is not used for the answer: a job received before is answered true like a new
        // one, so a device that missed the first reply can send again and move on.
        bool repeat = false;
        return stored(m_store.storeSignedJob(job, &repeat));
    }
    if (operation == QLatin1String("physicalReturns")) {
        const amf::Value &r = a.at(0);
        const QString emailString = textOf(r, "emailString");
        const QList<QueueRef> jobs = queueRefs(field(r, "queueIds"));
        // One row for the report and one per job. Jobs named twice under separate records are
        // still counted here, so the charge is at least what the Store will write.
        if (!afford(1 + jobs.size(), RowBytes * (1 + jobs.size()) + textBytes(emailString)))
            return refused();
        bool repeat = false;
        // The three outcomes differ: a fault when nothing could be kept, null for a report that
        // was new, and true for one whose jobs had all been reported before.
        if (!m_store.storeReturns(emailString, jobs, &repeat))
            return stored(false);
        // A report sent again is taken, as a job sent again is.
        return CallOutcome::result(repeat ? amf::Value(true) : amf::Value::null());
    }
    if (operation == QLatin1String("synchronize_tracking_event")) {
        const amf::Value &t = a.at(0);
        if (t.isNull())
            return CallOutcome::fault(ProcessingFault, QStringLiteral("No tracking point given."));
        bool repeat = false;
        return stored(m_store.storeTrackingPoint(
            TrackingPoint{intOf(t, "device_id"), intOf(t, "id"), textOf(t, "lat"), textOf(t, "lng"), numberOf(t, "tracking_timestamp")},
            &repeat));
    }
    if (operation == QLatin1String("sendLog")) {
        const amf::Value &l = a.at(0);
        // The whole log object is encoded again and kept as one blob. This comes before the charge
        // because the size is known only once the encoding exists.
        const QByteArray payload = amf::encodeAmf3(l);
        if (!afford(1, RowBytes + payload.size()))
            return refused();
        // Beside the blob, only the lengths of the two lists are recorded, so a log's extent can
        // be read without decoding it.
        return stored(m_store.storeLog(int(itemsOf(field(l, "workVO")).size()), int(itemsOf(field(l, "workDetailVO")).size()),
                                       payload));
    }
    if (operation == QLatin1String("availableSingles")) {
        QList<amf::Value> items;
        for (const SingleRow &s : m_store.freeSingles(int(a.at(0).toNumber()), int(a.at(1).toNumber()))) {
            // A free item is presented as a job line, so detailRecord can pack it. A single item
            // always goes out with quantity "1" and type "S"; members not set here keep the
            // defaults of LineRow.
            LineRow l;
            l.pdescId = s.pdescId;
            l.pdesc = s.pdesc;
            l.plantCode = s.plantCode;
            l.reg = s.reg;
            l.serialNo = s.serialNo;
            l.singlesId = s.id;
            l.qty = QStringLiteral("1");
            l.plantType = QStringLiteral("S");
            items.append(detailRecord(l));
        }
        return CallOutcome::result(collection(items));
    }
    if (operation == QLatin1String("specifySingle"))
        return CallOutcome::result(amf::Value(m_store.specifySingle(int(a.at(0).toNumber()), int(a.at(1).toNumber()), int(a.at(2).toNumber()))));

    if (operation == QLatin1String("searchPdesc")) {
        QList<amf::Value> items;
        // An argument that is no string becomes a null text, which searchPlant turns into a
        // pattern matching any text, so the search then lists the plant.
        for (const PlantRow &p : m_store.searchPlant(a.at(0).isString() ? a.at(0).stringValue() : QString())) {
            auto r = record("ResultVO");
            r->setSealed(QStringLiteral("id"), num(p.id));
            r->setSealed(QStringLiteral("selected"), num(0));
            r->setSealed(QStringLiteral("pdesc"), text(p.pdesc));
            r->setSealed(QStringLiteral("typ"), text(p.typ));
            r->setSealed(QStringLiteral("desc3"), text(p.desc3));
            r->setSealed(QStringLiteral("desc1"), text(p.desc1));
            r->setSealed(QStringLiteral("desc2"), text(p.desc2));
            items.append(amf::Value(r));
        }
        return CallOutcome::result(collection(items));
    }
    if (operation == QLatin1String("getAvailability")) {
        QList<amf::Value> items;
        for (const AvailabilityRow &row : m_store.availability(int(a.at(0).toNumber()))) {
            auto r = record("AvailabilityVO");
            r->setSealed(QStringLiteral("awaitingCollection"), num(row.awaitingCollection));
            r->setSealed(QStringLiteral("other"), num(row.other));
            r->setSealed(QStringLiteral("depotName"), text(row.depotName));
            r->setSealed(QStringLiteral("depot"), num(row.depot));
            r->setSealed(QStringLiteral("onHire"), num(row.onHire));
            r->setSealed(QStringLiteral("available"), num(row.available));
            r->setSealed(QStringLiteral("inRepair"), num(row.inRepair));
            items.append(amf::Value(r));
        }
        return CallOutcome::result(collection(items));
    }
    // Reached by names that are in the operation table but have no branch above. Names outside the
    // table were already answered with "not found".
    return CallOutcome::fault(ProcessingFault, QStringLiteral("Operation %1 is not provided by this back office.").arg(operation));
}

} // namespace backoffice
