#pragma once
// Ending the application with an exit code (the home screen's Exit button).

namespace platform {

class ApplicationExit {
public:
    virtual ~ApplicationExit() = default;
    virtual void exit(int code) = 0;
};

// Leaves the event loop with the code; what follows the loop in main (the
// session's teardown) still runs.
class QtApplicationExit : public ApplicationExit {
public:
    void exit(int code) override;
};

} // namespace platform
