#pragma once

#include "dashboard/DashboardListing.h"
#include "dashboard/DashboardSortOption.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>

#include <array>
#include <functional>
#include <optional>

// The light values of the live items the dashboard lists, kept in memory so that a key switch, a
// search keystroke or a sort is a pass over a compact array instead of a store query. Rows stay
// ordered by (time, key), so the time orders need no sort; the searched texts sit lower-cased in
// one UTF-8 buffer scanned with memmem. Answers equal DashboardItemFilter's over the same items.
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
        std::optional<QString> text;
        std::optional<QString> note;
        std::optional<QString> extractedText;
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

    // Rows matching the filter whose searched texts contain `loweredQuery` (DashboardItemFilter::
    // lowercased of a trimmed query, valid UTF-16; empty: all), in grid order.
    DashboardListing list(const KeyFilter &filter, const QString &loweredQuery, DashboardSortOption sort,
                          const FileSizeFunction &fileSize);

    qsizetype size() const { return m_rows.size(); }
    bool contains(qint64 key) const;
    // Bytes held by the rows, the text buffer and the side tables (approximate).
    qint64 memoryBytes() const;
    qint64 textBytes() const { return m_text.size(); }

private:
    struct Row {
        qint64 key;
        double time;
        qint64 size;
        QUuid id;
        qint32 segment; // of the searched texts
        qint32 app;     // interned source app, -1 when none
        qint32 type;    // interned content type
        bool pinned;
        bool isFile;   // its size is the file's when the file can be read
        bool isMember; // in at least one collection
    };
    struct Segment {
        quint32 start;
        quint32 length;
        bool live;
    };

    static bool before(const Row &a, const Row &b) {
        return a.time < b.time || (a.time == b.time && a.key < b.key);
    }
    qint32 intern(QHash<QString, qint32> &table, const QString &value);
    void addSegment(Row &row, const Values &values);
    void compactIfWasteful();
    // The needle byte that is rarest in the texts when it is rare enough to search by; -1 otherwise.
    qsizetype rareByteIndex(const QByteArray &needle);
    // Per segment: whether its texts contain the needle.
    const QVector<quint8> &matches(const QString &loweredQuery);

    QVector<Row> m_rows;
    QByteArray m_text;
    QVector<Segment> m_segments;
    qint64 m_deadBytes = 0;
    // Lower-cased fields of rows whose texts are not valid UTF-16 (UTF-8 would blur them), by segment.
    QHash<qint32, QStringList> m_exotic;
    // How often each byte occurs in the buffer (dropped texts included): picks the byte to search by.
    std::array<qint64, 256> m_byteCounts{};
    QHash<QString, qint32> m_apps;
    QHash<QString, qint32> m_types;
    QHash<qint64, QString> m_filePaths;
    QHash<qint64, QVector<QUuid>> m_memberships;

    // The last search, reused while the rows stay the same; a longer query containing it only
    // checks the segments it matched.
    QByteArray m_lastNeedle;
    QVector<quint8> m_lastMatches;
    qsizetype m_lastMatchCount = 0;
    bool m_lastValid = false;
};
