#pragma once

namespace remoting {

// The back office's fixed answer to `ping`: a connectivity check passes only
// when the answer is exactly this text. A setting of the deployment; the
// stand-in back office's demo data carries the same text.
inline constexpr const char *ServerGreeting = "Wrenfold back office ready";

} // namespace remoting
