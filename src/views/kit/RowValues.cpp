/*
 * Reads list rows by member name, with undefined standing in for a missing object so that callers
 * fall through to a default.
 */
#include "RowValues.h"

#include "KitImages.h"

#include "amf/NumberText.h"

using namespace Qt::StringLiterals;

namespace views {

amf::Value memberOf(const amf::Value &v, const QString &name)
{
    return v.isObject() && v.objectValue() ? v.objectValue()->member(name) : amf::Value();
}

amf::Value jobMember(const amf::Value &row, const QString &name)
{
    // Without an object in `workdoc` this gives undefined.
    return memberOf(memberOf(row, u"workdoc"_s), name);
}

QString rowText(const amf::Value &v, const QString &missing)
{
    if (v.isString())
        return v.stringValue();
    if (v.isNumber())
        return amf::numberToText(v.toNumber());
    return missing;
}

QString jobTypeIcon(const amf::Value &row)
{
    const amf::Value type = jobMember(row, u"docType"_s);
    // A docType sent as text "1" gets the collection image.
    return type.isNumber() && type.toNumber() == 1 ? images::delivery : images::collection;
}

} // namespace views
