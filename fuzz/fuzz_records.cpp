// AMF3 reader with every wire record registered: any bytes; received members
// either fit their fields or fail the decode, and decoded records survive
// encode -> decode unchanged and answer their metadata by name.

#include "FuzzCheck.h"

#include "amf/Amf3.h"
#include "valueObjects/EntityMetadata.h"
#include "valueObjects/RecordCatalog.h"
#include "valueObjects/RecordGraph.h"

namespace {

void visit(const amf::Value &v, int depth)
{
    if (depth > amf::MaxNestingDepth + 2)
        fuzzFail("decoded graph deeper than the reader allows");
    if (v.isArray()) {
        for (const amf::Value &e : v.arrayValue()->dense)
            visit(e, depth + 1);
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
            visit(field, depth + 1);
        }
    } else if (auto c = std::dynamic_pointer_cast<amf::ArrayCollection>(v.objectValue())) {
        visit(amf::Value(c->source()), depth + 1);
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
        return 0;
    }
    visit(v, 0);
    const QByteArray encoded = amf::encodeAmf3(v);
    amf::Value again;
    if (!amf::decodeAmf3(encoded, again, &err))
        fuzzFail("re-encoded records do not decode:", err.message());
    checkSame(v, again);
    v = amf::Value();
    again = amf::Value();
    valueObjects::RecordGraph::collectCycles();
    return 0;
}
