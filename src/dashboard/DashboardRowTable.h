#pragma once

#include "dashboard/DashboardListing.h"
#include "dashboard/DashboardSortOption.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>

#include <functional>
#include <optional>

// The light values of the live items the dashboard lists, kept in memory so that a key switch, a
// search keystroke or a sort is a pass over a compact array instead of a store query. Rows stay
// ordered by (time, key), so the time orders need no sort. No text is kept but the paths of file
// items: a search hands in the keys the search index found. Answers equal those of the list rules
// over the same items (the tests write the rules out over every item and check the two agree).
class DashboardRowTable {
public:
    // What the table keeps of one stored item.
    struct Values {
        qint64 key = 0;
        QUuid id;
        double time = 0; // stored form of the timestamp
        bool pinned = false;
        QString contentType;
        std::optional<QString> sourceApp;
        std::optional<QString> filePath; // the text of a file item, else nothing
        // The size the size orders compare unless the item is a readable file.
        qint64 size = 0;
        QVector<QUuid> collections; // ids of the collections holding it
    };

    struct KeyFilter {
        enum class Kind { all, type, pinned, app, collection };
        Kind kind = Kind::all;
        QString value;    // type or app name
        QUuid collection; // collection id
    };

    using FileSizeFunction = std::function<std::optional<qint64>(const QString &path)>;

    void clear();
    // Replaces the rows of `removed` and of the keys of `upserted` by the upserted values;
    // `keysAreNew` promises that no upserted key is in the table yet (a first read).
    void apply(const QVector<Values> &upserted, const QSet<qint64> &removed, bool keysAreNew = false);

    // Gives back the spare room of a read of many rows.
    void squeeze();
    // Every row's collections anew (items left out are in none).
    void setMemberships(const QHash<qint64, QVector<QUuid>> &memberships);

    // Rows matching the filter whose keys are in `searchMatches` (ascending; nothing: all), in grid
    // order.
    DashboardListing list(const KeyFilter &filter, const QVector<qint64> *searchMatches,
                          DashboardSortOption sort, const FileSizeFunction &fileSize);

    qsizetype size() const { return m_rows.size(); }
    // Bytes held by the rows and the side tables (approximate).
    qint64 memoryBytes() const;

private:
    struct Row {
        qint64 key;
        double time;
        qint64 size;
        QUuid id;
        qint32 app;  // interned source app, -1 when none
        qint32 type; // interned content type
        bool pinned;
        bool isFile;   // its size is the file's when the file can be read
        bool isMember; // in at least one collection
    };

    static bool before(const Row &a, const Row &b) {
        return a.time < b.time || (a.time == b.time && a.key < b.key);
    }
    qint32 intern(QHash<QString, qint32> &table, const QString &value);

    QVector<Row> m_rows;
    QHash<QString, qint32> m_apps;
    QHash<QString, qint32> m_types;
    QHash<qint64, QString> m_filePaths;
    QHash<qint64, QVector<QUuid>> m_memberships;
};
