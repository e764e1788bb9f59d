#pragma once
// What a failed server call reports: the fault code, its text and detail as
// the server or the client side gave them, and which kind of failure it was,
// so callers and tests can tell a time-out from a refusal without parsing text.

#include <QMetaType>
#include <QString>

namespace remoting {

struct Fault {
    enum class Kind {
        NoChannel,     // the facade has no usable channel (nothing was sent)
        Network,       // the request could not be carried (refused, reset, closed)
        HttpStatus,    // an HTTP answer other than 200
        Redirect,      // a 3xx answer; redirects are never followed
        NotAmf,        // the answer is not an AMF packet
        Decode,        // the packet is AMF but malformed or holds no usable message
        Mismatch,      // the answer belongs to another request (correlationId)
        Server,        // the server answered with an ErrorMessage
        ResultType,    // the answer is not of the operation's declared result type
        Timeout,       // the channel's request time-out passed
        TooLarge,      // the answer is over the channel's answer limit
        UnknownOperation, // the operation is not in the table (nothing was sent)
    };

    Kind kind = Kind::Server;
    QString faultCode;
    QString faultString;
    QString faultDetail;

    // Client-side fault codes.
    static constexpr const char *MessageSend = "Client.Error.MessageSend";
    static constexpr const char *DeliveryInDoubt = "Client.Error.DeliveryInDoubt";
    static constexpr const char *RequestTimeout = "Client.Error.RequestTimeout";
    static constexpr const char *UnexpectedResult = "Client.Error.UnexpectedResult";

    // One line for the trace: "code: text (detail)".
    QString toString() const;
};

QString faultKindName(Fault::Kind kind);

} // namespace remoting

Q_DECLARE_METATYPE(remoting::Fault)
