// AMF3 reader with every wire record registered: any bytes; received members
// either fit their fields or fail the decode, and decoded records survive
// encode -> decode unchanged and answer their metadata by name.

#include "FuzzCheck.h"

#include "amf/Amf3.h"

#include <QSet>
#include "valueObjects/EntityMetadata.h"
#include "valueObjects/RecordCatalog.h"
#include "valueObjects/RecordGraph.h"

namespace {

// Records may refer back to records still being read, so the graph can be
// cyclic: each composite is visited once.
void visit(const amf::Value &v, int depth, QSet<const void *> &seen)
{
    if (depth > amf::MaxNestingDepth + 2)
        fuzzFail("decoded graph deeper than the reader allows");
    const void *p = v.isArray() ? static_cast<const void *>(v.arrayValue().get())
                  : v.isObject() ? static_cast<const void *>(v.objectValue().get())
                                 : nullptr;
    if (!p || seen.contains(p))
        return;
    seen.insert(p);
    if (v.isArray()) {
        for (const amf::Value &e : v.arrayValue()->dense)
            visit(e, depth + 1, seen);
        return;
    }
    if (!v.isObject())
        return;
    if (auto r = std::dynamic_pointer_cast<valueObjects::Record>(v.objectValue())) {
        valueObjects::EntityMetadata &m = r->_model();
        for (const QString &name : m.getProperties()) {
            const amf::Value field = m.getValue(name);
            if (!field.same(r->member(name)))
                fuzzFail("metadata and member disagree on", name);
            visit(field, depth + 1, seen);
        }
    } else if (auto c = std::dynamic_pointer_cast<amf::ArrayCollection>(v.objectValue())) {
        visit(amf::Value(c->source()), depth + 1, seen);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzInit();
    static const bool records = [] {
        for (valueObjects::DescriptorFn fn : valueObjects::recordCatalog())
            valueObjects::Record::initRemoteClassAliasSingle(fn());
        return true;
    }();
    (void)records;

    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    amf::Value v;
    amf::DecodeError err;
    if (!amf::decodeAmf3(bytes, v, &err)) {
        checkError(err, size);
        valueObjects::RecordGraph::collectCycles();
        if (valueObjects::RecordGraph::liveCount() != 0)
            fuzzFail("records of a refused input outlive the cycle collector");
        return 0;
    }
    QSet<const void *> seen;
    visit(v, 0, seen);
    const QByteArray encoded = amf::encodeAmf3(v);
    amf::Value again;
    if (!amf::decodeAmf3(encoded, again, &err))
        fuzzFail("re-encoded records do not decode:", err.message());
    checkSame(v, again);
    v = amf::Value();
    again = amf::Value();
    valueObjects::RecordGraph::collectCycles();
    if (valueObjects::RecordGraph::liveCount() != 0)
        fuzzFail("records outlive their graph after the cycle collector ran");
    return 0;
}
