#include "platform/sqlite/SqliteTextContains.h"

#include <QByteArray>

#include <sqlite3.h>

#include <cstring>

namespace {

// The needle as the function compares it, made once per statement.
struct FoldedNeedle {
    bool lowercase = false; // lower-case both sides (else fold case)
    QString text;           // as given, or lower-cased when `lowercase`
    QByteArray ascii; // case-folded, when folding leaves only ASCII (then ASCII texts are searched as bytes)
    bool isAscii = false;
};

bool isAsciiText(const unsigned char *text, int length) {
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        quint64 word;
        std::memcpy(&word, text + i, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < length; ++i) {
        if (text[i] & 0x80)
            return false;
    }
    return true;
}

unsigned char asciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Case-insensitive search of an ASCII needle (already lower-cased) in ASCII text: memchr finds the
// candidates for the first character in either case.
bool asciiContains(const unsigned char *text, int length, const QByteArray &needle) {
    const int n = int(needle.size());
    if (n == 0)
        return true;
    if (n > length)
        return false;
    const unsigned char first = static_cast<unsigned char>(needle[0]);
    const unsigned char firstUpper = (first >= 'a' && first <= 'z') ? first - ('a' - 'A') : first;
    const unsigned char *end = text + length - n + 1; // last start position + 1
    auto matchesAt = [&](const unsigned char *at) {
        for (int k = 1; k < n; ++k) {
            if (asciiLower(at[k]) != static_cast<unsigned char>(needle[k]))
                return false;
        }
        return true;
    };
    const unsigned char *lower = text;
    const unsigned char *upper = text;
    auto next = [&](const unsigned char *from, unsigned char c) -> const unsigned char * {
        if (from >= end)
            return nullptr;
        return static_cast<const unsigned char *>(std::memchr(from, c, size_t(end - from)));
    };
    lower = next(text, first);
    upper = firstUpper == first ? nullptr : next(text, firstUpper);
    while (lower || upper) {
        const unsigned char *at = (!upper || (lower && lower < upper)) ? lower : upper;
        if (matchesAt(at))
            return true;
        if (at == lower)
            lower = next(at + 1, first);
        else
            upper = next(at + 1, firstUpper);
    }
    return false;
}

bool containsFolded(const unsigned char *text, int length, const FoldedNeedle &needle) {
    if (isAsciiText(text, length)) {
        // ASCII folds (and lower-cases) to ASCII: a needle that becomes anything else is not in an
        // ASCII text.
        return needle.isAscii && asciiContains(text, length, needle.ascii);
    }
    const QString decoded = QString::fromUtf8(reinterpret_cast<const char *>(text), length);
    if (needle.lowercase)
        return decoded.toLower().contains(needle.text);
    return decoded.contains(needle.text, Qt::CaseInsensitive);
}

FoldedNeedle fold(const QString &needle, bool lowercase) {
    FoldedNeedle folded;
    folded.lowercase = lowercase;
    folded.text = lowercase ? needle.toLower() : needle;
    const QString caseFolded = lowercase ? folded.text : needle.toCaseFolded();
    folded.isAscii = true;
    for (QChar c : caseFolded) {
        if (c.unicode() >= 0x80) {
            folded.isAscii = false;
            break;
        }
    }
    if (folded.isAscii)
        folded.ascii = caseFolded.toLatin1();
    return folded;
}

void destroyNeedle(void *needle) {
    delete static_cast<FoldedNeedle *>(needle);
}

bool anyContains(int argc, sqlite3_value **argv, const FoldedNeedle &needle) {
    for (int i = 1; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            continue;
        const unsigned char *text = sqlite3_value_text(argv[i]);
        if (text && containsFolded(text, sqlite3_value_bytes(argv[i]), needle))
            return true;
    }
    return false;
}

void containsFunction(sqlite3_context *context, int argc, sqlite3_value **argv, bool lowercase) {
    if (argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    // The needle is a bound value: folded once and kept with the statement while it runs.
    if (const auto *kept = static_cast<const FoldedNeedle *>(sqlite3_get_auxdata(context, 0))) {
        sqlite3_result_int(context, anyContains(argc, argv, *kept) ? 1 : 0);
        return;
    }
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    auto *needle = new FoldedNeedle(fold(QString::fromUtf8(bytes, sqlite3_value_bytes(argv[0])), lowercase));
    sqlite3_result_int(context, anyContains(argc, argv, *needle) ? 1 : 0);
    sqlite3_set_auxdata(context, 0, needle, destroyNeedle); // frees it at once when it cannot keep it
}

void foldedContainsFunction(sqlite3_context *context, int argc, sqlite3_value **argv) {
    containsFunction(context, argc, argv, false);
}

void lowercasedContainsFunction(sqlite3_context *context, int argc, sqlite3_value **argv) {
    containsFunction(context, argc, argv, true);
}

} // namespace

int SqliteTextContains::registerFunction(sqlite3 *db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    const int folded = sqlite3_create_function_v2(db, functionName, -1, flags, nullptr,
                                                  foldedContainsFunction, nullptr, nullptr, nullptr);
    if (folded != SQLITE_OK)
        return folded;
    return sqlite3_create_function_v2(db, lowercaseFunctionName, -1, flags, nullptr,
                                      lowercasedContainsFunction, nullptr, nullptr, nullptr);
}
