/*
 * Builds the version string from the operating system's product type and the Qt version.
 */
#include "PlatformVersion.h"

#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace platform {

QString QtPlatformVersion::version() const
{
    const QString type = QSysInfo::productType();
    QString code;
    if (type == "android"_L1)
        code = u"AND"_s;
    else if (type == "ios"_L1)
        code = u"IOS"_s;
    else if (type == "windows"_L1)
        code = u"WIN"_s;
    else if (type == "macos"_L1 || type == "osx"_L1)
        code = u"MAC"_s;
    else
        code = u"LNX"_s;
    // These are the Qt numbers from compile time: 6.5.3 on Android gives "AND 6,5,3,0". A type not
    // matched above, such as a Linux distribution's name, gives LNX.
    return code + u' ' + QString::number(QT_VERSION_MAJOR) + u',' + QString::number(QT_VERSION_MINOR) + u','
        + QString::number(QT_VERSION_PATCH) + u",0"_s;
}

} // namespace platform
