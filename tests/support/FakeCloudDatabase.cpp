/*
 * An in-memory cloud database with failures a test can switch on. Records are kept in order of
 * zone and name; a query pages through that order, and a save is accepted only when its change tag
 * matches the stored one. Answers go through later(), so a callback runs from the event loop and
 * not inside the request. What an answer holds is settled at the time of the request, and later
 * changes to the records or errors do not alter it.
 */
#include "support/FakeCloudDatabase.h"

#include <QDateTime>
#include <QTimer>

using namespace platform;

FakeCloudDatabase::FakeCloudDatabase(QObject *parent)
    : QObject(parent) {}

// Pages count from 1. The error stays in force until the same page is passed with no error.
void FakeCloudDatabase::failQueryPage(int page, std::optional<Error> error) {
    if (error)
        m_queryPageErrors.insert(page, *error);
    else
        m_queryPageErrors.remove(page);
}

void FakeCloudDatabase::failRecordInQuery(const QString &name, std::optional<Error> error) {
    if (error)
        m_recordQueryErrors.insert(name, *error);
    else
        m_recordQueryErrors.remove(name);
}

void FakeCloudDatabase::failSaveOf(const QString &name, std::optional<Error> error) {
    if (error)
        m_recordSaveErrors.insert(name, *error);
    else
        m_recordSaveErrors.remove(name);
}

// A record named here is neither stored nor mentioned in the save's results, as if the answer had
// left it out.
void FakeCloudDatabase::omitSaveResultOf(const QString &name, bool omit) {
    if (omit)
        m_omittedSaveResults.insert(name);
    else
        m_omittedSaveResults.remove(name);
}

// Stores without comparing tags, replacing a record of the same zone and name. The returned copy
// carries the new tag, which the next conditional save must present.
CloudRecord FakeCloudDatabase::putRecord(CloudRecord record) {
    record.changeTag = nextChangeTag();
    record.modificationDate = QDateTime::currentDateTimeUtc();
    m_records.insert({record.zoneName, record.recordName}, record);
    return record;
}

// Looks in the default zone only; a record put in another zone is not found.
std::optional<CloudRecord> FakeCloudDatabase::storedRecord(const QString &name) const {
    const auto found = m_records.constFind({CloudRecord::defaultZoneName(), name});
    if (found == m_records.cend())
        return std::nullopt;
    return *found;
}

void FakeCloudDatabase::accountStatus(CloudCallback<CloudAccountStatus> done) {
    ++m_accountStatusCalls;
    if (m_accountStatusError)
        return later([done, error = *m_accountStatusError] { done(error); });
    later([done, status = m_status] { done(status); });
}

void FakeCloudDatabase::userRecordName(CloudCallback<QString> done) {
    ++m_userRecordNameCalls;
    if (m_userRecordNameError)
        return later([done, error = *m_userRecordNameError] { done(error); });
    later([done, name = m_userRecordName] { done(name); });
}

void FakeCloudDatabase::queryRecords(const CloudQuery &query, CloudCallback<CloudQueryPage> done) {
    m_queries.append(query);
    // A query without a cursor starts again at page 1, and one with a cursor counts as the next
    // page. The count is shared by all queries, so failing pages are predictable only when one
    // query is paged at a time.
    m_pageInQuery = query.cursor ? m_pageInQuery + 1 : 1;
    if (m_queryPageErrors.contains(m_pageInQuery))
        return later([done, error = m_queryPageErrors.value(m_pageInQuery)] { done(error); });
    CloudQueryPage page;
    // upperBound starts strictly after the cursor's name, so paging goes on correctly even if that
    // record has been removed meanwhile.
    auto it = query.cursor ? m_records.upperBound({query.zoneName, *query.cursor})
                           : m_records.lowerBound({query.zoneName, QString()});
    QString lastName;
    for (; it != m_records.cend() && it.key().first == query.zoneName; ++it) {
        if (it->recordType != query.recordType)
            continue;
        // Checked only when a further matching record turns up, so a cursor means there is more.
        // With a limit of 2 and records a, b, c, the first page holds a and b with cursor b, the
        // second holds c and no cursor; with only a and b there is no cursor at all.
        if (page.results.size() == query.resultsLimit) {
            // The cursor is the name of the page's last record: the next page starts after it.
            page.cursor = lastName;
            break;
        }
        lastName = it.key().second;
        page.names.append(it.key().second);
        // A failing record still takes its place in the page, so names and results stay in step
        // and the limit counts it.
        if (m_recordQueryErrors.contains(it->recordName))
            page.results.append(m_recordQueryErrors.value(it->recordName));
        else
            page.results.append(*it);
    }
    later([done, page] { done(page); });
}

void FakeCloudDatabase::saveRecordsIfUnchanged(const QList<CloudRecord> &records,
                                               CloudCallback<CloudSaveResults> done) {
    m_saveRequests.append(records);
    // An error for the whole request stores nothing, though the request has been recorded.
    if (m_saveRequestError)
        return later([done, error = *m_saveRequestError] { done(error); });
    CloudSaveResults results;
    for (const CloudRecord &record : records) {
        const QString &name = record.recordName;
        if (m_omittedSaveResults.contains(name))
            continue;
        if (m_recordSaveErrors.contains(name)) {
            results.insert(name, m_recordSaveErrors.value(name));
            continue;
        }
        const auto key = qMakePair(record.zoneName, name);
        const auto stored = m_records.constFind(key);
        // A record not yet stored counts as having an empty tag, so a new record must come without
        // one. If tag-3 is stored, a save presenting tag-2 gets serverRecordChanged, while one
        // presenting tag-3 is stored under a fresh tag.
        const QString storedTag = stored == m_records.cend() ? QString() : stored->changeTag;
        if (storedTag != record.changeTag) {
            results.insert(name, Error(Error::serverRecordChanged));
            continue;
        }
        // Records are judged one by one: a conflict on one does not undo or stop the others.
        results.insert(name, putRecord(record));
    }
    later([done, results] { done(results); });
}

void FakeCloudDatabase::later(std::function<void()> work) {
    // With this object as the timer's context, answers still waiting are dropped when it is
    // destroyed.
    QTimer::singleShot(0, this, std::move(work));
}

QString FakeCloudDatabase::nextChangeTag() {
    // The counter is shared by all records, so no tag is given out twice.
    return QStringLiteral("tag-%1").arg(++m_tagCounter);
}
