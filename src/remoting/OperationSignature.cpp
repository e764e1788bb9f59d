/*
 * Finds an operation by name in the table of signatures, checks a call's arguments against its
 * signature, and puts kinds and values into words for messages. checkArguments() walks the
 * declared arguments and the given ones side by side and returns at the first misfit, with
 * describeValue() wording what came instead. An empty text means the arguments fit. The one piece
 * of state kept is the name index, built on first use.
 */
#include "OperationSignature.h"

#include "amf/ArrayCollection.h"

#include <QHash>

#include <cmath>

namespace remoting {

namespace {

// A whole number in the int range, whichever way it was encoded.
bool isInt(const amf::Value &v)
{
    if (v.isInteger())
        return true;
    if (!v.isDouble())
        return false;
    // A double passes when it is whole and within the int range: 3.0 and -2147483648.0 do, while
    // 3.5, 2147483648.0, NaN and the infinities do not.
    const double d = v.doubleValue();
    return std::isfinite(d) && d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0;
}

// The items of an ArrayCollection, held as our class or decoded as another.
QList<amf::Value> collectionItems(const amf::Value &v)
{
    // Both branches are needed because the caller matches the collection by class name, not by the
    // C++ type that holds it. A "source" that is not an array gives an empty list.
    if (auto ac = v.objectAs<amf::ArrayCollection>())
        return ac->source()->dense;
    const amf::Value src = v.objectValue()->member(QStringLiteral("source"));
    return src.isArray() ? src.arrayValue()->dense : QList<amf::Value>{};
}

} // namespace

const OperationSignature *findOperation(const QString &name)
{
    // Built once, on the first call, and read-only after that. It stores pointers into
    // operationTable()'s list, so that list must stay in place and unchanged for as long as the
    // program looks operations up. If two entries shared a name, the later one would win.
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
    // There is no default case, so a compiler can warn when a new kind is left out; the empty text
    // below is for a value outside the enum.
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
    // A typed object is described by its class name, so that a refusal shows which record came in
    // place of the expected one.
    case amf::Value::Type::Object: {
        const QString cls = v.objectValue() ? v.objectValue()->className() : QString();
        return cls.isEmpty() ? QStringLiteral("an anonymous object") : cls;
    }
    }
    return QStringLiteral("a value");
}

QString checkArguments(const OperationSignature &op, const QList<amf::Value> &args)
{
    // The counts must agree before the loop, which indexes both lists with the same i.
    if (args.size() != op.args.size())
        return QStringLiteral("%1 takes %2 argument(s), got %3").arg(op.name).arg(op.args.size()).arg(args.size());
    for (int i = 0; i < args.size(); ++i) {
        const ArgSpec &spec = op.args.at(i);
        const amf::Value &v = args.at(i);
        QString expected;
        bool ok = false;
        switch (spec.kind) {
        case ArgKind::Int:
            ok = isInt(v);
            expected = QStringLiteral("an int");
            break;
        case ArgKind::String:
            ok = v.isString() || v.isNull();
            expected = QStringLiteral("a String");
            break;
        case ArgKind::Boolean:
            ok = v.isBool();
            expected = QStringLiteral("a Boolean");
            break;
        case ArgKind::Record:
            // The class name must equal the alias exactly; a record of another class is refused
            // whatever members it has.
            ok = v.isNull() || (v.isObject() && v.objectValue() && v.objectValue()->className() == spec.alias);
            expected = spec.alias;
            break;
        case ArgKind::Collection: {
            expected = spec.alias.isEmpty() ? QStringLiteral("an ArrayCollection")
                                             : QStringLiteral("an ArrayCollection of %1").arg(spec.alias);
            ok = v.isNull()
                || (v.isObject() && v.objectValue()
                    && v.objectValue()->className() == QLatin1String(amf::ArrayCollection::Alias));
            // The items are looked at just when the signature names an alias; without one, a
            // collection of anything passes.
            if (ok && !v.isNull() && !spec.alias.isEmpty()) {
                const QList<amf::Value> items = collectionItems(v);
                // Items are counted from 0 and arguments from 1 in the text: a wrong third item in
                // the first argument reads "item 2 of argument 1". A null item is refused,
                // although null is accepted for the whole collection.
                for (int k = 0; k < items.size(); ++k) {
                    const amf::Value &item = items.at(k);
                    if (!item.isObject() || !item.objectValue() || item.objectValue()->className() != spec.alias)
                        return QStringLiteral("%1: item %2 of argument %3 is %4, expected %5")
                            .arg(op.name).arg(k).arg(i + 1).arg(describeValue(item), spec.alias);
                }
            }
            break;
        }
        }
        // The last two texts go into one arg() call, which fills both places in a single pass, so
        // a percent sign in a class name that came with the value is not taken for a place marker.
        if (!ok)
            return QStringLiteral("%1: argument %2 is %3, expected %4").arg(op.name).arg(i + 1).arg(describeValue(v), expected);
    }
    return QString();
}

} // namespace remoting
