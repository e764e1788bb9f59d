/*
 * Turns decoded AMF values and packets into indented text, in two passes through one Printer. The
 * first pass counts how often each shared value occurs, and the second writes the lines, giving a
 * number to values that occur again and a short back reference at later occurrences. Both passes
 * recognise a value by its address, so the values must stay alive and unchanged between them.
 * Counting has to finish before writing starts, because the first printing of a value must already
 * know whether another follows. Secret members are left out of both passes, apart from a
 * placeholder line.
 */
#include "AmfText.h"

#include "amf/ArrayCollection.h"
#include "amf/Messages.h"
#include "amf/NumberText.h"
#include "valueObjects/RecordLookup.h"

#include <QDateTime>
#include <QHash>

#include <cmath>

namespace amfdump {

namespace {

// An array of exactly 32 bytes prints whole; from 33 on the hex is cut and "..." follows. The help
// text states the same number.
constexpr int BytePrefix = 32;
// Texts at least this long that the input refers to again print once: a
// small input may name one long text thousands of times.
constexpr int SharedTextMin = 64;

// What names a text that may print once: its storage, which the copies a
// reference makes share. XML is an object on the wire, so any XML referred to
// again prints once; an XML document and an E4X XML never share a name.
const void *sharedText(const amf::Value &v)
{
    if (v.isXml()) {
        const QString &text = v.stringValue();
        // Empty strings can share one static buffer, so an address would tie unrelated XML values
        // together. Null means the value prints in full each time.
        if (text.isEmpty())
            return nullptr;
        // Characters take two bytes and start at even addresses, so adding one byte for a document
        // gives an odd key that no text start can equal. The pointer serves as a key and is not
        // read through.
        return reinterpret_cast<const char *>(text.constData()) + (v.xmlValue().document ? 1 : 0);
    }
    // The size counts UTF-16 units: a string of 63 prints in full at each occurrence, one of 64
    // can be shared.
    if (!v.isString() || v.stringValue().size() < SharedTextMin)
        return nullptr;
    return v.stringValue().constData();
}

// Escapes line breaks and other control characters, so a text cannot break the one-line-per-entry
// layout. Characters beyond ASCII pass through as they are.
QString quoted(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (QChar c : s) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

QString doubleText(double d)
{
    // A whole number such as 42 comes out as 42.0. Text with a point or an exponent is already
    // distinct, and NaN and the infinities are left alone.
    QString t = amf::numberToText(d);
    // Mark whole doubles so they read apart from integers.
    if (std::isfinite(d) && !t.contains(u'.') && !t.contains(u'e'))
        t += QLatin1String(".0");
    // Zero and negative zero compare equal, so only the sign bit tells them apart.
    if (d == 0 && std::signbit(d))
        t = QStringLiteral("-0.0");
    return t;
}

// One Printer serves one output: its tables are never reset, so numbers run on across all values
// passed to it. Call count() on every root before the first value().
class Printer {
public:
    QString out;

    // First pass: which composite values occur more than once, so only those
    // carry a &N tag.
    void count(const amf::Value &v)
    {
        // Shared text has nothing beneath it, so counting it is enough.
        if (const void *text = sharedText(v)) {
            ++m_counts[text];
            return;
        }
        const void *p = v.isArray() ? static_cast<const void *>(v.arrayValue().get())
                      : v.isObject() ? static_cast<const void *>(v.objectValue().get())
                      : v.isByteArray() ? static_cast<const void *>(v.byteArrayValue().get())
                      : nullptr;
        // Numbers, short strings and other plain values have no identity to track and print in
        // full each time.
        if (!p)
            return;
        // The count goes up before the children are visited, and only the first visit descends. An
        // array that contains itself therefore reaches a count of 2 and stops there instead of
        // recursing forever.
        if (m_counts[p]++ > 0)
            return;
        if (v.isArray()) {
            for (const auto &kv : v.arrayValue()->associative)
                count(kv.second);
            for (const auto &e : v.arrayValue()->dense)
                count(e);
        } else if (v.isObject()) {
            const amf::ObjectPtr &o = v.objectValue();
            // Wrappers are opened so that what they hold is counted too, since object() prints the
            // held value.
            if (auto c = std::dynamic_pointer_cast<amf::ArrayCollection>(o))
                count(amf::Value(c->source()));
            else if (auto l = std::dynamic_pointer_cast<amf::ArrayList>(o))
                count(amf::Value(l->source()));
            else if (auto x = std::dynamic_pointer_cast<amf::ObjectProxy>(o))
                count(x->object);
            const QString alias = o->className();
            const QStringList names = o->sealedMemberNames();
            for (int i = 0; i < names.size(); ++i) {
                // Hidden members print no value, so they must not be counted. Otherwise a value
                // seen once in the open and once in a hidden member would carry a &N that nothing
                // refers to.
                if (!valueObjects::isSecretMember(alias, names.at(i)))
                    count(o->sealedMember(i));
            }
            for (const auto &kv : o->dynamicMembers()) {
                if (!valueObjects::isSecretMember(alias, kv.first))
                    count(kv.second);
            }
        }
    }

    void line(int indent, const QString &text)
    {
        out += QString(indent * 2, u' ');
        out += text;
        out += u'\n';
    }

    // Writes `prefix` followed by the value; composite values continue on
    // the following lines, one level deeper.
    void value(int indent, const QString &prefix, const amf::Value &v)
    {
        using T = amf::Value::Type;
        // Shared kinds follow one order: seen() first, which may write the back reference and end
        // the case, then tag() for the number, then the text.
        switch (v.type()) {
        case T::Undefined: line(indent, prefix + QLatin1String("undefined")); return;
        case T::Null: line(indent, prefix + QLatin1String("null")); return;
        case T::Boolean: line(indent, prefix + (v.boolValue() ? QLatin1String("true") : QLatin1String("false"))); return;
        case T::Integer: line(indent, prefix + QString::number(v.intValue())); return;
        case T::Double: line(indent, prefix + doubleText(v.doubleValue())); return;
        case T::String: {
            const void *text = sharedText(v);
            // A short string has a null key, which skips both the lookup and the tag.
            if (text && !seen(text, indent, prefix))
                return;
            line(indent, prefix + (text ? tag(text) : QString()) + quoted(v.stringValue()));
            return;
        }
        case T::Date: {
            const double ms = v.dateValue().millis;
            QString when;
            // The check keeps NaN, infinities and huge values away from the cast to qint64, where
            // the result would be undefined. Those dates print their number alone; 0 gains
            // (1970-01-01T00:00:00.000Z).
            if (std::isfinite(ms) && std::fabs(ms) < 8.64e15)
                when = QStringLiteral(" (%1)").arg(QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC).toString(Qt::ISODateWithMs));
            line(indent, prefix + QLatin1String("date ") + amf::numberToText(ms) + when);
            return;
        }
        case T::Xml: {
            const void *text = sharedText(v);
            if (text && !seen(text, indent, prefix))
                return;
            line(indent, prefix + (text ? tag(text) : QString())
                             + (v.xmlValue().document ? QLatin1String("xmldocument ") : QLatin1String("xml "))
                             + quoted(v.stringValue()));
            return;
        }
        case T::ByteArray: {
            const QByteArray &d = v.byteArrayValue()->data;
            if (!seen(v.byteArrayValue().get(), indent, prefix))
                return;
            // The length is that of the whole array even when the hex is cut: 40 bytes give
            // bytes[40], 64 hex digits and "...".
            QString text = prefix + tag(v.byteArrayValue().get()) + QStringLiteral("bytes[%1]").arg(d.size());
            if (!d.isEmpty())
                text += u' ' + QString::fromLatin1(d.left(BytePrefix).toHex()) + (d.size() > BytePrefix ? QLatin1String("...") : QLatin1String(""));
            line(indent, text);
            return;
        }
        case T::Array: {
            const amf::Array &a = *v.arrayValue();
            // Marking the array as printed before its elements are written makes a cycle end in a
            // back reference. The address is the same one count() used.
            if (!seen(&a, indent, prefix))
                return;
            // The bracket counts dense elements only; two of them with one named entry give
            // "array[2] +1 named".
            line(indent, prefix + tag(&a) + QStringLiteral("array[%1]").arg(a.dense.size())
                             + (a.associative.isEmpty() ? QString() : QStringLiteral(" +%1 named").arg(a.associative.size())));
            for (const auto &kv : a.associative)
                value(indent + 1, quoted(kv.first) + QLatin1String(": "), kv.second);
            for (qsizetype i = 0; i < a.dense.size(); ++i)
                value(indent + 1, QStringLiteral("[%1] ").arg(i), a.dense.at(i));
            return;
        }
        case T::Object: object(indent, prefix, v.objectValue()); return;
        }
    }

private:
    // Occurrences found by count(), keyed by address; arrays, objects, byte arrays and long texts
    // share the table.
    QHash<const void *, int> m_counts;
    // Numbers handed out while printing, so they start at 1 and rise in the order in which the
    // output first shows the values.
    QHash<const void *, int> m_ids;
    QHash<const void *, bool> m_printed;

    // Composite values print once; later occurrences refer back by number.
    bool seen(const void *p, int indent, const QString &prefix)
    {
        if (m_printed.value(p)) {
            line(indent, prefix + QStringLiteral("*%1 (shown above)").arg(m_ids.value(p)));
            return false;
        }
        m_printed.insert(p, true);
        return true;
    }
    // Call it once per value, after seen() has let it through, since every call for a repeated
    // value takes a new number. A value that occurs once gets an empty string and uses up no
    // number.
    QString tag(const void *p)
    {
        if (m_counts.value(p) < 2)
            return {};
        const int id = int(m_ids.size()) + 1;
        m_ids.insert(p, id);
        return QStringLiteral("&%1 ").arg(id);
    }

    void object(int indent, const QString &prefix, const amf::ObjectPtr &o)
    {
        if (!seen(o.get(), indent, prefix))
            return;
        const QString alias = o->className();
        QString head = prefix + tag(o.get()) + QLatin1String("object ")
            + (alias.isEmpty() ? QStringLiteral("<anonymous>") : alias);
        if (o->isExternalizable())
            head += QLatin1String(" externalizable");
        if (o->isDynamic())
            head += QLatin1String(" dynamic");
        line(indent, head);
        // For the known wrappers only the held value is shown, not their members; an
        // externalizable object of another class falls through to its member list.
        if (o->isExternalizable()) {
            if (auto c = std::dynamic_pointer_cast<amf::ArrayCollection>(o))
                value(indent + 1, QStringLiteral("source = "), amf::Value(c->source()));
            else if (auto l = std::dynamic_pointer_cast<amf::ArrayList>(o))
                value(indent + 1, QStringLiteral("source = "), amf::Value(l->source()));
            else if (auto p = std::dynamic_pointer_cast<amf::ObjectProxy>(o))
                value(indent + 1, QStringLiteral("object = "), p->object);
            else
                members(indent, o);  // the small message forms expose their members
            return;
        }
        members(indent, o);
    }

    // Takes the indent of the object's own line and writes one level deeper. Sealed members use "
    // = " and dynamic ones " := ", so the two can be told apart.
    void members(int indent, const amf::ObjectPtr &o)
    {
        const QString alias = o->className();
        const QStringList names = o->sealedMemberNames();
        for (int i = 0; i < names.size(); ++i) {
            // The decision depends on the class alias together with the member name. A hidden
            // value never reaches value(), so nothing nested in it is printed either.
            if (valueObjects::isSecretMember(alias, names.at(i)))
                line(indent + 1, names.at(i) + QLatin1String(" = <hidden>"));
            else
                value(indent + 1, names.at(i) + QLatin1String(" = "), o->sealedMember(i));
        }
        for (const auto &kv : o->dynamicMembers()) {
            if (valueObjects::isSecretMember(alias, kv.first))
                line(indent + 1, kv.first + QLatin1String(" := <hidden>"));
            else
                value(indent + 1, kv.first + QLatin1String(" := "), kv.second);
        }
    }
};

} // namespace

QString valueText(const amf::Value &v)
{
    Printer p;
    // Without this pass a repeated value would print no &N, and its back references would read *0.
    p.count(v);
    p.value(0, QString(), v);
    return p.out;
}

QString packetText(const amf::Packet &packet)
{
    Printer p;
    // All headers and bodies are counted before any line is written, so a value first shown in a
    // header and used again in a body gets its number in the header.
    for (const amf::Header &h : packet.headers)
        p.count(h.value);
    for (const amf::Body &b : packet.bodies)
        p.count(b.value);
    p.line(0, QStringLiteral("packet version %1, %2 header(s), %3 body(ies)")
                  .arg(packet.version).arg(packet.headers.size()).arg(packet.bodies.size()));
    for (const amf::Header &h : packet.headers) {
        p.line(0, QStringLiteral("header %1%2").arg(quoted(h.name), h.mustUnderstand ? QStringLiteral(" must-understand") : QString()));
        p.value(1, QString(), h.value);
    }
    for (const amf::Body &b : packet.bodies) {
        p.line(0, QStringLiteral("body target %1 response %2").arg(quoted(b.targetUri), quoted(b.responseUri)));
        p.value(1, QString(), b.value);
    }
    return p.out;
}

// The limits of 32 bytes and 64 characters and the line forms are written out here by hand, so a
// change to the printing code needs the same change in this text.
QString helpText()
{
    return QStringLiteral(
        "Usage: amfdump [--packet | --amf3] [FILE]\n"
        "\n"
        "Prints an AMF0 remoting packet (--packet) or one bare AMF3 value (--amf3,\n"
        "as in the settings file) read from FILE, or from standard input when no\n"
        "FILE is given, as readable text. Without either flag the form is guessed:\n"
        "input starting with the bytes 00 00 or 00 03 is read as a packet, anything\n"
        "else as an AMF3 value.\n"
        "\n"
        "Output (UTF-8, two spaces of indent per level):\n"
        "  packet version V, H header(s), B body(ies)\n"
        "  header \"NAME\" [must-understand]     its value on the next lines\n"
        "  body target \"URI\" response \"URI\"  its value on the next lines\n"
        "Values:\n"
        "  undefined, null, true, false\n"
        "  42                 an integer\n"
        "  42.0, 0.1, NaN     a double (whole doubles end in .0), shortest exact form\n"
        "  \"text\"             a string, with \\\" \\\\ \\n \\r \\t \\uXXXX escapes\n"
        "  date MS (ISO)      milliseconds since 1970 UTC and the same in ISO 8601\n"
        "  xml \"...\", xmldocument \"...\"\n"
        "  bytes[LEN] HEX     a byte array: length and the first 32 bytes in hex\n"
        "                     (\"...\" when longer)\n"
        "  array[LEN] +K named\n"
        "                     then \"key\": VALUE per named entry and [i] VALUE per\n"
        "                     element\n"
        "  object ALIAS [externalizable] [dynamic]\n"
        "                     ALIAS is <anonymous> for plain objects; then one line\n"
        "                     per member in wire order: name = VALUE (sealed),\n"
        "                     name := VALUE (dynamic); collections show source = ...,\n"
        "                     proxies object = ...; a password member of a\n"
        "                     known record (an operator's pswd) shows as <hidden>\n"
        "  &N                 in front of an array, object, byte array or XML that\n"
        "                     occurs more than once (resolved references), or of a\n"
        "                     text of 64 or more characters sent once and referred\n"
        "                     to again; it prints in full the first time and as\n"
        "                     *N (shown above) after\n"
        "\n"
        "Exit status: 0 when the input decoded; 1 with one line \"amfdump: WHAT at\n"
        "byte OFFSET\" on standard error when it did not; 2 for usage or read errors.\n");
}

} // namespace amfdump
