#pragma once
// The remoting envelope over the codec: the messages a client sends, the
// AMF0 packet that carries one of them, and the reading of an answer packet.
// Both the channel and the stand-in back office use these, so the two agree
// on the wire form by construction; fixed byte vectors in the tests keep it
// from drifting.

#include "amf/Value.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace remoting {

namespace msg {
inline constexpr const char *RemotingMessage = "flex.messaging.messages.RemotingMessage";
inline constexpr const char *CommandMessage = "flex.messaging.messages.CommandMessage";
inline constexpr const char *AcknowledgeMessage = "flex.messaging.messages.AcknowledgeMessage";
inline constexpr const char *ErrorMessage = "flex.messaging.messages.ErrorMessage";
inline constexpr int ClientPingOperation = 5;
} // namespace msg

// A RemotingMessage with the arguments in order.
amf::Value makeRemotingMessage(const QString &destination, const QString &operation,
                               const QList<amf::Value> &arguments, const QString &messageId,
                               const QString &clientId, const QString &flexClientId,
                               const QString &channelId);
// The client ping of the channel handshake (CommandMessage operation 5).
amf::Value makeClientPing(const QString &messageId);
// An AcknowledgeMessage answering `correlationId` with `body`; `flexClientId`
// goes into the DSId header when not empty (the handshake's answer).
amf::Value makeAcknowledge(const amf::Value &body, const QString &correlationId,
                           const QString &clientId, const QString &flexClientId = QString());
amf::Value makeError(const QString &correlationId, const QString &faultCode,
                     const QString &faultString, const QString &faultDetail);

struct PacketBody {
    QString target;
    QString response;
    amf::Value value;
};

// An AMF0 packet (version 3, no headers) with the given bodies; each body's
// value is written as AMF3 (the 0x11 switch), a request's wrapped in a strict
// array of one element.
QByteArray encodeRequestPacket(const amf::Value &message, const QString &responseUri);
QByteArray encodeAnswerPacket(const QList<PacketBody> &bodies);

// Reads a packet; false with *error set when it is malformed, announces
// more than maxBodies bodies (when >= 0), or would hold more than
// memoryBudget bytes decoded (when >= 0; else as amf::Amf3Reader sizes it).
// A request body holding a strict array of one message is unwrapped to the
// message.
bool decodePacket(const QByteArray &bytes, QList<PacketBody> *bodies, QString *error, int maxBodies = -1,
                  qsizetype memoryBudget = -1);

// Reading a decoded message object by member name.
QString textMember(const amf::Value &message, const char *name);
amf::Value member(const amf::Value &message, const char *name);
QString className(const amf::Value &value);

} // namespace remoting
