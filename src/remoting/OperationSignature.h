#pragma once
// The server operations as data: name, argument kinds and declared result.
// The table itself is generated from schema/operations.* so the facade, the
// conversion of answers and the stand-in back office's argument check all
// read the same description.

#include "amf/Value.h"

#include <QList>
#include <QString>

namespace remoting {

enum class ArgKind {
    Int,        // an AMF3 integer
    String,     // a text (or null)
    Boolean,
    Record,     // one typed record of `type` (or null)
    Collection, // an ArrayCollection of `type` records; empty type: any element
};

enum class ResultKind {
    None,      // nothing declared: the raw answer passes through
    String,
    Int,
    Boolean,
    ByteArray,
    Record,    // one record of `type` (or null)
    List,      // a list of `type` records
};

struct ArgSpec {
    ArgKind kind = ArgKind::Int;
    QString type;  // record class name for Record / Collection elements
    QString alias; // its wire alias
    QString name;  // documentation only ("deviceId")
};

struct ResultSpec {
    ResultKind kind = ResultKind::None;
    QString type;  // record class name for Record / List
    QString alias; // its wire alias
    // false when the record class does not exist in this program: the answer
    // is checked by its alias only and passed through as decoded.
    bool typed = false;
};

struct OperationSignature {
    QString name;
    QList<ArgSpec> args;
    ResultSpec result;
};

// Every operation of the "EJBFacade" destination, in declaration order.
const QList<OperationSignature> &operationTable();
// The operation of that name, or nullptr.
const OperationSignature *findOperation(const QString &name);

// What kind of value this is, for fault and error texts ("a String",
// or the class alias of a typed object).
QString describeValue(const amf::Value &v);

// Empty when `arguments` fit the operation (their count, and each one's kind:
// an int, a text or null, a Boolean, a record of the declared alias or null,
// an ArrayCollection whose items are all of the declared alias); otherwise
// what is wrong, naming the argument. The server's check of every call, and
// the test stand-ins' of theirs.
QString checkArguments(const OperationSignature &op, const QList<amf::Value> &arguments);

QString argKindName(ArgKind kind);
QString resultKindName(ResultKind kind);

} // namespace remoting
