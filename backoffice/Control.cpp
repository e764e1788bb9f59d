/*
 * Keeps the table of rules that make the server misbehave per operation, and fills it from text.
 * The server polls the control file before it prepares an answer, then takes a rule for each call
 * it does not recognise as a repeat, so an edited file is noticed without a restart. Polling
 * passes lines to apply(), which puts rules in the table take() reads and sends queue changes
 * straight to the store.
 */
#include "Control.h"

#include "Store.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

namespace backoffice {

// Tries the operation's own key, then "*"; the first rule found decides, even while it is still
// counting down. With after = 2 and times = 1, two calls come out normal, the third gets the
// behaviour and removes the rule, and the fourth falls through to "*".
Behaviour Control::take(const QString &operation)
{
    for (const QString &key : {operation, QStringLiteral("*")}) {
        auto it = m_rules.find(key);
        if (it == m_rules.end())
            continue;
        if (key == QLatin1String("*") && operation == QLatin1String("handshake"))
            break; // "*" is for operations; the handshake has its own key
        if (it->after > 0) {
            --it->after;
            return Behaviour();
        }
        // Copied before the count is touched, because erase() destroys the stored rule. A times of
        // -1 fails the test below and is never counted down.
        Behaviour b = it.value();
        if (it->times > 0 && --it->times == 0)
            m_rules.erase(it);
        return b;
    }
    return Behaviour();
}

// A bad "int:" value has already written *out when false is returned, so the caller must go by the
// result alone.
static bool parseAnswer(const QString &text, amf::Value *out)
{
    if (text == QLatin1String("false")) { *out = amf::Value(false); return true; }
    if (text == QLatin1String("true")) { *out = amf::Value(true); return true; }
    if (text == QLatin1String("null")) { *out = amf::Value::null(); return true; }
    if (text == QLatin1String("wrongtype")) {
        // An anonymous object answers no declared type of any operation.
        auto o = amf::GenericObject::make(QString(), true);
        o->setDynamic(QStringLiteral("unexpected"), QStringLiteral("wrong type"));
        *out = amf::Value(o);
        return true;
    }
    if (text.startsWith(QLatin1String("text:"))) { *out = amf::Value(text.mid(5)); return true; }
    if (text.startsWith(QLatin1String("int:"))) {
        bool ok = false;
        const int n = text.mid(4).toInt(&ok);
        *out = amf::Value(int32_t(n));
        return ok;
    }
    return false;
}

// Blank lines and # comments count as success. Action words are matched before operation names, so
// an operation called "queue" cannot be given a rule here.
bool Control::apply(const QString &line, Store &store, QString *error)
{
    auto fail = [error](const QString &e) { if (error) *error = e; return false; };
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
        return true;
    const QStringList w = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString first = w.at(0);
    auto deviceOf = [&store](const QString &name, int *id) {
        if (auto d = store.deviceId(name)) { *id = *d; return true; }
        return false;
    };
    if (first == QLatin1String("clear")) {
        if (w.size() == 1) clearAll(); else clear(w.at(1));
        return true;
    }
    if (first == QLatin1String("queue")) {
        int device = 0;
        if (w.size() < 3 || !deviceOf(w.at(2), &device))
            return fail(QStringLiteral("queue needs a job id and a known device name"));
        if (store.queueJob(w.at(1).toInt(), device, !(w.size() > 3 && w.at(3) == QLatin1String("unassigned"))) == 0)
            return fail(QStringLiteral("no job %1").arg(w.at(1)));
        return true;
    }
    if (first == QLatin1String("seed")) {
        int device = 0;
        bool jobsOk = false, linesOk = false;
        // value() gives an empty string for a missing word, which toInt() reports as not ok, so
        // both can be read before the word count is checked.
        const int jobs = w.value(2).toInt(&jobsOk);
        const int lines = w.value(3).toInt(&linesOk);
        if (w.size() != 4 || !deviceOf(w.at(1), &device) || !jobsOk || !linesOk || jobs <= 0 || lines < 0)
            return fail(QStringLiteral("seed needs a known device name, a number of jobs and a number of lines per job"));
        if (store.seedJobs(device, jobs, lines) != jobs)
            return fail(QStringLiteral("seeding failed: %1").arg(store.errorString()));
        return true;
    }
    if (first == QLatin1String("reassign")) {
        int device = 0;
        if (w.size() < 3 || !deviceOf(w.at(2), &device) || !store.reassign(w.at(1).toInt(), device))
            return fail(QStringLiteral("reassign needs a known queue id of a job not yet signed, and a device name"));
        return true;
    }
    if (first == QLatin1String("withdraw")) {
        if (w.size() < 2 || !store.withdraw(w.at(1).toInt()))
            return fail(QStringLiteral("withdraw needs a known queue id"));
        return true;
    }
    if (first == QLatin1String("greeting")) {
        // Cut from the line, not joined from the words, so runs of spaces inside the greeting
        // survive.
        store.setGreeting(trimmed.mid(first.size()).trimmed());
        return true;
    }
    if (w.size() < 2)
        return fail(QStringLiteral("\"%1\": expected an operation and a behaviour").arg(trimmed));
    const QString kind = w.at(1);
    Behaviour b;
    if (kind == QLatin1String("normal")) {
        // Only the operation's own rule goes; a "*" rule then covers it again.
        clear(first);
        return true;
    } else if (kind == QLatin1String("delay") && w.size() > 2) {
        // The kind stays Normal: the call is carried out as usual and only its answer waits.
        b = Behaviour::delay(w.at(2).toInt());
    } else if (kind == QLatin1String("hold")) {
        b = Behaviour::hold();
    } else if (kind == QLatin1String("close")) {
        b = Behaviour::close();
    } else if (kind == QLatin1String("http") && w.size() > 2) {
        b = Behaviour::httpError(w.at(2).toInt());
    } else if (kind == QLatin1String("notamf")) {
        b = Behaviour::notAmf();
    } else if (kind == QLatin1String("error") && w.size() > 2) {
        b = Behaviour::error(w.at(2), w.size() > 3 ? w.mid(3).join(QLatin1Char(' ')) : QStringLiteral("Refused by test control"));
    } else if (kind == QLatin1String("answer") && w.size() > 2) {
        b.kind = Behaviour::Kind::Answer;
        // Joined again because a "text:" answer may hold spaces; a run of them has become one.
        if (!parseAnswer(w.mid(2).join(QLatin1Char(' ')), &b.answer))
            return fail(QStringLiteral("unknown answer \"%1\"").arg(w.mid(2).join(QLatin1Char(' '))));
    } else {
        return fail(QStringLiteral("\"%1\": unknown behaviour").arg(trimmed));
    }
    set(first, b);
    return true;
}

void Control::poll(Store &store)
{
    if (m_file.isEmpty())
        return;
    const QFileInfo info(m_file);
    if (!info.exists())
        return;
    if (info.lastModified() == m_fileStamp && info.size() == m_fileSize)
        return;
    QFile f(m_file);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Noted only once the file is open, so a failed open is tried again at the next poll.
    m_fileStamp = info.lastModified();
    m_fileSize = info.size();
    // Rules set by other means go too, since one table holds them all.
    clearAll();
    int action = 0;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString first = line.trimmed().section(QLatin1Char(' '), 0, 0);
        const bool isAction = first == QLatin1String("queue") || first == QLatin1String("seed") || first == QLatin1String("reassign")
            || first == QLatin1String("withdraw") || first == QLatin1String("greeting");
        // Actions are told apart by position alone: with two applied and three in the file, only
        // the third runs. An action inserted above them would shift the count and run the old last
        // one again.
        if (isAction && action++ < m_actionsApplied)
            continue;
        QString error;
        if (!apply(line, store, &error))
            qWarning().noquote() << "control file:" << error;
    }
    // Failed actions are counted as well, so they are reported once and not retried.
    m_actionsApplied = action;
}

} // namespace backoffice
