#pragma once

#include <QtGlobal>

// How large an encoded entry may grow: the payload measures itself against it before any entry
// holds it, and the transport refuses an entry beyond it.
class CloudSyncEntrySize {
public:
    // The largest encoded entry a record may carry.
    static constexpr qsizetype maximum = 899'999;
    // The bytes an entry takes besides its payload object, at most: the longest key, date and
    // revision with their member names.
    static qsizetype largestEnvelope();
    // What is left of a record for an entry's payload object.
    static qsizetype payloadRoom() { return maximum - largestEnvelope(); }
};
