#pragma once

#include "model/Item.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QStringList>

// A mixed history for the benchmarks: texts of a word to a page, links, code, colours, file paths
// and random-byte images from a dozen applications, the same for a given random sequence.
namespace BenchItems {

struct Mix {
    int imagePercent = 10;
    int imageBytes = 8'000;
    int pinnedOneIn = 0; // none pinned when 0
};

// The values of the i-th item, two minutes after the one before it from `start`. Besides the
// images: 10 % links, 8 % code, 3 % colours, 2 % files, the rest texts.
Item::Values mixed(int i, QRandomGenerator &random, const QStringList &words, const QDateTime &start,
                   const Mix &mix);

} // namespace BenchItems
