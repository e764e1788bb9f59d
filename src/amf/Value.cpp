/*
 * Implements the parts of the value model that need the full payload types: construction from
 * shared pointers, the ECMAScript conversions, three kinds of equality, and member access on
 * objects. The type tag decides which payload is alive, so the code switches on it before touching
 * the union. Loose equality builds on the conversions and on strict equality, while same() adds
 * stricter kinds and NaN matching. Generic objects keep members in ordered lists and search them
 * linearly.
 */
#include "Value.h"

#include "NumberText.h"

#include <cmath>

namespace amf {

// A null pointer becomes the null value, so a value built here with type Array has a pointer that
// toString can follow without a check. The tag is set from the argument before the body moves it
// away.
Value::Value(ArrayPtr a)
    : m_type(a ? Type::Array : Type::Null), m_double(0)
{
    // Placement new is needed because the union's constructor creates no member; assigning would
    // treat raw bytes as a live pointer.
    if (a)
        new (&m_p.a) ArrayPtr(std::move(a));
}

Value::Value(ObjectPtr o)
    : m_type(o ? Type::Object : Type::Null), m_double(0)
{
    if (o)
        new (&m_p.o) ObjectPtr(std::move(o));
}

Value::Value(ByteArrayPtr b)
    : m_type(b ? Type::ByteArray : Type::Null), m_double(0)
{
    if (b)
        new (&m_p.b) ByteArrayPtr(std::move(b));
}

// The accessors return references, so a value of another kind needs a lasting empty object to
// refer to. The three functions below do the same for pointers.
const QString &Value::nullText()
{
    static const QString none;
    return none;
}

const ArrayPtr &Value::nullArray()
{
    static const ArrayPtr none;
    return none;
}

const ObjectPtr &Value::nullObject()
{
    static const ObjectPtr none;
    return none;
}

const ByteArrayPtr &Value::nullBytes()
{
    static const ByteArrayPtr none;
    return none;
}

// Arrays, objects, byte arrays and XML give NaN here; they are not turned into text first.
// looseEquals does that step itself when it compares them with a primitive.
double Value::toNumber() const
{
    switch (m_type) {
    case Type::Undefined: return std::nan("");
    case Type::Null: return 0;
    case Type::Boolean: return m_bool ? 1 : 0;
    case Type::Integer: return m_int;
    case Type::Double: return m_double;
    case Type::String: {
        const QString t = m_p.s.trimmed();
        if (t.isEmpty())
            return 0;
        if (t == QLatin1String("Infinity") || t == QLatin1String("+Infinity"))
            return INFINITY;
        if (t == QLatin1String("-Infinity"))
            return -INFINITY;
        // "0x1F" gives 31. A signed form such as "-0x1F" does not start with the prefix and fails
        // the character check below on its x, giving NaN.
        if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))) {
            bool ok = false;
            const qulonglong v = t.mid(2).toULongLong(&ok, 16);
            return ok ? double(v) : std::nan("");
        }
        // toDouble also accepts "inf"/"nan" spellings ECMAScript does not.
        for (QChar c : t) {
            if (!(c.isDigit() || c == u'.' || c == u'e' || c == u'E' || c == u'+' || c == u'-'))
                return std::nan("");
        }
        bool ok = false;
        const double v = t.toDouble(&ok);
        return ok ? v : std::nan("");
    }
    case Type::Date: return m_double;
    default: return std::nan("");
    }
}

// Text is judged by length alone, so "0" and "false" are both true. Dates, XML, arrays, objects
// and byte arrays are true whatever they hold.
bool Value::toBoolean() const
{
    switch (m_type) {
    case Type::Undefined:
    case Type::Null: return false;
    case Type::Boolean: return m_bool;
    case Type::Integer: return m_int != 0;
    case Type::Double: return !(m_double == 0 || std::isnan(m_double));
    case Type::String: return !m_p.s.isEmpty();
    default: return true;
    }
}

QString Value::toString() const
{
    switch (m_type) {
    case Type::Undefined: return QStringLiteral("undefined");
    case Type::Null: return QStringLiteral("null");
    case Type::Boolean: return m_bool ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Integer: return QString::number(m_int);
    case Type::Double: return numberToText(m_double);
    case Type::String:
    case Type::Xml: return m_p.s;
    case Type::Date: return numberToText(m_double);
    case Type::Array: {
        QStringList parts;
        // Null and undefined elements leave an empty place, so 1, null, "a" becomes "1,,a". The
        // associative part is not included.
        for (const Value &v : m_p.a->dense)
            parts << (v.isNullish() ? QString() : v.toString());
        return parts.join(u',');
    }
    case Type::ByteArray: return QString::fromUtf8(m_p.b->data);
    case Type::Object: return QStringLiteral("[object %1]").arg(m_p.o->className().isEmpty() ? QStringLiteral("Object") : m_p.o->className());
    }
    return {};
}

bool Value::strictEquals(const Value &o) const
{
    // Numbers are handled before the kinds are compared, so integer 1 equals double 1.0. Any other
    // pair of different kinds is unequal, including null and undefined.
    if (isNumber() && o.isNumber()) {
        if (m_type == Type::Integer && o.m_type == Type::Integer)
            return m_int == o.m_int;
        return toNumber() == o.toNumber();
    }
    if (m_type != o.m_type)
        return false;
    switch (m_type) {
    case Type::Undefined:
    case Type::Null: return true;
    case Type::Boolean: return m_bool == o.m_bool;
    case Type::String: return m_p.s == o.m_p.s;
    case Type::Date: return m_double == o.m_double;  // two date values from the wire
    case Type::Xml: return m_p.s == o.m_p.s && m_bool == o.m_bool;
    case Type::Array: return m_p.a == o.m_p.a;
    case Type::Object: return m_p.o == o.m_p.o;
    case Type::ByteArray: return m_p.b == o.m_p.b;
    default: return false;
    }
}

static bool isPrimitive(Value::Type t)
{
    return t == Value::Type::Boolean || t == Value::Type::Integer || t == Value::Type::Double
        || t == Value::Type::String;
}

bool Value::looseEquals(const Value &o) const
{
    // Must come before the numeric comparisons: toNumber() makes null 0, and null would then equal
    // 0 and false.
    if (isNullish() || o.isNullish())
        return isNullish() && o.isNullish();
    if (isNumber() && o.isNumber())
        return toNumber() == o.toNumber();
    if (m_type == o.m_type)
        return strictEquals(o);
    if (isString() && o.isString())
        return m_p.s == o.m_p.s;
    // Mixed primitives compare as numbers (strings and Booleans converted).
    if (isPrimitive(m_type) && isPrimitive(o.m_type)) {
        if (isString() && o.isString())
            return m_p.s == o.m_p.s;
        return toNumber() == o.toNumber();
    }
    // An object against a primitive compares through its primitive value.
    if (isPrimitive(o.m_type)) {
        // An array holding only 5 becomes the text "5", which then equals the number 5 through the
        // mixed-primitive step.
        const Value prim(toString());
        return prim.looseEquals(o);
    }
    // Swaps the sides so that the step above handles the pair. The recursion ends there, because
    // the other side is known not to be primitive.
    if (isPrimitive(m_type))
        return o.looseEquals(*this);
    return strictEquals(o);
}

// The kind is compared first, so integer 1 and double 1.0 differ here although strictEquals
// accepts them. This lets a round trip notice a changed number kind.
bool Value::same(const Value &o) const
{
    if (m_type != o.m_type)
        return false;
    switch (m_type) {
    case Type::Integer: return m_int == o.m_int;
    case Type::Double:
    case Type::Date:
        return (std::isnan(m_double) && std::isnan(o.m_double)) || m_double == o.m_double;
    default: return strictEquals(o);
    }
}

// Sealed members win over dynamic ones of the same name. The index found in sealedMemberNames() is
// passed to sealedMember(), so a subclass must keep both in the same order.
Value Object::member(const QString &name) const
{
    const QStringList names = sealedMemberNames();
    const int i = int(names.indexOf(name));
    if (i >= 0)
        return sealedMember(i);
    for (const auto &kv : dynamicMembers()) {
        if (kv.first == name)
            return kv.second;
    }
    return {};
}

// Drops the value and still answers true, so an unknown member does not stop the reading of an
// object.
bool Object::setMember(const QString &name, const Value &value, QString *error)
{
    Q_UNUSED(name);
    Q_UNUSED(value);
    Q_UNUSED(error);
    return true;
}

QStringList GenericObject::sealedMemberNames() const
{
    QStringList names;
    names.reserve(sealedValues.size());
    for (const auto &kv : sealedValues)
        names << kv.first;
    return names;
}

Value GenericObject::sealedMember(int index) const
{
    if (index < 0 || index >= sealedValues.size())
        return {};
    return sealedValues.at(index).second;
}

// Gives the base class's result without first building a list of names or copying the dynamic
// members.
Value GenericObject::member(const QString &name) const
{
    for (const auto &kv : sealedValues) {
        if (kv.first == name)
            return kv.second;
    }
    for (const auto &kv : dynamicValues) {
        if (kv.first == name)
            return kv.second;
    }
    return {};
}

// An existing sealed name is updated even on a dynamic object; only a new name depends on the
// dynamic flag.
bool GenericObject::setMember(const QString &name, const Value &value, QString *error)
{
    Q_UNUSED(error);
    for (auto &kv : sealedValues) {
        if (kv.first == name) {
            kv.second = value;
            return true;
        }
    }
    if (dynamic)
        setDynamic(name, value);
    else
        sealedValues.append({name, value});
    return true;
}

void GenericObject::setSealed(const QString &name, const Value &value)
{
    for (auto &kv : sealedValues) {
        if (kv.first == name) {
            kv.second = value;
            return;
        }
    }
    sealedValues.append({name, value});
}

// Does not look at the sealed list, so a name can stand in both, and member() then answers the
// sealed value. Replacing a value keeps its place in the order.
void GenericObject::setDynamic(const QString &name, const Value &value)
{
    for (auto &kv : dynamicValues) {
        if (kv.first == name) {
            kv.second = value;
            return;
        }
    }
    dynamicValues.append({name, value});
}

} // namespace amf
