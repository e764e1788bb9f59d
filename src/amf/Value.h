#pragma once
// The value model every layer shares: what an AMF value can be, with the
// three "nothings" (undefined, null, NaN) kept apart and objects, arrays and
// byte arrays held by shared reference so identity survives copies.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace amf {

class Object;
class Array;
class ByteArray;

using ObjectPtr = std::shared_ptr<Object>;
using ArrayPtr = std::shared_ptr<Array>;
using ByteArrayPtr = std::shared_ptr<ByteArray>;

// Milliseconds since 1970-01-01 UTC, as AMF carries them.
struct Date {
    double millis = 0;
    bool operator==(const Date &o) const { return millis == o.millis; }
};

// XML text; `document` tells the legacy XMLDocument marker from the E4X one.
struct Xml {
    QString text;
    bool document = false;
    bool operator==(const Xml &o) const { return text == o.text && document == o.document; }
};

class Value {
public:
    enum class Type { Undefined, Null, Boolean, Integer, Double, String, Date, Xml, ByteArray, Array, Object };

    Value() : m_double(0) {}  // undefined
    Value(std::nullptr_t) : m_type(Type::Null), m_double(0) {}
    Value(bool b) : m_type(Type::Boolean), m_bool(b), m_double(0) {}
    Value(int32_t i) : m_type(Type::Integer), m_double(0) { m_int = i; }
    Value(double d) : m_type(Type::Double), m_double(d) {}
    // A null QString is the null value; an empty one is a text.
    Value(const QString &s) : m_type(s.isNull() ? Type::Null : Type::String), m_double(0)
    {
        if (m_type == Type::String)
            new (&m_p.s) QString(s);
    }
    Value(QString &&s) : m_type(s.isNull() ? Type::Null : Type::String), m_double(0)
    {
        if (m_type == Type::String)
            new (&m_p.s) QString(std::move(s));
    }
    Value(const char *s) : Value(s ? QString::fromUtf8(s) : QString()) {}
    Value(Date d) : m_type(Type::Date), m_double(d.millis) {}
    Value(const Xml &x) : m_type(Type::Xml), m_bool(x.document), m_double(0) { new (&m_p.s) QString(x.text); }
    Value(ArrayPtr a);
    Value(ObjectPtr o);
    template <typename T, typename = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Value(std::shared_ptr<T> o) : Value(std::static_pointer_cast<Object>(std::move(o))) {}
    Value(ByteArrayPtr b);

    Value(const Value &o) : m_type(o.m_type), m_bool(o.m_bool), m_double(o.m_double) { copyPayload(o); }
    // Every payload (QString, shared_ptr) is trivially relocatable, so a move
    // is a plain copy of the bytes that leaves the source undefined.
    Value(Value &&o) noexcept
    {
        std::memcpy(static_cast<void *>(this), static_cast<const void *>(&o), sizeof(Value));
        o.m_type = Type::Undefined;
    }
    Value &operator=(const Value &o)
    {
        if (this != &o) {
            Value copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    Value &operator=(Value &&o) noexcept
    {
        if (this != &o) {
            destroyPayload();
            std::memcpy(static_cast<void *>(this), static_cast<const void *>(&o), sizeof(Value));
            o.m_type = Type::Undefined;
        }
        return *this;
    }
    ~Value() { destroyPayload(); }

    static Value undefined() { return Value(); }
    static Value null() { return Value(nullptr); }

    Type type() const { return m_type; }
    bool isUndefined() const { return m_type == Type::Undefined; }
    bool isNull() const { return m_type == Type::Null; }
    // null or undefined: what ECMAScript's `x == null` accepts.
    bool isNullish() const { return m_type == Type::Null || m_type == Type::Undefined; }
    bool isBool() const { return m_type == Type::Boolean; }
    bool isInteger() const { return m_type == Type::Integer; }
    bool isDouble() const { return m_type == Type::Double; }
    bool isNumber() const { return m_type == Type::Integer || m_type == Type::Double; }
    bool isString() const { return m_type == Type::String; }
    bool isDate() const { return m_type == Type::Date; }
    bool isXml() const { return m_type == Type::Xml; }
    bool isByteArray() const { return m_type == Type::ByteArray; }
    bool isArray() const { return m_type == Type::Array; }
    bool isObject() const { return m_type == Type::Object; }

    // Raw accessors: meaningful only for the matching type (others answer
    // false, 0, a null text or a null pointer).
    bool boolValue() const { return m_type == Type::Boolean && m_bool; }
    int32_t intValue() const { return m_type == Type::Integer ? m_int : 0; }
    double doubleValue() const { return (m_type == Type::Double || m_type == Type::Date) ? m_double : 0; }
    const QString &stringValue() const { return hasText() ? m_p.s : nullText(); }
    Date dateValue() const { return Date{doubleValue()}; }
    Xml xmlValue() const { return Xml{stringValue(), m_type == Type::Xml && m_bool}; }
    const ArrayPtr &arrayValue() const { return m_type == Type::Array ? m_p.a : nullArray(); }
    const ObjectPtr &objectValue() const { return m_type == Type::Object ? m_p.o : nullObject(); }
    const ByteArrayPtr &byteArrayValue() const { return m_type == Type::ByteArray ? m_p.b : nullBytes(); }

    // ECMAScript conversions (ToNumber, ToBoolean, ToString).
    double toNumber() const;
    bool toBoolean() const;
    QString toString() const;

    // ECMAScript strict equality: numbers numerically (NaN equals nothing),
    // texts by content, objects, arrays and byte arrays by identity.
    bool strictEquals(const Value &o) const;
    // ECMAScript loose equality (null == undefined, "1" == 1, true == 1).
    bool looseEquals(const Value &o) const;
    // Same kind and same content, NaN equal to NaN, references by identity:
    // the comparison tests and round trips want.
    bool same(const Value &o) const;

    // Moves a text out of a String value, leaving it undefined; a null text
    // for any other kind (left as it is).
    QString takeString()
    {
        if (m_type != Type::String)
            return QString();
        QString s = std::move(m_p.s);
        destroyPayload();
        m_type = Type::Undefined;
        return s;
    }

    template <typename T>
    std::shared_ptr<T> objectAs() const { return std::dynamic_pointer_cast<T>(objectValue()); }

private:
    // One payload at a time keeps a value small (40 bytes) and cheap to
    // move: texts and XML use s, the reference kinds their pointer.
    union Payload {
        Payload() {}
        ~Payload() {}
        QString s;
        ArrayPtr a;
        ObjectPtr o;
        ByteArrayPtr b;
    };

    bool hasText() const { return m_type == Type::String || m_type == Type::Xml; }
    static const QString &nullText();
    static const ArrayPtr &nullArray();
    static const ObjectPtr &nullObject();
    static const ByteArrayPtr &nullBytes();

    void copyPayload(const Value &o)
    {
        switch (m_type) {
        case Type::String:
        case Type::Xml: new (&m_p.s) QString(o.m_p.s); break;
        case Type::Array: new (&m_p.a) ArrayPtr(o.m_p.a); break;
        case Type::Object: new (&m_p.o) ObjectPtr(o.m_p.o); break;
        case Type::ByteArray: new (&m_p.b) ByteArrayPtr(o.m_p.b); break;
        default: break;
        }
    }
    void destroyPayload() noexcept
    {
        switch (m_type) {
        case Type::String:
        case Type::Xml: m_p.s.~QString(); break;
        case Type::Array: m_p.a.~ArrayPtr(); break;
        case Type::Object: m_p.o.~ObjectPtr(); break;
        case Type::ByteArray: m_p.b.~ByteArrayPtr(); break;
        default: break;
        }
    }

    Type m_type = Type::Undefined;
    bool m_bool = false;
    union {
        int32_t m_int;
        double m_double;
    };
    Payload m_p;
};

} // namespace amf

Q_DECLARE_TYPEINFO(amf::Value, Q_RELOCATABLE_TYPE);

namespace amf {

// An AMF array: a dense part and an ordered associative part.
class Array {
public:
    Array() = default;
    explicit Array(QList<Value> dense) : dense(std::move(dense)) {}
    static ArrayPtr make(QList<Value> dense = {}) { return std::make_shared<Array>(std::move(dense)); }

    QList<Value> dense;
    QList<std::pair<QString, Value>> associative;

    int length() const { return int(dense.size()); }
};

// Bytes with identity: the same byte array sent twice is one reference.
class ByteArray {
public:
    ByteArray() = default;
    explicit ByteArray(QByteArray d) : data(std::move(d)) {}
    static ByteArrayPtr make(QByteArray d = {}) { return std::make_shared<ByteArray>(std::move(d)); }
    QByteArray data;
};

// The codec's side of externalisation: an externalizable object writes and
// reads its own body through these.
class ExternalOutput {
public:
    virtual ~ExternalOutput() = default;
    virtual void writeValue(const Value &v) = 0;
    virtual void writeByte(uint8_t b) = 0;
};

class ExternalInput {
public:
    virtual ~ExternalInput() = default;
    // false on malformed input; the reader then holds the error.
    virtual bool readValue(Value &out) = 0;
    virtual bool readByte(uint8_t &out) = 0;
    // Records a decoding error (what went wrong) and returns false.
    virtual bool fail(const QString &what) = 0;
};

// Any AMF object: anonymous, typed, dynamic or externalizable. Records,
// messaging classes and collections derive from it; the codec reads and
// writes objects only through this interface.
class Object {
public:
    virtual ~Object() = default;

    // The class alias on the wire; empty for an anonymous object.
    virtual QString className() const = 0;

    virtual bool isExternalizable() const { return false; }
    virtual bool isDynamic() const { return false; }

    // Sealed members, in the order they are written.
    virtual QStringList sealedMemberNames() const { return {}; }
    virtual Value sealedMember(int index) const { Q_UNUSED(index); return {}; }

    // Dynamic members in their order (for dynamic objects).
    virtual QList<std::pair<QString, Value>> dynamicMembers() const { return {}; }

    // Reads a member by name (sealed or dynamic); undefined when absent.
    virtual Value member(const QString &name) const;

    // Assigns a received member. Returns false with *error set when the value
    // cannot be taken; unknown members of a sealed record are ignored (true).
    virtual bool setMember(const QString &name, const Value &value, QString *error);

    // Whether something frees this object when only cycles keep it alive.
    // Readers let a reference point back at an object still being read only
    // then: any other cycle of shared pointers would never be freed.
    virtual bool cyclesCollected() const { return false; }

    // Assignment by position, for readers that fill many objects of one class:
    // memberSlot answers once per class and member name (-1: none, assign by
    // name), and setMemberAt(memberSlot(name), name, value, error) must do
    // exactly what setMember(name, value, error) does, taking the value over.
    virtual int memberSlot(const QString &name) const { Q_UNUSED(name); return -1; }
    virtual bool setMemberAt(int slot, const QString &name, Value &&value, QString *error)
    {
        Q_UNUSED(slot);
        return setMember(name, value, error);
    }

    // Externalizable objects only.
    virtual void writeExternal(ExternalOutput &out) const { Q_UNUSED(out); }
    virtual bool readExternal(ExternalInput &in) { return in.fail(QStringLiteral("class %1 is not externalizable").arg(className())); }
};

// A plain or typed object whose class the program does not know: keeps its
// alias, its sealed members in order and its dynamic members.
class GenericObject : public Object {
public:
    GenericObject() = default;
    explicit GenericObject(QString alias, bool dynamic = false)
        : alias(std::move(alias)), dynamic(dynamic) {}
    static std::shared_ptr<GenericObject> make(QString alias = {}, bool dynamic = false)
    {
        return std::make_shared<GenericObject>(std::move(alias), dynamic);
    }

    QString className() const override { return alias; }
    bool isDynamic() const override { return dynamic; }
    QStringList sealedMemberNames() const override;
    Value sealedMember(int index) const override;
    QList<std::pair<QString, Value>> dynamicMembers() const override { return dynamicValues; }
    Value member(const QString &name) const override;
    bool setMember(const QString &name, const Value &value, QString *error) override;

    // Sets a sealed member, adding it at the end when new.
    void setSealed(const QString &name, const Value &value);
    // Sets a dynamic member, adding it at the end when new.
    void setDynamic(const QString &name, const Value &value);

    QString alias;
    bool dynamic = false;
    QList<std::pair<QString, Value>> sealedValues;
    QList<std::pair<QString, Value>> dynamicValues;
};

} // namespace amf

Q_DECLARE_METATYPE(amf::Value)
