/*
 * Listens to the context's save signals and turns a failed save into a notification and a delayed
 * retry. A failure is classified first: some kinds end there, the others are announced and leave
 * one retry waiting. The retry saves again, so its outcome returns through the same signals, and a
 * success resets both the announced kinds and the timer.
 */
#include "model/SaveFailureNotifier.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/store/ModelContext.h"
#include "platform/system/MonotonicClock.h"

#include <QUuid>

#include <sqlite3.h>

SaveFailureNotifier::SaveFailureNotifier(ModelContext &context, NotificationCenter &center,
                                         MonotonicClock &clock, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_center(center)
    , m_clock(clock) {
    connect(&context, &ModelContext::saveFailed, this, &SaveFailureNotifier::saveFailed);
    connect(&context, &ModelContext::didSave, this, &SaveFailureNotifier::saved);
}

SaveFailureNotifier::~SaveFailureNotifier() {
    // The waiting call captures this object, so it must not fire after the destructor.
    if (m_retry)
        m_retry->cancel();
}

std::optional<SaveFailureNotifier::FailureKind> SaveFailureNotifier::kind(const StoreError &error) {
    switch (error.kind) {
    case StoreError::Kind::ReadOnly:
        return FailureKind::ReadOnly;
    case StoreError::Kind::Io:
        return FailureKind::Io;
    case StoreError::Kind::Injected:
    case StoreError::Kind::InvalidObject:
    // Held back while an import writes; saved when it ends.
    case StoreError::Kind::Busy:
        // With no kind, saveFailed stops before both the notice and the retry.
        return std::nullopt;
    case StoreError::Kind::Schema:
    case StoreError::Kind::InUse:
        return FailureKind::Other;
    case StoreError::Kind::Sqlite:
        break;
    }
    // The low byte of an extended SQLite code is its primary code: SQLITE_IOERR_WRITE is 778, or 3
    // * 256 + 10, and masks to SQLITE_IOERR, 10.
    switch (error.code & 0xff) {
    case SQLITE_FULL:
        return FailureKind::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return FailureKind::ReadOnly;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return FailureKind::Io;
    default:
        return FailureKind::Other;
    }
}

QString SaveFailureNotifier::title() {
    return QStringLiteral("Kestrova Couldn't Save Your Copies");
}

QString SaveFailureNotifier::body(FailureKind kind) {
    const QString kept =
        QStringLiteral("New copies are kept while Kestrova runs and saved as soon as saving works again.");
    switch (kind) {
    case FailureKind::DiskFull:
        return QStringLiteral("The disk is full. ") + kept;
    case FailureKind::ReadOnly:
        return QStringLiteral("The history store can't be written. ") + kept;
    case FailureKind::Io:
        return QStringLiteral("The disk reported an error. ") + kept;
    case FailureKind::Other:
        break;
    }
    return QStringLiteral("The history store refused the save. ") + kept;
}

void SaveFailureNotifier::saveFailed(const StoreError &error) {
    const std::optional<FailureKind> failure = kind(error);
    if (!failure)
        return;
    // Kinds are remembered separately: a full disk followed by a read-only store gives two
    // notices, while a second full disk adds none until saved() empties the set.
    if (!m_told.contains(int(*failure))) {
        m_told.insert(int(*failure));
        NotificationRequest request;
        request.identifier =
            notificationIdentifierPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        request.content.title = title();
        request.content.body = body(*failure);
        m_center.add(request, nullptr);
    }
    // Failures in quick succession share the retry already waiting and do not push it back.
    if (!m_retry || !m_retry->isPending())
        m_retry = m_clock.callAfter(retryInterval, [this] { retry(); });
}

// Runs after a successful save whoever started it, not only after one from retry().
void SaveFailureNotifier::saved() {
    m_told.clear();
    if (m_retry)
        m_retry->cancel();
}

void SaveFailureNotifier::retry() {
    // A failure here comes back through saveFailed and schedules the next try.
    if (m_context.hasChanges())
        m_context.save();
}
