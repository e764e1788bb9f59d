#pragma once
// A change of the device's name, and what it does to the jobs held. Used by
// the settings screen and by the command-line set-up, so both follow one
// rule:
//
// Every job belongs to the device name that downloaded it. When the name
// changes, the jobs of the name it had (still to do, signed and not sent,
// to return) are kept for that name: no list, send or returns report of the
// new name sees them, and nothing removes them. When a name is verified
// again, every job kept for it is back on its lists at once. A job the
// office gives to the new name comes to it through the download, never
// through the change. The GPS points taken before the change keep the
// device id they were taken under.
//
// The new identity is saved together with that keeping, both or neither:
// the keeping runs in one transaction of the job database and commits only
// once the identity is saved; if the commit then fails, the identity saved
// is put back. A change of office is the same change: the office is the
// address that answered, never the fields as edited, and an address that
// names no office is refused. Once the identity stored has changed, the
// connection follows it in the same step (`follow`), so no call made after
// the commit goes to the office of before.

#include "LocalDB.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace components {

class Session;

class DeviceChange {
public:
    // What a change of name would keep: the jobs of the name stored now.
    struct Plan {
        QString from;  // the name stored now (trimmed)
        QString to;    // the name asked for (trimmed)
        int toDo = 0;
        int parked = 0;
        int returns = 0;
        QString fromOffice;  // the office stored now ("host:port"), empty when none
        QString toOffice;    // the office asked for; fromOffice for a change of name
        // The name changes and there is a name to keep jobs for.
        bool renaming() const { return !from.isEmpty() && !to.isEmpty() && from != to; }
        // The office changes and there is a name and office to keep jobs for.
        bool changesOffice() const
        {
            return !from.isEmpty() && !fromOffice.isEmpty() && !toOffice.isEmpty() && fromOffice != toOffice;
        }
        bool keepsJobs() const { return (renaming() || changesOffice()) && toDo + parked + returns > 0; }
    };

    // What the latest commit did.
    struct Done {
        QString from;
        QString to;
        LocalDB::Kept kept;
        int restored = 0;
    };

    // Saves the verified identity; false, with *error, when it could not.
    using SaveIdentity = std::function<bool(QString *error)>;

    // `db` is the job database, or null when the device has none yet.
    // `follow`, when given, points the run's connection at the office
    // stored now and ends the work started for the one before; it runs as
    // soon as a commit has changed the stored identity.
    DeviceChange(QString directory, std::shared_ptr<LocalDB> db, std::function<void()> follow = {});

    // What a change of name to `to` would keep. Throws what the job
    // database throws.
    Plan plan(const QString &to) const;
    // What a change of server to `address`:`port` would keep: the jobs of
    // the stored name at the stored office, counted as plan counts them (a
    // signing is a signed job, sent first). Throws as plan does.
    Plan planServer(const QString &address, const QString &port) const;
    // The office at that address and port, as jobs are kept for it
    // ("host:port"); empty when they name no server.
    static QString officeOf(const QString &address, const QString &port);

    // The settings screen's question before a change that keeps jobs; the
    // signed jobs go to the office under the name that signed them first,
    // and those the office refuses are kept for it.
    static QString question(const Plan &plan);
    // The same before a change of server.
    static QString serverQuestion(const Plan &plan);

    // What sending the signed jobs first came to.
    struct SentFirst {
        enum class Outcome {
            NoneToSend,  // none is signed and unsent: the change goes on
            Answered,    // each has its answer (one refused stays kept for its owner): the change goes on
            NotStored,   // a signing could not be parked, or the jobs read: nothing changes
            Busy,        // a send is out already: nothing changes
            NotSent,     // one could not be sent at all, and may go soon: nothing changes
        };
        Outcome outcome = Outcome::NotSent;
        QString closing;  // the batch's closing words: the jobs refused, those the device could not record
        QString problem;  // NotStored: the job database's words
        bool goesOn() const { return outcome == Outcome::NoneToSend || outcome == Outcome::Answered; }
    };
    // Before a change of owner, the signed jobs of `signedAs` (the name
    // stored) go to the office stored, through the run's connection, a
    // signing parked first. `done` runs once: at once when nothing is sent,
    // else at the batch's end unless `context` is gone by then.
    static void sendFirst(Session &session, const QString &signedAs, QObject *context,
                          std::function<void(const SentFirst &)> done);

    // Keeps the jobs of the stored name, brings back those kept for `to`,
    // and saves the identity with `saveIdentity`, all or none. False, with
    // *error, when any of it failed: then nothing changed.
    bool commit(const QString &to, const SaveIdentity &saveIdentity, QString *error);
    // The same for a change of server: the jobs of the stored name at the
    // stored office are kept for them, those kept for the name at the new
    // office come back, and `saveServer` stores the new address, all or
    // none. `address` and `port` are those that answered; refused, changing
    // nothing, when they name no office.
    bool commitServer(const QString &address, const QString &port, const SaveIdentity &saveServer, QString *error);
    const Done &done() const { return m_done; }
    // The latest commit failed after the new identity was stored, and the
    // one before could not be stored again: the new one is in force. The
    // jobs are settled at the next open of the job database (settle).
    bool identityLeftStored() const { return m_leftStored; }

    // Finishes a change that a crash cut short: when the job database's
    // lists belong to another name or office than the one stored, keeps
    // their jobs for it and brings back those kept for the stored one, in
    // one transaction; records the stored one when none is. True when the
    // lists were another's (done() says what moved). Nothing moves while
    // the stored server names no office. Throws what the job database
    // throws.
    bool settle();

    // Why no work that talks to an office may start: a change stored the
    // identity of now while the lists are still another owner's (its
    // commit and put-back failed, and no settle has finished it since).
    // Empty when the lists are the stored identity's, or while no name and
    // office are stored. Throws what the job database throws.
    static QString unsettledText(const QString &directory, LocalDB &db);

    // Test seam: runs inside a commit's transaction once the new identity
    // is saved, before the job database commits.
    static void setCommittingHook(std::function<void()> hook);

    // What the latest commit did, one sentence a line; empty when it moved
    // no job.
    QStringList doneText() const;

    // "1 job", "2 jobs".
    static QString counted(int n, const QString &one, const QString &many);

private:
    QString m_directory;
    std::shared_ptr<LocalDB> m_db;
    std::function<void()> m_follow;
    Done m_done;
    bool m_leftStored = false;

    Plan planOwner(const QString &toName, const QString &toOffice) const;
    bool commitOwner(const LocalDB::Owner &from, const LocalDB::Owner &to, const SaveIdentity &save,
                     const std::function<bool()> &putBack, qint32 stampDevice, QString *error);
};

} // namespace components
