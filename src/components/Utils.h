#pragma once
#include <QString>

namespace components {

class Utils {
public:
    // The name the to-do list shows for a job's document type. The type is
    // unsigned, so a negative type arrives as a large value: "Undefined".
    static QString documentTypeName(quint32 dType);
};

} // namespace components
