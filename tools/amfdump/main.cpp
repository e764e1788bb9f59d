// amfdump: prints an AMF0 remoting packet or a bare AMF3 value as text.

#include "AmfText.h"

#include "amf/Amf0Packet.h"
#include "amf/Amf3.h"
#include "amf/Messages.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

// Encodes the text as UTF-8 and writes it by byte count, so an embedded NUL does not cut the
// output short.
void print(FILE *to, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    fwrite(utf8.constData(), 1, size_t(utf8.size()), to);
}

// Returns the exit status so that main can report and leave in one statement; 2 covers bad
// arguments and unreadable input, while 1 is kept for input that fails to decode.
int usage(const QString &why)
{
    print(stderr, QStringLiteral("amfdump: %1\nUsage: amfdump [--packet | --amf3] [FILE]\n").arg(why));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    enum class Form { Guess, Packet, Amf3 } form = Form::Guess;
    QString path;
    const QStringList args = app.arguments().mid(1);
    for (const QString &a : args) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            print(stdout, amfdump::helpText());
            return 0;
        }
        if (a == QLatin1String("--packet") || a == QLatin1String("--amf3")) {
            const Form f = a == QLatin1String("--packet") ? Form::Packet : Form::Amf3;
            // Repeating the same option is accepted; only a switch from one form to the other is
            // refused.
            if (form != Form::Guess && form != f)
                return usage(QStringLiteral("--packet and --amf3 exclude each other"));
            form = f;
        } else if (a.startsWith(u'-') && a != QLatin1String("-")) {
            // A lone "-" is not an option: it falls through to the path and later selects standard
            // input.
            return usage(QStringLiteral("unknown option %1").arg(a));
        } else if (path.isNull()) {
            path = a;
        } else {
            return usage(QStringLiteral("more than one file given"));
        }
    }

    QFile file;
    bool opened;
    if (path.isNull() || path == QLatin1String("-")) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened)
        return usage(QStringLiteral("cannot read %1: %2").arg(path.isNull() ? QStringLiteral("standard input") : path, file.errorString()));
    const QByteArray bytes = file.readAll();

    amf::registerMessagingAliases();

    if (form == Form::Guess) {
        // The size test comes first because at(1) needs two bytes. Input starting 00 03 is taken
        // as a packet, while 0A 0B, or a single 00, is decoded as AMF3. An explicit option skips
        // this guess.
        const bool looksLikePacket = bytes.size() >= 2 && bytes.at(0) == 0 && (bytes.at(1) == 0 || bytes.at(1) == 3);
        form = looksLikePacket ? Form::Packet : Form::Amf3;
    }

    amf::DecodeError err;
    if (form == Form::Packet) {
        amf::Packet packet;
        if (amf::decodePacket(bytes, packet, &err)) {
            print(stdout, amfdump::packetText(packet));
            return 0;
        }
    } else {
        amf::Value value;
        if (amf::decodeAmf3(bytes, value, &err)) {
            print(stdout, amfdump::valueText(value));
            return 0;
        }
    }
    // Reached only when the chosen decoder fails, since each success has already returned 0.
    print(stderr, QStringLiteral("amfdump: %1\n").arg(err.message()));
    return 1;
}
