#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// Made-up text for the benchmarks' histories, the same for a given random sequence.
namespace BenchText {

// Words of letters other than j, q, x and z, so that searches made of those match nothing.
QStringList vocabulary();
// Sentences of those words, about `length` characters long.
QString sentenceText(QRandomGenerator &random, const QStringList &words, int length);
// A length: a word to a sentence, a paragraph or a page.
int textLength(QRandomGenerator &random);

} // namespace BenchText
