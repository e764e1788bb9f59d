/*
 * Turns a column's `QVariant` into the int, number, text or bytes a record field needs. Each
 * reader deals with NULL first and then branches on the type the variant holds, with text parsed
 * through `amf::Value`.
 */
#include "SqlValues.h"

#include "amf/NumberText.h"

#include <cmath>

namespace components::sqlvalues {

qint32 toInt32(double d)
{
    if (!std::isfinite(d))
        return 0;
    // Wraps modulo 2^32 into the signed range: 3000000000 becomes -1294967296, and -1.5 is cut to
    // -1, lifted to 4294967295 and brought back to -1.
    const double t = std::trunc(d);
    const double m = std::fmod(t, 4294967296.0);
    double u = m < 0 ? m + 4294967296.0 : m;
    if (u >= 2147483648.0)
        u -= 4294967296.0;
    // `u` is now between -2^31 and 2^31 - 1, so the cast is defined.
    return qint32(u);
}

qint32 intOf(const QVariant &v)
{
    if (v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return toInt32(double(v.toLongLong()));
    case QMetaType::Double:
        return toInt32(v.toDouble());
    default:
        return toInt32(amf::Value(v.toString()).toNumber());
    }
}

double numberOf(const QVariant &v)
{
    if (v.isNull())
        return std::nan("");
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return v.toDouble();
    default:
        return amf::Value(v.toString()).toNumber();
    }
}

double numberOrZeroOf(const QVariant &v)
{
    return v.isNull() ? 0.0 : numberOf(v);
}

QString textOf(const QVariant &v)
{
    if (v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return amf::numberToText(v.toDouble());
    // A blob is decoded as UTF-8 here, not treated as a number.
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

QString numberTextOf(const QVariant &v, const QString &whenNull)
{
    if (v.isNull())
        return whenNull;
    return textOf(v);
}

amf::ByteArrayPtr bytesOf(const QVariant &v)
{
    if (v.isNull())
        return nullptr;
    return amf::ByteArray::make(v.toByteArray());
}

} // namespace components::sqlvalues
