#pragma once
// Reading SQLite column values into record fields, shared by the job
// database and the diagnostic upload. The column's storage class decides:
// numbers convert the way the records convert them (ECMAScript ToInt32 for
// int fields, the shortest round-trip text for text fields).

#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include "amf/Value.h"

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace components::sqlvalues {

// ECMAScript ToInt32: what an int field makes of any number.
qint32 toInt32(double d);
// int fields: NULL is 0, a fraction is cut off, a text is read as a number.
qint32 intOf(const QVariant &v);
// Number fields: NULL is "not set" (NaN), a text is read as a number.
double numberOf(const QVariant &v);
// Number fields read back from the job database: NULL is 0.
double numberOrZeroOf(const QVariant &v);
// Text fields: NULL stays null, a number becomes its shortest text.
QString textOf(const QVariant &v);
// A number kept as text: the text of the stored number; `whenNull` for NULL;
// a text the engine kept as text comes back as it was.
QString numberTextOf(const QVariant &v, const QString &whenNull);
amf::ByteArrayPtr bytesOf(const QVariant &v);

// Column positions of one result, looked up once per query.
class Columns {
public:
    Columns(const QSqlQuery &q, std::initializer_list<const char *> names)
    {
        const QSqlRecord rec = q.record();
        for (const char *n : names)
            m_index.push_back({n, rec.indexOf(QLatin1String(n))});
    }
    int operator[](const char *name) const
    {
        for (const auto &[n, i] : m_index) {
            if (n == name || std::strcmp(n, name) == 0)
                return i;
        }
        return -1;
    }

    // The row's value of that column; NULL when the result has no such column.
    QVariant value(const QSqlQuery &q, const char *name) const
    {
        const int i = (*this)[name];
        return i < 0 ? QVariant() : q.value(i);
    }

private:
    std::vector<std::pair<const char *, int>> m_index;
};

} // namespace components::sqlvalues
