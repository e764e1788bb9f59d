#pragma once
// Readable, stable text for decoded AMF: what amfdump prints.

#include "amf/Amf0Packet.h"
#include "amf/Value.h"

#include <QString>

namespace amfdump {

QString valueText(const amf::Value &v);
QString packetText(const amf::Packet &p);

// The help text, which documents the output format.
QString helpText();

} // namespace amfdump
