/*
 * Splits both texts into runs of digits and runs of lowercased letters and compares them place by
 * place until one pair differs. When one text runs out first, the remaining runs of the longer one
 * decide.
 */
#include "platform/update/UpdateVersionComparator.h"

#include <QList>

namespace {

struct Part {
    bool numeric = false;
    QString text;
};

QList<Part> partsOf(const QString &version) {
    QList<Part> parts;
    Part current;
    // Empty runs are dropped, so "1..2" splits the same as "1.2".
    auto flush = [&] {
        if (!current.text.isEmpty())
            parts.append(current);
        current = Part();
    };
    for (const QChar c : version.trimmed()) {
        // A change between digits and letters ends a run without a separator: "1.0b2" gives 1, 0,
        // b, 2.
        if (c.isDigit()) {
            if (!current.numeric)
                flush();
            current.numeric = true;
            current.text += c;
        } else if (c.isLetter()) {
            if (current.numeric)
                flush();
            current.text += c.toLower();
        } else {
            flush(); // separators: '.', '-', '_', '+', spaces
        }
    }
    flush();
    return parts;
}

// Numbers of any length: without leading zeros, a longer one is larger.
int compareNumbers(QString a, QString b) {
    while (a.size() > 1 && a.startsWith(u'0'))
        a.remove(0, 1);
    while (b.size() > 1 && b.startsWith(u'0'))
        b.remove(0, 1);
    // With leading zeros gone, "10" beats "9" by length alone, and no conversion can overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

bool isZero(const Part &part) {
    return part.numeric && compareNumbers(part.text, QStringLiteral("0")) == 0;
}

// How the parts left over after the shared ones rank the longer version.
int rankOfRest(const QList<Part> &parts, qsizetype from) {
    // The first part that is not zero decides. Against "1.0", "1.0.0b1" leaves 0, b, 1 and is
    // older; "1.0.1b" leaves 1, b and is newer.
    for (qsizetype i = from; i < parts.size(); ++i) {
        if (!parts[i].numeric)
            return -1; // a pre-release suffix
        if (!isZero(parts[i]))
            return 1;
    }
    return 0;
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

} // namespace

int UpdateVersionComparator::compare(const QString &a, const QString &b) {
    const QList<Part> left = partsOf(a);
    const QList<Part> right = partsOf(b);
    const qsizetype shared = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < shared; ++i) {
        const Part &l = left[i];
        const Part &r = right[i];
        if (l.numeric != r.numeric)
            return l.numeric ? 1 : -1;
        const int order = l.numeric ? compareNumbers(l.text, r.text) : l.text.compare(r.text);
        if (order != 0)
            return sign(order);
    }
    if (left.size() > shared)
        return rankOfRest(left, shared);
    // The rest ranks the right-hand text, so its sign is turned round.
    if (right.size() > shared)
        return -rankOfRest(right, shared);
    return 0;
}
