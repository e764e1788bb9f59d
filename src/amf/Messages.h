#pragma once
// The messaging records that carry remoting calls and answers, and the
// collection wrappers that travel beside them.
//
// Full forms are sealed typed objects whose members are matched by name when
// read (unknown members ignored, missing ones keep their defaults). The small
// forms "DSK", "DSA" and "DSC" (acknowledge, async, command) are externalized
// as chains of flag bytes: each level (message, async, acknowledge/command)
// writes flag bytes, bit 0x80 meaning another flags byte follows, then the
// values of its set bits in bit order; a set bit the level does not know
// stands for one value that is read and dropped.
//
// registerMessagingAliases() registers every alias of this file, each only
// when nobody holds it yet.

#include "ArrayCollection.h"
#include "ClassRegistry.h"
#include "Value.h"

namespace amf {

namespace alias {
inline const QString RemotingMessage = QStringLiteral("flex.messaging.messages.RemotingMessage");
inline const QString CommandMessage = QStringLiteral("flex.messaging.messages.CommandMessage");
inline const QString AcknowledgeMessage = QStringLiteral("flex.messaging.messages.AcknowledgeMessage");
inline const QString ErrorMessage = QStringLiteral("flex.messaging.messages.ErrorMessage");
inline const QString AsyncMessage = QStringLiteral("flex.messaging.messages.AsyncMessage");
inline const QString AcknowledgeMessageExt = QStringLiteral("DSK");
inline const QString AsyncMessageExt = QStringLiteral("DSA");
inline const QString CommandMessageExt = QStringLiteral("DSC");
inline const QString ArrayCollection = QStringLiteral("flex.messaging.io.ArrayCollection");
inline const QString ArrayList = QStringLiteral("flex.messaging.io.ArrayList");
inline const QString ObjectProxy = QStringLiteral("flex.messaging.io.ObjectProxy");
inline const QString MessagePerformanceInfo = QStringLiteral("flex.messaging.messages.MessagePerformanceInfo");
} // namespace alias

// Header names the remoting layer uses.
namespace header {
inline const QString DSId = QStringLiteral("DSId");
inline const QString DSEndpoint = QStringLiteral("DSEndpoint");
} // namespace header

// A new upper-case UUID text, as message ids are written.
QString createMessageId();

class AbstractMessage : public Object {
public:
    AbstractMessage();

    Value body;            // anything; an empty anonymous object by default
    Value clientId;        // null or a text
    QString destination;   // "" by default
    Value headers;         // an anonymous dynamic object
    QString messageId;     // a new UUID by default
    double timestamp = 0;
    double timeToLive = 0;

    // Reads a header; undefined when absent.
    Value header(const QString &name) const;
    // Sets a header, creating the headers object when there is none.
    void setHeader(const QString &name, const Value &value);

    QStringList sealedMemberNames() const override;
    Value sealedMember(int index) const override;
    Value member(const QString &name) const override;
    bool setMember(const QString &name, const Value &value, QString *error) override;

protected:
    // Each class answers and takes its own members, then asks its base.
    virtual bool getField(const QString &name, Value &out) const;
    // 1 taken, 0 not a member of this class, -1 refused (error set).
    virtual int setField(const QString &name, const Value &value, QString *error);
    virtual const QStringList &memberNames() const = 0;

    // The small form's levels.
    bool readExternalBase(ExternalInput &in);
    void writeExternalBase(ExternalOutput &out) const;
};

class RemotingMessage : public AbstractMessage {
public:
    QString operation;     // "" by default
    Value source = Value(nullptr);

    QString className() const override { return alias::RemotingMessage; }
protected:
    bool getField(const QString &name, Value &out) const override;
    int setField(const QString &name, const Value &value, QString *error) override;
    const QStringList &memberNames() const override;
};

class AsyncMessage : public AbstractMessage {
public:
    QString correlationId;  // "" by default

    QString className() const override { return alias::AsyncMessage; }
protected:
    bool getField(const QString &name, Value &out) const override;
    int setField(const QString &name, const Value &value, QString *error) override;
    const QStringList &memberNames() const override;
    bool readExternalAsync(ExternalInput &in);
    void writeExternalAsync(ExternalOutput &out) const;
};

class AcknowledgeMessage : public AsyncMessage {
public:
    QString className() const override { return alias::AcknowledgeMessage; }
protected:
    bool readExternalAck(ExternalInput &in);
    void writeExternalAck(ExternalOutput &out) const;
};

class ErrorMessage : public AcknowledgeMessage {
public:
    QString faultCode;     // null by default
    QString faultString;
    QString faultDetail;
    Value rootCause = Value(nullptr);
    Value extendedData = Value(nullptr);

    QString className() const override { return alias::ErrorMessage; }
protected:
    bool getField(const QString &name, Value &out) const override;
    int setField(const QString &name, const Value &value, QString *error) override;
    const QStringList &memberNames() const override;
};

class CommandMessage : public AsyncMessage {
public:
    static constexpr int ClientPingOperation = 5;
    static constexpr int DisconnectOperation = 12;
    static constexpr int UnknownOperation = 10000;

    int operation = UnknownOperation;

    QString className() const override { return alias::CommandMessage; }
protected:
    bool getField(const QString &name, Value &out) const override;
    int setField(const QString &name, const Value &value, QString *error) override;
    const QStringList &memberNames() const override;
    bool readExternalCommand(ExternalInput &in);
    void writeExternalCommand(ExternalOutput &out) const;
};

// The small forms: the same messages, externalized.
class AcknowledgeMessageExt : public AcknowledgeMessage {
public:
    QString className() const override { return alias::AcknowledgeMessageExt; }
    bool isExternalizable() const override { return true; }
    void writeExternal(ExternalOutput &out) const override;
    bool readExternal(ExternalInput &in) override;
};

class AsyncMessageExt : public AsyncMessage {
public:
    QString className() const override { return alias::AsyncMessageExt; }
    bool isExternalizable() const override { return true; }
    void writeExternal(ExternalOutput &out) const override;
    bool readExternal(ExternalInput &in) override;
};

class CommandMessageExt : public CommandMessage {
public:
    QString className() const override { return alias::CommandMessageExt; }
    bool isExternalizable() const override { return true; }
    void writeExternal(ExternalOutput &out) const override;
    bool readExternal(ExternalInput &in) override;
};

// A list wrapper externalized as its source array, like ArrayCollection.
class ArrayList : public Object {
public:
    ArrayList() : m_source(Array::make()) {}
    explicit ArrayList(ArrayPtr source) : m_source(source ? std::move(source) : Array::make()) {}

    QString className() const override { return alias::ArrayList; }
    bool isExternalizable() const override { return true; }
    void writeExternal(ExternalOutput &out) const override { out.writeValue(Value(m_source)); }
    bool readExternal(ExternalInput &in) override;

    const ArrayPtr &source() const { return m_source; }
    void setSource(ArrayPtr s) { m_source = s ? std::move(s) : Array::make(); }

private:
    ArrayPtr m_source;
};

// An observable wrapper around one object, externalized as that object.
class ObjectProxy : public Object {
public:
    ObjectProxy() = default;
    explicit ObjectProxy(Value object) : object(std::move(object)) {}

    QString className() const override { return alias::ObjectProxy; }
    bool isExternalizable() const override { return true; }
    void writeExternal(ExternalOutput &out) const override { out.writeValue(object); }
    bool readExternal(ExternalInput &in) override { return in.readValue(object); }

    Value object = Value(nullptr);
};

// Class infos for the aliases above (className is the C++ class name).
ClassInfo classInfoFor(const QString &alias);

// Registers every alias of this file that nobody holds yet.
void registerMessagingAliases(ClassRegistry &registry = ClassRegistry::instance());

} // namespace amf
