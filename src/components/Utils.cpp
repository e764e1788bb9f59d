/*
 * Turns a job's document type number into display text: 6 gives "N/A", while 0 and anything above
 * 7 give "Undefined".
 */
#include "Utils.h"

namespace components {

QString Utils::documentTypeName(quint32 dType)
{
    switch (dType) {
    case 1:
    case 3:
    case 5: return QStringLiteral("Delivery");
    case 2:
    case 7: return QStringLiteral("Collection");
    case 4: return QStringLiteral("Changeover");
    case 6: return QStringLiteral("N/A");
    default: return QStringLiteral("Undefined");
    }
}

} // namespace components
