#pragma once
// Setting up the device from the command line, without a window: the same
// proof as the settings screen (ping the server, then verify the name on it,
// then fetch the server's settings), saved to the same settings store. Used
// by the run script so a first run lands on a working home screen.

#include <QString>

class QTextStream;

namespace platform {
class TimerSource;
}

namespace app {

// A call that has not ended by then is given up.
inline constexpr int ConfigureDeadlineMs = 20000;

// Proves and stores address, port and device in `directory`; prints each
// step to `out` and what went wrong to `err`. Answers the exit code: 0 when
// the device is verified and stored, 1 otherwise (a failed settings fetch
// is reported but does not undo a verified device).
int configureDevice(const QString &directory, const QString &address, const QString &port, const QString &device,
                    platform::TimerSource &timers, QTextStream &out, QTextStream &err);

// Prints the stored device name; 0 when a device name and a valid server are
// stored, 1 otherwise.
int printStoredDevice(const QString &directory, QTextStream &out);

} // namespace app
