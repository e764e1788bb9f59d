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
        {"object reference fan-out", objectFanOut(60), true},
    };
}

} // namespace amplifiers
