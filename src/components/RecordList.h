#pragma once
// Strict reading of a list answer: the server is relied on to send a list
// collection of records of one class, and anything else (no list, a list
// holding a stray element) is a wrong answer the caller reports, never rows
// half read.

#include "amf/ArrayCollection.h"
#include "amf/Value.h"

#include <QList>

#include <memory>

namespace components {

// The answer's elements when it is a list collection (or a bare array) whose
// every element is a record of class T; false otherwise, leaving `out` alone.
template <typename T>
bool recordsOf(const amf::Value &answer, QList<std::shared_ptr<T>> *out)
{
    amf::ArrayPtr items;
    if (auto ac = answer.objectAs<amf::ArrayCollection>())
        items = ac->source();
    else if (answer.isArray())
        items = answer.arrayValue();
    if (!items)
        return false;
    QList<std::shared_ptr<T>> records;
    records.reserve(items->dense.size());
    for (const amf::Value &item : items->dense) {
        auto record = item.objectAs<T>();
        if (!record)
            return false;
        records.append(std::move(record));
    }
    *out = std::move(records);
    return true;
}

} // namespace components
