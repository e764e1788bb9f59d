#pragma once
// Small inputs that cost a careless reader far more than their size: each
// byte of them stands for many values, reservations or printed characters.
// Shared by the codec, tool and back-office tests and by the benchmarks.

#include "amf/Amf3.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace amplifiers {

inline QByteArray u29(uint32_t v)
{
    QByteArray out;
    if (v < 0x80) {
        out += char(v);
    } else if (v < 0x4000) {
        out += char((v >> 7) | 0x80);
        out += char(v & 0x7F);
    } else if (v < 0x200000) {
        out += char((v >> 14) | 0x80);
        out += char(((v >> 7) & 0x7F) | 0x80);
        out += char(v & 0x7F);
    } else {
        out += char((v >> 22) | 0x80);
        out += char(((v >> 15) & 0x7F) | 0x80);
        out += char(((v >> 8) & 0x7F) | 0x80);
        out += char(v & 0xFF);
    }
    return out;
}

// Anonymous sealed traits with `members` members (all named "a"), then
// objects nested `depth` deep that refer to those traits with two bytes
// each; the input ends before any object has its members.
inline QByteArray reusedTraits(int members, int depth)
{
    QByteArray out = "\x0a" + u29((uint32_t(members) << 4) | 0x03) + "\x01" + "\x03" "a";
    out += QByteArray(members - 1, '\x00');
    for (int i = 0; i < depth; ++i)
        out += QByteArray("\x0a\x01", 2);
    return out;
}

// Arrays (or object vectors) nested `depth` deep, each claiming as many
// elements as there are bytes after it, then that many nulls.
inline QByteArray nestedLists(int count, int depth, bool vectors = false)
{
    QByteArray out;
    for (int i = 0; i < depth; ++i) {
        if (vectors)
            out += QByteArray("\x10", 1) + u29((uint32_t(count) << 1) | 1) + QByteArray("\x00\x01", 2);
        else
            out += QByteArray("\x09", 1) + u29((uint32_t(count) << 1) | 1) + QByteArray("\x01", 1);
    }
    out += QByteArray(count, '\x01');
    return out;
}

// One text of `length` characters, then `refs` references to it.
inline QByteArray stringFanOut(int length, int refs)
{
    QByteArray out = QByteArray("\x09", 1) + u29((uint32_t(refs + 1) << 1) | 1) + QByteArray("\x01\x06", 2)
        + u29((uint32_t(length) << 1) | 1) + QByteArray(length, 'x');
    for (int i = 0; i < refs; ++i)
        out += QByteArray("\x06\x00", 2);
    return out;
}

// One XML text of `length` characters, then `refs` references to it.
inline QByteArray xmlFanOut(int length, int refs)
{
    QByteArray out = QByteArray("\x09", 1) + u29((uint32_t(refs + 1) << 1) | 1) + QByteArray("\x01\x0b", 2)
        + u29((uint32_t(length) << 1) | 1) + "<x>" + QByteArray(length - 7, 'x') + "</x>";
    for (int i = 0; i < refs; ++i)
        out += QByteArray("\x0b\x02", 2);
    return out;
}

// Arrays of two elements nested `depth` deep, the second element a
// reference to the first: 2^depth paths through 5 bytes per level.
inline QByteArray objectFanOut(int depth)
{
    QByteArray out;
    for (int i = 0; i < depth; ++i)
        out += QByteArray("\x09\x05\x01", 3);
    out += QByteArray("\x01\x01", 2);
    for (int i = depth - 1; i >= 1; --i)
        out += QByteArray("\x09", 1) + u29(uint32_t(i) << 1);
    return out;
}

struct Input {
    const char *name;
    QByteArray bytes;
    bool decodes;  // false: the reader must end in a fault
};

// The harmful sizes: each is at most about 100 KB.
inline QList<Input> table()
{
    return {
        {"reused traits", reusedTraits(100000, 127), false},
        {"nested arrays with reserved capacity", nestedLists(100000, 127), false},
        {"nested object vectors", nestedLists(100000, 127, true), false},
        {"string reference fan-out", stringFanOut(10000, 20000), true},
        {"xml reference fan-out", xmlFanOut(10000, 20000), true},
        {"object reference fan-out", objectFanOut(60), true},
    };
}

// A remoting packet whose one body is an AMF0 list of `count` copies of
// the AMF0 value `element`.
inline QByteArray amf0List(const QByteArray &element, int count)
{
    QByteArray value = QByteArray("\x0a", 1);
    for (int shift = 24; shift >= 0; shift -= 8)
        value += char(uint32_t(count) >> shift);
    value.reserve(value.size() + element.size() * qsizetype(count));
    for (int i = 0; i < count; ++i)
        value += element;
    QByteArray p = QByteArray("\x00\x03\x00\x00\x00\x01\x00\x04", 8) + "null" + QByteArray("\x00\x02", 2) + "/1";
    for (int shift = 24; shift >= 0; shift -= 8)
        p += char(uint32_t(value.size()) >> shift);
    return p + value;
}

// Inputs that would each hold gigabytes if decoded whole at tens of
// megabytes: for benchmarks and memory-capped runs, never a timed test.
//  - `count` records of `alias` (anonymous objects when empty), the class
//    named once without members, then two bytes each;
inline QByteArray recordsByTraitsReference(const QByteArray &alias, int count)
{
    QByteArray out = QByteArray("\x09", 1) + u29((uint32_t(count) << 1) | 1) + QByteArray("\x01\x0a\x03", 3)
        + u29((uint32_t(alias.size()) << 1) | 1) + alias;
    out.reserve(out.size() + 2 * qsizetype(count));
    for (int i = 1; i < count; ++i)
        out += QByteArray("\x0a\x01", 2);
    return out;
}

//  - a packet of `count` AMF0 typed objects of `alias` without members.
inline QByteArray amf0TypedObjects(const QByteArray &alias, int count)
{
    return amf0List(QByteArray("\x10", 1) + char(alias.size() >> 8) + char(alias.size() & 0xff) + alias
                        + QByteArray("\x00\x00\x09", 3),
                    count);
}

} // namespace amplifiers
