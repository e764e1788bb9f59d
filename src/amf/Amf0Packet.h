#pragma once
// The AMF0 remoting envelope: version, headers, bodies.
//
//     amf::Packet p; amf::DecodeError err;
//     if (!amf::decodePacket(bytes, p, &err)) ... err.message() ...
//     QByteArray out = amf::encodePacket(p);
//
// Each header and each body value is read and written with fresh AMF0 and
// AMF3 reference tables; within one of them every switch to AMF3 (0x11)
// shares one AMF3 table set.
//
// Writing: undefined, null, Booleans, doubles, texts (long form above 65535
// bytes) and dates as AMF0; an Array with only a dense part as a strict
// array, with an associative part as an ECMA array; integers (AMF0 has
// none), objects, byte arrays and XML through the switch to AMF3. Header and body lengths
// are written exactly.
//
// Reading: number, Boolean, string, long string, object, typed object, null,
// undefined, reference, ECMA array, strict array, date, XML document,
// unsupported, and the switch to AMF3. Length fields are not trusted (the
// value is read by its own structure; 0xFFFFFFFF is common). Anonymous AMF0
// objects become dynamic GenericObjects; typed ones are created through the
// ClassRegistry like AMF3 objects. Trailing bytes after the last body are an
// error. The version must be 0 or 3.

#include "Amf3.h"
#include "DecodeError.h"
#include "Value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace amf {

struct Header {
    QString name;
    bool mustUnderstand = false;
    Value value;
};

struct Body {
    QString targetUri;
    QString responseUri;
    Value value;
};

struct Packet {
    quint16 version = 3;
    QList<Header> headers;
    QList<Body> bodies;
};

namespace amf0 {
enum Marker : uint8_t {
    Number = 0x00,
    Boolean = 0x01,
    String = 0x02,
    Object = 0x03,
    MovieClip = 0x04,
    Null = 0x05,
    Undefined = 0x06,
    Reference = 0x07,
    EcmaArray = 0x08,
    ObjectEnd = 0x09,
    StrictArray = 0x0A,
    Date = 0x0B,
    LongString = 0x0C,
    Unsupported = 0x0D,
    RecordSet = 0x0E,
    XmlDocument = 0x0F,
    TypedObject = 0x10,
    AvmPlus = 0x11,
};
} // namespace amf0

// maxBodies >= 0: a packet announcing more bodies is refused before any of
// them is read. memoryBudget >= 0 replaces the decoding budget made from
// the input's size (Amf3Reader).
bool decodePacket(QByteArrayView bytes, Packet &out, DecodeError *err = nullptr,
                  const ClassRegistry *registry = nullptr, int maxBodies = -1, qsizetype memoryBudget = -1);
QByteArray encodePacket(const Packet &packet);

// One AMF0 value with fresh tables (exposed for tools and tests).
bool decodeAmf0(QByteArrayView bytes, Value &out, DecodeError *err = nullptr);
QByteArray encodeAmf0(const Value &v);

} // namespace amf
