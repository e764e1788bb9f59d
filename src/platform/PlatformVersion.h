#pragma once
// The platform version string: an operating-system code ("AND", "IOS",
// "QNX", "LNX", "WIN", "MAC") followed by the runtime's version, as the
// update check and the home screen read it.

#include <QString>

namespace platform {

class PlatformVersion {
public:
    virtual ~PlatformVersion() = default;
    virtual QString version() const = 0;
};

class QtPlatformVersion : public PlatformVersion {
public:
    QString version() const override;
};

} // namespace platform
