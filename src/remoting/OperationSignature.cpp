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

QString describeValue(const amf::Value &v)
{
    switch (v.type()) {
    case amf::Value::Type::Undefined: return QStringLiteral("undefined");
    case amf::Value::Type::Null: return QStringLiteral("null");
    case amf::Value::Type::Boolean: return QStringLiteral("a Boolean");
    case amf::Value::Type::Integer: return QStringLiteral("an int");
    case amf::Value::Type::Double: return QStringLiteral("a Number");
    case amf::Value::Type::String: return QStringLiteral("a String");
    case amf::Value::Type::Date: return QStringLiteral("a Date");
    case amf::Value::Type::Xml: return QStringLiteral("XML");
    case amf::Value::Type::ByteArray: return QStringLiteral("a ByteArray");
    case amf::Value::Type::Array: return QStringLiteral("an Array");
    case amf::Value::Type::Object: {
        const QString cls = v.objectValue() ? v.objectValue()->className() : QString();
        return cls.isEmpty() ? QStringLiteral("an anonymous object") : cls;
    }
    }
    return QStringLiteral("a value");
}

} // namespace remoting
