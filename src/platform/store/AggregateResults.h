#pragma once

#include <QVariant>
#include <QVector>

// One group of a grouped count: the values (a null QVariant for a null value) and how many
// objects carry them.
struct StoreGroupCount {
    QVector<QVariant> values;
    qint64 count = 0;
};

// One group of a grouped size sum: how many objects, and their sizes added up.
struct StoreSizeSum {
    qint64 count = 0;
    qint64 bytes = 0;
};
