/*
 * Turns a fault into text: one line with its code, text and detail, and a fixed name for its kind.
 */
#include "Fault.h"

namespace remoting {

QString Fault::toString() const
{
    QString s = faultCode + QStringLiteral(": ") + faultString;
    // Without a detail the brackets are left out: code "A" and text "b" give "A: b", and detail
    // "c" makes it "A: b (c)".
    if (!faultDetail.isEmpty())
        s += QStringLiteral(" (") + faultDetail + QLatin1Char(')');
    return s;
}

QString faultKindName(Fault::Kind kind)
{
    // There is no default branch, so compilers that check enum switches can point out a kind added
    // without a name.
    switch (kind) {
    case Fault::Kind::NoChannel: return QStringLiteral("NoChannel");
    case Fault::Kind::Network: return QStringLiteral("Network");
    case Fault::Kind::HttpStatus: return QStringLiteral("HttpStatus");
    case Fault::Kind::Redirect: return QStringLiteral("Redirect");
    case Fault::Kind::NotAmf: return QStringLiteral("NotAmf");
    case Fault::Kind::Decode: return QStringLiteral("Decode");
    case Fault::Kind::Mismatch: return QStringLiteral("Mismatch");
    case Fault::Kind::Server: return QStringLiteral("Server");
    case Fault::Kind::ResultType: return QStringLiteral("ResultType");
    case Fault::Kind::Timeout: return QStringLiteral("Timeout");
    case Fault::Kind::TooLarge: return QStringLiteral("TooLarge");
    case Fault::Kind::UnknownOperation: return QStringLiteral("UnknownOperation");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("Unknown");
}

} // namespace remoting
