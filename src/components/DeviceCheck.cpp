/*
 * Sorts an answer by trying it as a device record first and only then testing for null or
 * undefined, so whatever is left counts as NotADevice.
 */
#include "DeviceCheck.h"

#include "remoting/PendingCall.h"
#include "valueObjects/AndroidDeviceVO.h"

namespace components {

DeviceCheck DeviceCheck::fromAnswer(const amf::Value &answer)
{
    DeviceCheck check;
    check.device = remoting::recordOf<valueObjects::AndroidDeviceVO>(answer);
    if (check.device)
        check.outcome = Outcome::Device;
    else if (answer.isNull() || answer.isUndefined())
        check.outcome = Outcome::Unknown;
    else
        check.outcome = Outcome::NotADevice;
    return check;
}

} // namespace components
