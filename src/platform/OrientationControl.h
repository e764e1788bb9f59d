#pragma once
// Whether the screen follows the device's rotation (automatic) or stays
// locked in portrait: setAutoOrients(false) is the portrait lock.

namespace platform {

class OrientationControl {
public:
    virtual ~OrientationControl() = default;
    virtual void setAutoOrients(bool autoOrients) = 0;
    virtual bool autoOrients() const = 0;
};

// A desktop window does not rotate; the choice is kept and logged so its
// effect can be seen.
class QtOrientationControl : public OrientationControl {
public:
    void setAutoOrients(bool autoOrients) override;
    bool autoOrients() const override { return m_auto; }

private:
    bool m_auto = true;
};

} // namespace platform
