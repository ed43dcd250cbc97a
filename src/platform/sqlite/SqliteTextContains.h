#pragma once

#include <QString>

struct sqlite3;

// The SQL function kestrova_contains(needle, value, ...): 1 when any value contains the needle,
// compared as QString::contains with Qt::CaseInsensitive does (simple Unicode case folding); NULL
// values contain nothing. It serves substring searches the trigram index cannot (needles of one or
// two characters), so it is written for scans: ASCII texts are searched as bytes.
//
// The SQL function kestrova_lower_contains(needle, value, ...) is its sibling for searches that
// lower-case both sides instead of folding case: 1 when any value, lower-cased by the full Unicode
// mapping without locale (QString::toLower), contains the needle lower-cased the same way.
class SqliteTextContains {
public:
    static constexpr const char *functionName = "kestrova_contains";
    static constexpr const char *lowercaseFunctionName = "kestrova_lower_contains";

    // Registers both functions on a connection; answers an SQLite result code.
    static int registerFunction(sqlite3 *db);
};
