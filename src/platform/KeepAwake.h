#pragma once
// The system idle mode: keep the device awake, or let it sleep normally.

namespace platform {

class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    virtual void setKeepAwake(bool awake) = 0;
    virtual bool keepAwake() const = 0;
};

// Desktop systems have no portable call for this; the mode is kept and
// logged so the setting's effect can be seen.
class QtKeepAwake : public KeepAwake {
public:
    void setKeepAwake(bool awake) override;
    bool keepAwake() const override { return m_awake; }

private:
    bool m_awake = false;
};

} // namespace platform
