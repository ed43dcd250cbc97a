#include "cards/CardPreviewText.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

// A character counts as white space by its first code point, as the line breaks, tabs and spaces
// do (a space carrying a combining mark included).
bool startsWithSpace(const QString &text, qsizetype at) {
    const QChar first = text.at(at);
    if (first.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::isSpace(QChar::surrogateToUcs4(first, text.at(at + 1)));
    return first.isSpace();
}

} // namespace

QString cardPreviewText(const std::optional<QString> &text) {
    if (!text)
        return QStringLiteral("No Content");
    const QString &source = *text;

    // One walk over the grapheme clusters: skip the leading white space, then count the kept ones.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, source);
    qsizetype start = 0;
    qsizetype end = source.size();
    int kept = 0;
    qsizetype position = 0;
    bool skipping = true;
    while (position < source.size()) {
        qsizetype next = clusters.toNextBoundary();
        if (next < 0)
            next = source.size();
        if (skipping) {
            if (startsWithSpace(source, position)) {
                position = next;
                start = next;
                continue;
            }
            skipping = false;
        }
        if (++kept > cardPreviewMaxCharacters) {
            end = position;
            break;
        }
        position = next;
    }
    if (skipping)
        return QString();

    QString cut = source.mid(start, end - start).trimmed();
    cut.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));

    // Lines end at a lone line feed; a CR LF pair is one character and no split point.
    QStringList lines;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < cut.size() && lines.size() < cardPreviewMaxLines; ++i) {
        if (cut.at(i) == QLatin1Char('\n') && (i == 0 || cut.at(i - 1) != QLatin1Char('\r'))) {
            lines.append(cut.mid(lineStart, i - lineStart));
            lineStart = i + 1;
        }
    }
    if (lines.size() < cardPreviewMaxLines)
        lines.append(cut.mid(lineStart));
    return lines.join(QLatin1Char('\n'));
}
