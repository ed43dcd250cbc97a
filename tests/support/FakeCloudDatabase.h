#pragma once

#include "platform/cloud/CloudDatabase.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

// An in-memory record database that keeps the contract's rules (pages with cursors, saves only of
// unchanged records, results after the call returns) and lets a test script its failures.
class FakeCloudDatabase : public QObject, public platform::CloudDatabase {
    Q_OBJECT
public:
    using Error = platform::CloudDatabaseError;

    explicit FakeCloudDatabase(QObject *parent = nullptr);

    // Scripting. A failure set here stays until cleared with std::nullopt.
    void setAccountStatus(platform::CloudAccountStatus status) { m_status = status; }
    void failAccountStatus(std::optional<Error> error) { m_accountStatusError = std::move(error); }
    void setUserRecordName(const QString &name) { m_userRecordName = name; }
    void failUserRecordName(std::optional<Error> error) { m_userRecordNameError = std::move(error); }
    // The page with this number (from 1, counting from the query's first page) fails as a whole.
    void failQueryPage(int page, std::optional<Error> error);
    // The record of this name comes back as a failed result of its page.
    void failRecordInQuery(const QString &name, std::optional<Error> error);
    // The whole save request fails.
    void failSaveRequest(std::optional<Error> error) { m_saveRequestError = std::move(error); }
    // The record of this name gets this result instead of being saved.
    void failSaveOf(const QString &name, std::optional<Error> error);
    // The save's results leave out the record of this name (it is not saved).
    void omitSaveResultOf(const QString &name, bool omit = true);

    // The store's side: puts a record as another computer would have saved it (new change tag).
    platform::CloudRecord putRecord(platform::CloudRecord record);
    std::optional<platform::CloudRecord> storedRecord(const QString &name) const;
    int storedRecordCount() const { return int(m_records.size()); }

    // What was asked.
    int accountStatusCalls() const { return m_accountStatusCalls; }
    int userRecordNameCalls() const { return m_userRecordNameCalls; }
    const QList<platform::CloudQuery> &queries() const { return m_queries; }
    // Every save request, each the list of records sent.
    const QList<QList<platform::CloudRecord>> &saveRequests() const { return m_saveRequests; }

    void accountStatus(platform::CloudCallback<platform::CloudAccountStatus> done) override;
    void userRecordName(platform::CloudCallback<QString> done) override;
    void queryRecords(const platform::CloudQuery &query,
                      platform::CloudCallback<platform::CloudQueryPage> done) override;
    void saveRecordsIfUnchanged(const QList<platform::CloudRecord> &records,
                                platform::CloudCallback<platform::CloudSaveResults> done) override;

private:
    void later(std::function<void()> work);
    QString nextChangeTag();

    platform::CloudAccountStatus m_status = platform::CloudAccountStatus::available;
    std::optional<Error> m_accountStatusError;
    QString m_userRecordName = QStringLiteral("_fake-user");
    std::optional<Error> m_userRecordNameError;
    QHash<int, Error> m_queryPageErrors;
    QHash<QString, Error> m_recordQueryErrors;
    std::optional<Error> m_saveRequestError;
    QHash<QString, Error> m_recordSaveErrors;
    QSet<QString> m_omittedSaveResults;
    // Sorted by (zone, name): the order of the query.
    QMap<QPair<QString, QString>, platform::CloudRecord> m_records;
    int m_accountStatusCalls = 0;
    int m_userRecordNameCalls = 0;
    int m_pageInQuery = 0;
    qint64 m_tagCounter = 0;
    QList<platform::CloudQuery> m_queries;
    QList<QList<platform::CloudRecord>> m_saveRequests;
};
