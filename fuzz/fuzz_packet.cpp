// AMF0 packet reader: any bytes; decoded packets must round-trip.

#include "FuzzCheck.h"

#include "amf/Amf0Packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzInit();
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    amf::Packet p;
    amf::DecodeError err;
    if (!amf::decodePacket(bytes, p, &err)) {
        checkError(err, size);
        return 0;
    }
    const QByteArray encoded = amf::encodePacket(p);
    amf::Packet again;
    if (!amf::decodePacket(encoded, again, &err))
        fuzzFail("re-encoded packet does not decode:", err.message());
    // The counts are compared first because the loops below index both packets with positions
    // taken from `p`.
    if (again.version != p.version || again.headers.size() != p.headers.size() || again.bodies.size() != p.bodies.size())
        fuzzFail("packet shape changed");
    for (qsizetype i = 0; i < p.headers.size(); ++i) {
        if (again.headers[i].name != p.headers[i].name || again.headers[i].mustUnderstand != p.headers[i].mustUnderstand)
            fuzzFail("header changed");
        // Values are compared by content, through whatever they nest, and a mismatch reports where
        // it was found.
        checkSame(p.headers[i].value, again.headers[i].value);
    }
    for (qsizetype i = 0; i < p.bodies.size(); ++i) {
        if (again.bodies[i].targetUri != p.bodies[i].targetUri || again.bodies[i].responseUri != p.bodies[i].responseUri)
            fuzzFail("body URIs changed");
        checkSame(p.bodies[i].value, again.bodies[i].value);
    }
    // Compared with the first encoding, not with the input: the reader skips over the length
    // fields it is given and the writer computes its own, so an accepted input may legitimately
    // differ from its re-encoding.
    if (amf::encodePacket(again) != encoded)
        fuzzFail("encoding is not stable");
    return 0;
}
