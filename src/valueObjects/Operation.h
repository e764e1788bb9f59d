#pragma once
// The shape of a server operation as the schema states it: its name, its
// argument types and its result type. The table itself is generated from the
// `operation` entries of the schema (valueObjects/OperationTable.h, present
// once the schema has operations).

#include "valueObjects/Record.h"

#include <QString>

#include <vector>

namespace valueObjects {

struct WireType {
    enum class Kind : quint8 { Void, Int, Number, Boolean, String, ByteArray, Date, Object, Record, List };

    Kind kind = Kind::Void;
    // Record: the record class. List: the element's kind and, for a list of
    // records, the element class.
    DescriptorFn record = nullptr;
    Kind element = Kind::Void;
    QString text;  // as the schema writes it: "int", "list QueueIdVO", "HmheadVO"
};

struct OperationArgument {
    QString name;  // may be empty: the schema need not name arguments
    WireType type;
};

struct OperationDescriptor {
    QString name;
    std::vector<OperationArgument> arguments;
    WireType result;
};

} // namespace valueObjects
