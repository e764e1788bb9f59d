/*
 * Walks two value graphs in step and stops at the first difference, reporting where it lies.
 * deepEquals starts the recursion with an empty path and an empty set of pairs; compare extends
 * the path at each level and shares the one set across the whole walk. A false result passes
 * straight up through the callers, so the text in *where comes from the innermost mismatch.
 */
#include "ValueCompare.h"

#include "Amf3.h"

#include <QSet>

namespace amf {

namespace {

// Pairs of composites already compared (or being compared), and of long
// texts found equal: a value that refers to the same array twice, level after
// level, has exponentially many paths but only as many pairs as it has
// composites, and a text referred to thousands of times is compared once.
using Compared = QSet<std::pair<const void *, const void *>>;

bool compare(const Value &a, const Value &b, QString path, QString *where, int depth, Compared &done)
{
    // Returns false in every case, so a check can end in "return differ(...)" or "equal ||
    // differ(...)".
    auto differ = [&](const QString &why) {
        if (where)
            *where = (path.isEmpty() ? QStringLiteral("(top)") : path) + QStringLiteral(": ") + why;
        return false;
    };
    // The set of pairs ends loops but not long chains, so this bounds the recursion. Graphs nested
    // beyond the limit count as different even if their content matches.
    if (depth > 2 * MaxNestingDepth)
        return differ(QStringLiteral("nested too deeply to compare"));
    if (a.type() != b.type())
        return differ(QStringLiteral("kinds differ"));
    if (a.isString() && a.stringValue().size() >= 64) {
        // Long texts referred to many times: each pair of storages once.
        const std::pair<const void *, const void *> texts{a.stringValue().constData(), b.stringValue().constData()};
        if (done.contains(texts))
            return true;
        if (!a.same(b))
            return differ(QStringLiteral("texts differ"));
        // Recorded only once proven equal, unlike composites below, which are recorded before
        // their content is checked.
        done.insert(texts);
        return true;
    }
    if (a.isArray() || a.isObject()) {
        const void *x = a.isArray() ? static_cast<const void *>(a.arrayValue().get()) : a.objectValue().get();
        const void *y = b.isArray() ? static_cast<const void *>(b.arrayValue().get()) : b.objectValue().get();
        if (done.contains({x, y}))
            return true;
        // Must come before the descent: if an array contains itself, its element leads back to the
        // same pair, which then answers true instead of recursing. That early true cannot hide a
        // mismatch, because any difference found elsewhere still makes the whole result false.
        done.insert({x, y});
    }
    switch (a.type()) {
    case Value::Type::Array: {
        const Array &x = *a.arrayValue();
        const Array &y = *b.arrayValue();
        // Equal lengths also keep y.dense.at(i) in range below.
        if (x.dense.size() != y.dense.size())
            return differ(QStringLiteral("dense lengths %1 and %2").arg(x.dense.size()).arg(y.dense.size()));
        if (x.associative.size() != y.associative.size())
            return differ(QStringLiteral("associative sizes %1 and %2").arg(x.associative.size()).arg(y.associative.size()));
        for (qsizetype i = 0; i < x.dense.size(); ++i) {
            if (!compare(x.dense.at(i), y.dense.at(i), path + QStringLiteral("[%1]").arg(i), where, depth + 1, done))
                return false;
        }
        // Entries are matched by position: keys a, b against b, a differ at key 0.
        for (qsizetype i = 0; i < x.associative.size(); ++i) {
            if (x.associative.at(i).first != y.associative.at(i).first)
                return differ(QStringLiteral("associative key %1 differs").arg(i));
            // From the top, index 2 gives "[2]" and key body then gives "[2].body".
            if (!compare(x.associative.at(i).second, y.associative.at(i).second,
                         path + QLatin1Char('.') + x.associative.at(i).first, where, depth + 1, done))
                return false;
        }
        return true;
    }
    case Value::Type::ByteArray:
        return a.byteArrayValue()->data == b.byteArrayValue()->data || differ(QStringLiteral("bytes differ"));
    case Value::Type::Object: {
        const Object &x = *a.objectValue();
        const Object &y = *b.objectValue();
        if (x.className() != y.className())
            return differ(QStringLiteral("aliases \"%1\" and \"%2\"").arg(x.className(), y.className()));
        if (x.isExternalizable() != y.isExternalizable() || x.isDynamic() != y.isDynamic())
            return differ(QStringLiteral("traits differ"));
        if (x.isExternalizable()) {
            // A difference inside is reported at this object's own path, with nothing deeper.
            return encodeAmf3(a) == encodeAmf3(b) || differ(QStringLiteral("externalized bodies differ"));
        }
        const QStringList xn = x.sealedMemberNames();
        // Equal name lists also guarantee that index i means the same member on both sides.
        if (xn != y.sealedMemberNames())
            return differ(QStringLiteral("sealed member names differ"));
        for (int i = 0; i < xn.size(); ++i) {
            if (!compare(x.sealedMember(i), y.sealedMember(i), path + QLatin1Char('.') + xn.at(i), where, depth + 1, done))
                return false;
        }
        const auto xd = x.dynamicMembers();
        const auto yd = y.dynamicMembers();
        if (xd.size() != yd.size())
            return differ(QStringLiteral("dynamic member counts differ"));
        for (qsizetype i = 0; i < xd.size(); ++i) {
            if (xd.at(i).first != yd.at(i).first)
                return differ(QStringLiteral("dynamic member %1 named differently").arg(i));
            if (!compare(xd.at(i).second, yd.at(i).second, path + QLatin1Char('.') + xd.at(i).first, where, depth + 1, done))
                return false;
        }
        return true;
    }
    default:
        // Texts under 64 characters end up here too.
        return a.same(b) || differ(QStringLiteral("%1 and %2").arg(a.toString(), b.toString()));
    }
}

} // namespace

bool deepEquals(const Value &a, const Value &b, QString *where)
{
    // Fresh for each call, since addresses may be reused once a graph is freed.
    Compared done;
    // When the graphs are equal, *where keeps its earlier content.
    return compare(a, b, QString(), where, 0, done);
}

} // namespace amf
