#pragma once
// What the server said about a device name: the one reading of a
// `verifyDeviceName` answer for the start-up check and the settings screen.

#include "amf/Value.h"

#include <QString>

#include <memory>

namespace valueObjects {
class AndroidDeviceVO;
}

namespace components {

struct DeviceCheck {
    enum class Outcome {
        Device,       // a device record: the server knows the name
        Unknown,      // no record: the server does not know the name
        NotADevice,   // an answer that is not a device record
        Fault,        // no answer: a fault or the deadline
    };
    Outcome outcome = Outcome::Fault;
    std::shared_ptr<valueObjects::AndroidDeviceVO> device;
    QString message;  // why there is no device record; empty with one

    // The outcome and record of an answer (no message).
    static DeviceCheck fromAnswer(const amf::Value &answer);
};

} // namespace components
