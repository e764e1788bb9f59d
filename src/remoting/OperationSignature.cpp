#include "OperationSignature.h"

#include <QHash>

namespace remoting {

const OperationSignature *findOperation(const QString &name)
{
    static const QHash<QString, const OperationSignature *> index = [] {
        QHash<QString, const OperationSignature *> h;
        for (const OperationSignature &op : operationTable())
            h.insert(op.name, &op);
        return h;
    }();
    return index.value(name, nullptr);
}

QString argKindName(ArgKind kind)
{
    switch (kind) {
    case ArgKind::Int: return QStringLiteral("int");
    case ArgKind::String: return QStringLiteral("String");
    case ArgKind::Boolean: return QStringLiteral("Boolean");
    case ArgKind::Record: return QStringLiteral("Record");
    case ArgKind::Collection: return QStringLiteral("ArrayCollection");
    }
    return QString();
}

QString resultKindName(ResultKind kind)
{
    switch (kind) {
    case ResultKind::None: return QStringLiteral("none");
    case ResultKind::String: return QStringLiteral("String");
    case ResultKind::Int: return QStringLiteral("int");
    case ResultKind::Boolean: return QStringLiteral("Boolean");
    case ResultKind::ByteArray: return QStringLiteral("ByteArray");
    case ResultKind::Record: return QStringLiteral("Record");
    case ResultKind::List: return QStringLiteral("List");
    }
    return QString();
}

} // namespace remoting
