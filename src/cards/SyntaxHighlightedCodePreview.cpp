/*
 * Colours source text by running a fixed list of regular expressions over it and painting each
 * match's role into an array with one entry per character. spans() then joins equal neighbours
 * into runs, and formatRanges() turns the runs into text-layout formats using the scheme's
 * colours. Nothing is kept between calls except the compiled expressions and the two colour lists.
 */
#include "cards/SyntaxHighlightedCodePreview.h"

#include "ui/HexColor.h"
#include "ui/MonospaceFace.h"

#include <QRegularExpression>

#include <array>
#include <vector>

namespace {

using Role = SyntaxHighlightedCodePreview::Role;

// Compiled once; word boundaries and digits follow Unicode, as in the words they colour.
const std::array<std::pair<QRegularExpression, Role>, 5> &passes() {
    static const auto options = QRegularExpression::UseUnicodePropertiesOption;
    // The array order is the priority, so moving an entry changes which role wins an overlap. In
    // the comment pass (?m) lets $ match at each line end; without it a comment would be found
    // only where it reaches the end of the text. The lookahead leaves "#[" out, so an attribute
    // written that way is not taken for a comment.
    static const std::array<std::pair<QRegularExpression, Role>, 5> compiled{{
        {QRegularExpression(
             QStringLiteral("\\b(struct|class|enum|protocol|extension|actor|func|let|var|import|return|guard|"
                            "else|if|switch|case|for|while|in|where|async|await|throws|throw|try|public|"
                            "private|internal|open|static|final|def|from|const|function|export|default|new|"
                            "self|super|nil|true|false|null|None)\\b"),
             options),
         Role::keyword},
        {QRegularExpression(QStringLiteral("\\b\\d+(?:\\.\\d+)?\\b"), options), Role::number},
        {QRegularExpression(QStringLiteral("\\b[A-Z][A-Za-z0-9_]*\\b"), options), Role::type},
        {QRegularExpression(QStringLiteral("(?:\"(?:\\\\.|[^\"\\\\])*\"|'(?:\\\\.|[^'\\\\])*')"), options),
         Role::string},
        {QRegularExpression(QStringLiteral("(?m)(//.*$|#(?!\\[).*?$)"), options), Role::comment},
    }};
    return compiled;
}

} // namespace

QList<SyntaxHighlightedCodePreview::Span> SyntaxHighlightedCodePreview::spans(const QString &source) {
    if (source.isEmpty())
        return {};
    // The role of every position; each pass overwrites what earlier ones set.
    std::vector<signed char> roles(size_t(source.size()), -1);
    for (const auto &[expression, role] : passes()) {
        // A pattern that failed to compile is skipped and the other passes still colour.
        if (!expression.isValid())
            continue;
        QRegularExpressionMatchIterator matches = expression.globalMatch(source);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const qsizetype start = match.capturedStart();
            const qsizetype end = match.capturedEnd();
            if (start < 0 || end > source.size())
                continue;
            std::fill(roles.begin() + start, roles.begin() + end, static_cast<signed char>(role));
        }
    }
    // For "let n = 42 // let" the runs are keyword at 0 for 3, number at 8 for 2 and comment at 11
    // for 6; the second "let" was a keyword until the comment pass overwrote it.
    QList<Span> result;
    for (size_t i = 0; i < roles.size();) {
        size_t end = i + 1;
        // Touching matches of one role become a single span: two quoted strings side by side give
        // one string run.
        while (end < roles.size() && roles[end] == roles[i])
            ++end;
        if (roles[i] >= 0)
            result.append({int(i), int(end - i), Role(roles[i])});
        i = end;
    }
    return result;
}

QList<QColor> SyntaxHighlightedCodePreview::palette(ColorScheme scheme) {
    if (scheme == ColorScheme::dark)
        return {colorFromHex(QStringLiteral("#C678DD")), colorFromHex(QStringLiteral("#61AFEF")),
                colorFromHex(QStringLiteral("#E5C07B")), colorFromHex(QStringLiteral("#D19A66")),
                colorFromHex(QStringLiteral("#7F848E"))};
    return {colorFromHex(QStringLiteral("#8E3D9B")), colorFromHex(QStringLiteral("#1769AA")),
            colorFromHex(QStringLiteral("#9A6700")), colorFromHex(QStringLiteral("#A04413")),
            colorFromHex(QStringLiteral("#6E7781"))};
}

QColor SyntaxHighlightedCodePreview::color(Role role, ColorScheme scheme) {
    static const QList<QColor> dark = palette(ColorScheme::dark);
    static const QList<QColor> light = palette(ColorScheme::light);
    const QList<QColor> &colors = scheme == ColorScheme::dark ? dark : light;
    // The palette order differs from the enum order, so a role can't be used as an index: number
    // is 1 in the enum but its colour sits at 3.
    switch (role) {
    case Role::keyword:
        return colors[0];
    case Role::type:
        return colors[1];
    case Role::string:
        return colors[2];
    case Role::number:
        return colors[3];
    case Role::comment:
        return colors[4];
    }
    return colors[0];
}

QList<QTextLayout::FormatRange> SyntaxHighlightedCodePreview::formatRanges(const QString &source,
                                                                           ColorScheme scheme) {
    QList<QTextLayout::FormatRange> ranges;
    const QList<Span> found = spans(source);
    ranges.reserve(found.size());
    for (const Span &span : found) {
        QTextLayout::FormatRange range;
        range.start = span.start;
        range.length = span.length;
        range.format.setForeground(color(span.role, scheme));
        ranges.append(range);
    }
    return ranges;
}

QFont SyntaxHighlightedCodePreview::font() {
    return MonospaceFace::font(13);
}
