// AMF3 value reader: any bytes; decoded values must round-trip.

#include "FuzzCheck.h"

#include "amf/Amf3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzInit();
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    amf::Value v;
    amf::DecodeError err;
    if (!amf::decodeAmf3(bytes, v, &err)) {
        checkError(err, size);
        return 0;
    }
    const QByteArray encoded = amf::encodeAmf3(v);
    amf::Value again;
    if (!amf::decodeAmf3(encoded, again, &err))
        fuzzFail("re-encoded value does not decode:", err.message());
    checkSame(v, again);
    // Equal values are not enough: the second encoding must match the first byte for byte. The
    // input itself is no yardstick, since AMF3 can write one value in several ways.
    if (amf::encodeAmf3(again) != encoded)
        fuzzFail("encoding is not stable");
    return 0;
}
