#pragma once
// Releases record graphs that only their own cycles keep alive.
//
// Records hold each other, their lists and any object value by
// std::shared_ptr. The server's entity graphs are often cyclic (a contract
// lists its lines, each line points back to the contract), and the AMF
// reader hands such graphs over as they were sent; a record's change list
// even holds the record itself. A cycle of shared pointers never frees
// itself, so every live record is entered in a registry and collectCycles()
// finds the records that nothing outside the graph references any more:
//
//  1. For every record, list and array reachable from a live record, count
//     the references that come from inside that set (record fields, list
//     sources, array elements, members of generic objects, change lists).
//  2. Whatever has more owners (use_count) than inside references is held
//     from outside: a root. Everything reachable from a root stays.
//  3. The remaining records are garbage: their reference fields are emptied
//     (silently, no events), which breaks every cycle through them, and the
//     shared pointers then free the rest.
//
// References the collector cannot see (a listener lambda capturing its own
// record, an object kind it does not know) count as outside owners, so the
// collector never frees anything still in use; at worst such a cycle stays.
//
// When it runs: whenever asked; by itself, from the event loop, once the
// records made since the last run outnumber the records that survived it
// (at least a few thousand); and once at exit.

#include <QtGlobal>

namespace valueObjects {

class Record;

class RecordGraph {
public:
    // Frees every record kept alive only by cycles; returns how many records
    // it emptied.
    static int collectCycles();

    static qsizetype liveCount();

private:
    friend class Record;
    static void link(Record *r);
    static void unlink(Record *r);
};

} // namespace valueObjects
