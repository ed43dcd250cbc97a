/*
 * Makes prose by drawing words from a list whose first twelve entries are the common ones. The
 * list has a seed of its own, while texts and lengths follow the caller's generator.
 */
#include "support/BenchText.h"

#include <iterator>

QStringList BenchText::vocabulary() {
    // sentenceText() favours the first twelve entries by their position, so these stay in front
    // and stay twelve.
    QStringList words{QStringLiteral("the"),   QStringLiteral("and"),    QStringLiteral("meeting"),
                      QStringLiteral("to"),    QStringLiteral("of"),     QStringLiteral("password"),
                      QStringLiteral("hello"), QStringLiteral("thanks"), QStringLiteral("address"),
                      QStringLiteral("order"), QStringLiteral("number"), QStringLiteral("invoice")};
    QRandomGenerator random(7);
    const char *syllables[] = {"ka", "lo",  "mi", "ten", "ra",  "sho", "ve", "dan", "ne", "pu",
                               "li", "gor", "be", "wi",  "har", "ton", "se", "mo",  "fi", "cu"};
    // One to three syllables a word. Repeats are kept, so the list has 2000 entries but fewer
    // different words.
    while (words.size() < 2000) {
        QString word;
        const int parts = 1 + int(random.bounded(3));
        for (int p = 0; p < parts; ++p)
            word += QLatin1String(syllables[random.bounded(int(std::size(syllables)))]);
        words << word;
    }
    return words;
}

QString BenchText::sentenceText(QRandomGenerator &random, const QStringList &words, int length) {
    QString text;
    text.reserve(length + 16);
    bool capital = true;
    // The last word is not cut. With the words of vocabulary() it adds at most 9 letters and 2
    // characters after them, so a text ends at most 10 over the length, within the reserve.
    while (text.size() < length) {
        // Common words come more often, as in real text.
        const QString &word =
            words[random.bounded(100) < 40 ? random.bounded(12) : random.bounded(words.size())];
        text += capital ? word.left(1).toUpper() + word.mid(1) : word;
        // Decides both the full stop after this word and the capital of the next.
        capital = random.bounded(12) == 0;
        text += capital ? QStringLiteral(". ")
                        : (random.bounded(15) == 0 ? QStringLiteral("\n") : QStringLiteral(" "));
    }
    return text;
}

int BenchText::textLength(QRandomGenerator &random) {
    const int roll = int(random.bounded(100));
    if (roll < 60)
        return 5 + int(random.bounded(76)); // a word to a sentence
    if (roll < 90)
        return 80 + int(random.bounded(521)); // a paragraph
    return 600 + int(random.bounded(5401));   // a page
}
