#include "capture/ClipboardCaptureService.h"

#include "capture/CaptureReadPlan.h"
#include "capture/CaptureRecord.h"
#include "capture/ClipboardPollingMonitor.h"
#include "capture/NeverKeptContent.h"
#include "capture/SocialPreviewService.h"
#include "capture/ToastWindowManager.h"
#include "model/PersistenceLog.h"
#include "model/SensitiveContentDetector.h"
#include "model/StorageBudgetManager.h"
#include "model/Utf8Text.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreWriter.h"
#include "platform/system/OwnerMailbox.h"
#include "platform/system/WorkerPools.h"
#include "platform/workspace/Workspace.h"

#include <QAnyStringView>
#include <QMutex>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <malloc.h>

namespace {

QString sourceName(const std::optional<RunningApplication> &application) {
    if (!application || application->localizedName.isEmpty())
        return ClipboardCaptureService::unknownAppName;
    return application->localizedName;
}

} // namespace

ClipboardCaptureService::ClipboardCaptureService(const Dependencies &dependencies, QObject *parent)
    : QObject(parent)
    , m_pollingMonitor(new ClipboardPollingMonitor(this))
    , m_pasteboard(*dependencies.pasteboard)
    , m_workspace(*dependencies.workspace)
    , m_defaults(*dependencies.defaults)
    , m_toastManager(*dependencies.toastManager)
    , m_notificationCenter(*dependencies.notificationCenter)
    , m_storageBudget(*dependencies.storageBudget)
    , m_linkPreviews(dependencies.linkPreviews)
    , m_spoolFolder(dependencies.privateFolder) {
    didSave = [this](const ItemPtr &item, ModelContext &context) { defaultDidSave(item, context); };
    m_pasteboard.setReadPlan(std::make_shared<const CaptureReadPlan>());
    m_executor = dependencies.executor ? dependencies.executor : [](std::function<void()> work) {
        WorkerPools::capture().start(std::move(work));
    };
    m_toastManager.setPendingImageFolder(
        dependencies.privateFolder.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            : dependencies.privateFolder);
    m_ownCopy = m_toastManager.explicitlyCopied();

    // Whatever is on the clipboard now is never captured.
    m_pasteboardChangeCount = m_pasteboard.changeCount();
    m_sourceAttribution.changeCount = m_pasteboardChangeCount;
    m_sourceAttribution.activeAppName = sourceName(m_workspace.frontmostApplication());
    m_sourceAttribution.sourceAppName = m_sourceAttribution.activeAppName;

    // The deactivation decides the attribution before the activation moves the active name on.
    connect(&m_workspace, &Workspace::didDeactivateApplication, this,
            &ClipboardCaptureService::refreshSourceAttribution);
    connect(&m_workspace, &Workspace::didActivateApplication, this,
            &ClipboardCaptureService::applicationDidActivate);

    // Every change is noted as it is announced: a clipboard that reads each change ahead has its
    // content ready now, and will have replaced it by a later turn of the event loop (when the
    // main thread was busy, two copies would come as one). Nothing is read here, inside the
    // clipboard's own event handling; that waits for the change's snapshot or the next turn.
    connect(&m_pasteboard, &Pasteboard::changed, this, [this] {
        if (!m_pollingMonitor->hasSubscription() || !m_captureContext || !noteChange(*m_captureContext))
            return;
        QMetaObject::invokeMethod(this, &ClipboardCaptureService::advance, Qt::QueuedConnection);
    });
    connect(&m_pasteboard, &Pasteboard::snapshotRead, this, &ClipboardCaptureService::advance);
    connect(&m_toastManager, &ToastWindowManager::explicitlyCopiedWritten, this,
            &ClipboardCaptureService::ownCopyWritten);
}

// Copies still queued find the service gone and are skipped; one under way finishes on the capture
// pool, which the application waits for as it quits, and its result is dropped.
ClipboardCaptureService::~ClipboardCaptureService() = default;

void ClipboardCaptureService::setStoreWriter(StoreWriter *writer) {
    m_storeWriter = writer;
}

void ClipboardCaptureService::startCapture(ModelContext *context) {
    if (m_pollingMonitor->hasSubscription() || !context)
        return;
    m_captureContext = context;
    QPointer<ModelContext> tickContext(context);
    m_pollingMonitor->subscribe([this, tickContext] {
        if (tickContext)
            handleTick(*tickContext);
    });
    // From here on every change is announced; one made since the service was made (after what was
    // on the clipboard then) is looked for once, on the next turn.
    QMetaObject::invokeMethod(
        this,
        [this, tickContext] {
            if (tickContext && m_pollingMonitor->hasSubscription())
                handleTick(*tickContext);
        },
        Qt::QueuedConnection);
}

void ClipboardCaptureService::stopCapture() {
    m_pollingMonitor->cancelSubscription();
    m_captureContext.clear();
}

void ClipboardCaptureService::refreshSourceAttribution() {
    const qint64 count = m_pasteboard.changeCount();
    if (count != m_sourceAttribution.changeCount) {
        m_sourceAttribution.changeCount = count;
        m_sourceAttribution.sourceAppName = m_sourceAttribution.activeAppName;
    }
}

void ClipboardCaptureService::applicationDidActivate(const std::optional<RunningApplication> &application) {
    if (!application)
        return; // a notice without an application changes nothing
    refreshSourceAttribution();
    m_sourceAttribution.activeAppName = sourceName(application);
}

void ClipboardCaptureService::handleTick(ModelContext &context) {
    noteChange(context);
    if (!m_pending.empty())
        advance();
}

bool ClipboardCaptureService::noteChange(ModelContext &context) {
    const qint64 count = m_pasteboard.changeCount();
    refreshSourceAttribution();
    if (m_defaults.value(SettingsKeys::isTrackingPaused)) {
        spend(count);
        return false;
    }
    if (m_toastManager.isProcessingSave() || count == m_toastManager.finalChangeCount()) {
        spend(count);
        return false;
    }
    if (count == m_pasteboardChangeCount)
        return false;
    spend(count);

    PendingCopy copy;
    copy.sequence = m_nextSequence++;
    copy.changeCount = count;
    copy.appName = m_sourceAttribution.sourceAppName;
    copy.context = &context;
    m_pending.push_back(std::move(copy));
    m_pollingMonitor->setTicking(true);
    return true;
}

void ClipboardCaptureService::ownCopyWritten() {
    if (m_pending.empty()) {
        m_ownCopy = m_toastManager.explicitlyCopied();
        return;
    }
    // The copies made before this write are decided as if it had not happened yet.
    PendingCopy write;
    write.state = PendingCopy::State::OwnWrite;
    write.ownWrite = m_toastManager.explicitlyCopied();
    m_pending.push_back(std::move(write));
    m_pollingMonitor->setTicking(true);
}

// Moves every pending copy as far as it can go, and decides them from the front in the order they
// were made. Results that arrive while this runs are picked up before it returns.
void ClipboardCaptureService::advance() {
    if (m_advancing) {
        m_advanceAgain = true;
        return;
    }
    m_advancing = true;
    do {
        m_advanceAgain = false;
        takeSnapshots();
        while (!m_pending.empty()) {
            PendingCopy &head = m_pending.front();
            if (head.state == PendingCopy::State::AwaitingSnapshot ||
                head.state == PendingCopy::State::Preparing)
                break;
            PendingCopy copy = std::move(head);
            m_pending.pop_front();
            if (copy.state == PendingCopy::State::OwnWrite)
                m_ownCopy = copy.ownWrite;
            else if (copy.state == PendingCopy::State::Prepared)
                decide(copy);
            letGoOffThisThread(copy);
            if (copy.snapshot && heldBytes(*copy.snapshot) >= largeCopyBytes)
                scheduleHeapTrim(); // once this copy's snapshot and leftovers are gone
        }
    } while (m_advanceAgain);
    m_advancing = false;
    // The tick looks again only while a copy is on its way; with none, nothing wakes capture but
    // the next change notice.
    m_pollingMonitor->setTicking(!m_pending.empty());
    if (m_pending.empty())
        m_toastManager.restoreExplicitlyCopied(m_ownCopy);
}

void ClipboardCaptureService::letGoOffThisThread(PendingCopy &copy) {
    if (!copy.prepared || !copy.prepared->item || !copy.prepared->item->imageFile)
        return;
    // Removing a large image's file frees its blocks, which takes tens of milliseconds: the last
    // holder lets go of it on the pool. (A saved copy's file was emptied as it was stored.)
    SpooledValuePtr file = std::move(copy.prepared->item->imageFile);
    copy.prepared.reset();
    m_executor([file = std::move(file)]() mutable { file.reset(); });
}

void ClipboardCaptureService::takeSnapshots() {
    ClipboardSnapshotPtr snapshot;
    for (PendingCopy &copy : m_pending) {
        if (copy.state != PendingCopy::State::AwaitingSnapshot)
            continue;
        if (!snapshot)
            snapshot = m_pasteboard.currentSnapshot();
        if (!snapshot || snapshot->changeCount < copy.changeCount)
            break; // announced by snapshotRead() once read
        if (snapshot->changeCount > copy.changeCount || !snapshot->answered) {
            // Replaced before it could be read (the newer change has a tick of its own), or the
            // owner did not answer: nothing to capture.
            copy.state = PendingCopy::State::Skipped;
            continue;
        }
        copy.snapshot = snapshot;
        // The copy holds it from here on: the clipboard need not keep a large copy's content.
        m_pasteboard.releaseSnapshotContent(snapshot->changeCount);
        if (isMarkedNotToKeep(*snapshot)) {
            copy.state = PendingCopy::State::Skipped;
            continue;
        }
        dispatch(copy);
    }
}

bool ClipboardCaptureService::isMarkedNotToKeep(const ClipboardSnapshot &snapshot) const {
    return NeverKeptContent::isMarked(snapshot.types) ||
           NeverKeptContent::isSecretHint(snapshot.bytes(NeverKeptContent::passwordManagerHintType));
}

CaptureHints ClipboardCaptureService::currentHints(const QString &appName) const {
    CaptureHints hints;
    hints.appIgnored = isIgnoredApp(appName);
    for (const StorageContentType kind : StorageContentTypes::allCases()) {
        if (!switchIsOn(StorageContentTypes::captureKey(kind)))
            hints.disabledKinds.insert(kind);
    }
    hints.checkSensitive = switchIsOn(SettingsKeys::skipSensitiveContent);
    hints.ownDataCount = m_ownCopy.dataCount;
    return hints;
}

void ClipboardCaptureService::dispatch(PendingCopy &copy) {
    copy.state = PendingCopy::State::Preparing;
    CaptureJob job{copy.sequence, copy.snapshot, copy.appName, currentHints(copy.appName), m_spoolFolder};
    m_executor(OwnerMailbox::job(
        this, [job = std::move(job)] { return CapturePreparation::prepare(job); },
        [this](PreparedCapture prepared) { takePrepared(std::move(prepared)); }));
}

void ClipboardCaptureService::takePrepared(PreparedCapture prepared) {
    for (PendingCopy &copy : m_pending) {
        if (copy.sequence == prepared.sequence && copy.state == PendingCopy::State::Preparing) {
            copy.prepared = std::move(prepared);
            copy.state = PendingCopy::State::Prepared;
            break;
        }
    }
    advance();
}

// The application's own text or image, still on the clipboard.
bool ClipboardCaptureService::isOwnClipboardContent(const PendingCopy &copy) const {
    const ClipboardSnapshot &snapshot = *copy.snapshot;
    if (snapshot.text)
        return m_ownCopy.text == snapshot.text;
    if (snapshot.textUtf8)
        return m_ownCopy.text && QAnyStringView::equal(QUtf8StringView(*snapshot.textUtf8), *m_ownCopy.text);
    const std::optional<QByteArray> data = CapturePreparation::clipboardImageData(snapshot);
    if (!data || !m_ownCopy.dataCount || *m_ownCopy.dataCount != data->size())
        return false;
    const QString digest =
        copy.prepared->clipboardDataDigest ? *copy.prepared->clipboardDataDigest : Item::imageDigest(*data);
    return m_ownCopy.dataDigest == digest;
}

void ClipboardCaptureService::decide(PendingCopy &copy) {
    if (isOwnClipboardContent(copy))
        return;
    PreparedCapture &prepared = *copy.prepared;
    if (!prepared.item)
        return;
    const CapturedClipboardItem &item = *prepared.item;
    if (isIgnoredApp(item.appName) || !isCaptureEnabled(item.type) || shouldSkipSensitive(item, &prepared) ||
        isOwnCopy(item, prepared.record))
        return;
    if (!copy.context)
        return; // the store went away while the copy was prepared
    ModelContext &context = *copy.context;
    if (isExistingDuplicate(item, context, prepared.record))
        return;

    m_ownCopy = OwnCopyState();
    m_toastManager.restoreExplicitlyCopied(m_ownCopy);

    if (switchIsOn(SettingsKeys::autoSaveClipboard)) {
        // A setting changed since the copy was handed over may have left it unprepared.
        const ItemPtr record = prepared.record ? prepared.record : CaptureRecord::make(item, QDateTime());
        saveRecord(record, context, storedClipboardContent(copy, *record));
        return;
    }
    const std::optional<QString> digest = prepared.record ? prepared.record->imageDigest() : std::nullopt;
    QPointer<ModelContext> saveContext(&context);
    m_toastManager.askBeforeSaving(
        ClipboardContentReader::decodedItem(item),
        [this, saveContext](const QList<ToastItem> &items) {
            if (saveContext)
                saveReviewedItems(items, *saveContext);
        },
        digest);
    m_ownCopy = m_toastManager.explicitlyCopied();
}

bool ClipboardCaptureService::switchIsOn(const SettingKey<bool> &key) const {
    return m_defaults.value(key);
}

bool ClipboardCaptureService::isIgnoredApp(const QString &appName) const {
    const QStringList ignored = m_defaults.value(SettingsKeys::ignoredApps);
    for (const QString &name : ignored) {
        if (name.compare(appName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool ClipboardCaptureService::isCaptureEnabled(const QString &kind) const {
    const std::optional<StorageContentType> type = StorageContentTypes::fromAnyCase(kind);
    return !type || switchIsOn(StorageContentTypes::captureKey(*type));
}

bool ClipboardCaptureService::shouldSkipSensitive(const CapturedClipboardItem &item,
                                                  const PreparedCapture *prepared) {
    if (!switchIsOn(SettingsKeys::skipSensitiveContent))
        return false;
    if (!CapturePreparation::isTextualKind(item.type))
        return false;
    if (!item.hasText())
        return false;
    const std::optional<QString> reason =
        prepared && prepared->sensitiveChecked
            ? prepared->sensitiveReason
            : SensitiveContentDetector::sensitiveContentReason(*item.text());
    if (!reason)
        return false;
    if (m_defaults.value(SettingsKeys::notifyWhenSensitiveContentSkipped))
        notifySensitiveContentSkipped(*reason);
    return true;
}

void ClipboardCaptureService::notifySensitiveContentSkipped(const QString &reason) {
    NotificationRequest request;
    request.identifier = QStringLiteral("KestrovaSensitiveContentSkipped-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    request.content.title = QStringLiteral("Sensitive Content Skipped");
    request.content.body = QStringLiteral("Kestrova did not save copied ") + reason + QLatin1Char('.');
    request.delay = std::chrono::milliseconds(100);
    m_notificationCenter.add(request, nullptr);
}

bool ClipboardCaptureService::isOwnCopy(const CapturedClipboardItem &item, const ItemPtr &record) const {
    if (item.hasText() && m_ownCopy.text && sameTrimmedText(item, *m_ownCopy.text))
        return true;
    if (!item.hasImage() || !m_ownCopy.dataCount || *m_ownCopy.dataCount != *item.imageByteCount())
        return false;
    const std::optional<QString> digest = record ? record->imageDigest() : std::nullopt;
    return m_ownCopy.dataDigest == (digest ? *digest : imageDigestOf(item));
}

QString ClipboardCaptureService::imageDigestOf(const CapturedClipboardItem &item) {
    return item.imageFile ? Item::imageDigest(*item.imageFile) : Item::imageDigest(*item.rawImageData);
}

bool ClipboardCaptureService::isExistingDuplicate(const CapturedClipboardItem &item, ModelContext &context,
                                                  const ItemPtr &record) const {
    if (!switchIsOn(SettingsKeys::avoidDuplicateItems))
        return false;
    const QString type = item.storedType();
    // Equal content has an equal digest; the index finds the few candidates, which are then
    // compared in full.
    QString digest;
    if (item.hasText()) {
        const std::optional<QString> known = record ? record->textDigest() : std::nullopt;
        digest = known          ? *known
                 : item.rawText ? Item::textDigest(*item.rawText)
                                : Item::utf8TextDigest(*item.rawTextUtf8);
    } else if (item.hasImage()) {
        const std::optional<QString> known = record ? record->imageDigest() : std::nullopt;
        digest = known ? *known : imageDigestOf(item);
    } else {
        return false;
    }
    for (const ItemPtr &unsaved : m_unsaved) {
        if (unsaved->contentType() != type)
            continue;
        if (item.hasText()) {
            if (unsaved->textDigest() == digest && sameTrimmedText(item, *unsaved))
                return true;
        } else if (unsaved->imageDigest() == digest &&
                   unsaved->imageDataByteCount() == item.imageByteCount()) {
            return true;
        }
    }
    const Predicate byContent =
        Predicate::equal(item.hasText() ? Item::TextDigest : Item::ImageDigest, digest);
    const FetchDescriptor<Item> request(byContent && Predicate::equal(Item::ContentType, type) &&
                                        Predicate::isNull(Item::DeletedAt));
    const auto candidates = context.fetch(request);
    if (!candidates) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(candidates.error(), "fetch");
        return false;
    }
    for (const ItemPtr &candidate : *candidates) {
        if (item.hasText()) {
            // A stored text is read decoded: compared with the copy's bytes as they are.
            const std::optional<QString> text = candidate->textContent();
            if (text && sameTrimmedText(item, *text))
                return true;
        } else if (candidate->imageDataByteCount() == item.imageByteCount()) {
            return true;
        }
    }
    return false;
}

std::optional<ClipboardCaptureService::StoredClipboardContent>
ClipboardCaptureService::storedClipboardContent(const PendingCopy &copy, const Item &record) {
    if (!copy.snapshot)
        return std::nullopt;
    const ClipboardSnapshot &snapshot = *copy.snapshot;
    using Kind = Pasteboard::StoredContent::Kind;
    if (snapshot.textUtf8) {
        // A large text is carried undecoded from the clipboard to the record: then the record
        // holds the snapshot's very bytes, and the store will hold exactly what the clipboard
        // offered.
        const QByteArray &read = *snapshot.textUtf8;
        const std::optional<QByteArray> held = record.textContentUtf8();
        if (!held || held->constData() != read.constData() || held->size() != read.size())
            return std::nullopt;
        return StoredClipboardContent{copy.changeCount, Kind::Text, read};
    }
    if (snapshot.hasText() || !record.imageDataByteCount())
        return std::nullopt;
    // The image bytes the record was made from: those of the first image type read. A small image
    // costs little to keep and nothing to serve.
    for (const QString &type : ClipboardContentReader::imageTypes(snapshot.types)) {
        if (const std::optional<QByteArray> bytes = snapshot.bytes(type)) {
            if (bytes->size() < largeClipboardImageBytes)
                return std::nullopt;
            return StoredClipboardContent{copy.changeCount, Kind::Image, *bytes};
        }
    }
    return std::nullopt;
}

void ClipboardCaptureService::tellClipboardStored(const Item &item, ModelContext &context,
                                                  const std::optional<StoredClipboardContent> &content) {
    if (!content)
        return;
    const bool image = content->kind == Pasteboard::StoredContent::Kind::Image;
    Pasteboard::StoredReader read = image ? item.liveImageReader() : item.liveTextReader();
    if (!read)
        return;
    m_pasteboard.contentStored(content->changeCount,
                               {content->kind, content->clipboardBytes, std::move(read)});
    // Only the latest change's content can still be on the clipboard.
    disconnect(m_clipboardStoredWatch);
    m_clipboardStoredRow = ClipboardStoredRow{content->changeCount, item.persistentKey()};
    m_clipboardStoredWatch =
        connect(&context, &ModelContext::didSave, this, &ClipboardCaptureService::clipboardStoredRowSaved);
}

void ClipboardCaptureService::clipboardStoredRowSaved(const ModelChanges &changes) {
    if (!m_clipboardStoredRow)
        return;
    const ClipboardStoredRow row = *m_clipboardStoredRow;
    const bool deleted =
        std::any_of(changes.deleted.cbegin(), changes.deleted.cend(), [&](const auto &entry) {
            return entry.entity == Item::entityIndex() && entry.key == row.key;
        });
    if (!deleted)
        return;
    disconnect(m_clipboardStoredWatch);
    m_clipboardStoredRow.reset();
    m_pasteboard.storedContentDeleted(row.changeCount);
}

void ClipboardCaptureService::saveRecord(const ItemPtr &item, ModelContext &context,
                                         std::optional<StoredClipboardContent> clipboardContent) {
    item->setTimestamp(QDateTime::currentDateTimeUtc());
    storeRecord(item, context, std::move(clipboardContent));
}

void ClipboardCaptureService::storeRecord(const ItemPtr &item, ModelContext &context,
                                          std::optional<StoredClipboardContent> clipboardContent) {
    if (m_storeWriter && &m_storeWriter->mainContext() == &context) {
        // Writing a large copy to disk takes longer than a frame: the writer's thread does it, and
        // the item joins the context once its row is committed.
        m_unsaved.append(item);
        QPointer<ClipboardCaptureService> service(this);
        QPointer<ModelContext> saveContext(&context);
        m_storeWriter->insert(item,
                              [service, saveContext, item,
                               clipboardContent = std::move(clipboardContent)](const PersistentModelPtr &) {
                                  if (!service)
                                      return;
                                  service->m_unsaved.removeOne(item);
                                  if (saveContext)
                                      service->tellClipboardStored(*item, *saveContext, clipboardContent);
                                  if (item->storedDataByteCount() >= largeCopyBytes)
                                      service->scheduleHeapTrim(); // once the saved item is let go
                                  if (!saveContext)
                                      return;
                                  if (service->didSave)
                                      service->didSave(item, *saveContext);
                              });
        return;
    }
    context.insert(item);
    if (const std::optional<StoreError> error = context.save())
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save"); // stays inserted for the next save
    else
        tellClipboardStored(*item, context, clipboardContent);
    if (didSave)
        didSave(item, context);
}

void ClipboardCaptureService::saveReviewedItems(const QList<ToastItem> &items, ModelContext &context) {
    const QDateTime answered = QDateTime::currentDateTimeUtc();
    ReviewedSave &batch = m_reviewed.emplace_back();
    const quint64 sequence = m_nextReviewedSequence++;
    batch.sequence = sequence;
    batch.context = &context;
    bool hasImage = false;
    for (const ToastItem &toast : items) {
        hasImage = hasImage || toast.imageFile || toast.rawImageData;
        if (toast.imageFile)
            batch.files.push_back(toast.imageFile);
    }
    if (!hasImage) {
        batch.records = makeReviewedRecords(items, answered);
        storeReviewed();
        return;
    }
    // Decoding a large image for its preview takes most of a second: not on the window's thread.
    m_executor(OwnerMailbox::job(
        this, [items, answered] { return makeReviewedRecords(items, answered); },
        [this, sequence](QList<ItemPtr> records) { takeReviewedRecords(sequence, std::move(records)); }));
}

QList<ItemPtr> ClipboardCaptureService::makeReviewedRecords(const QList<ToastItem> &items,
                                                            const QDateTime &answered) {
    QList<ItemPtr> records;
    for (qsizetype k = 0; k < items.size(); ++k) {
        const ToastItem &toast = items[k];
        CapturedClipboardItem captured{toast.type,    toast.preview,      toast.appName,
                                       toast.rawText, toast.rawImageData, toast.byteCount};
        captured.imageFile = toast.imageFile;
        records.append(CaptureRecord::make(captured, answered.addSecs(k)));
    }
    return records;
}

void ClipboardCaptureService::takeReviewedRecords(quint64 sequence, QList<ItemPtr> records) {
    for (ReviewedSave &batch : m_reviewed) {
        if (batch.sequence == sequence) {
            batch.records = std::move(records);
            break;
        }
    }
    storeReviewed();
}

void ClipboardCaptureService::storeReviewed() {
    while (!m_reviewed.empty() && m_reviewed.front().records) {
        ReviewedSave batch = std::move(m_reviewed.front());
        m_reviewed.pop_front();
        if (!batch.context) {
            // The store went away while the records were made: the files are let go of on the
            // pool, as freeing a large file's blocks would hold the window.
            batch.records.reset();
            if (!batch.files.empty())
                m_executor([files = std::move(batch.files)]() mutable { files.clear(); });
            continue;
        }
        for (const ItemPtr &record : *batch.records)
            storeRecord(record, *batch.context);
    }
}

qint64 ClipboardCaptureService::heldBytes(const ClipboardSnapshot &snapshot) {
    qint64 bytes = snapshot.text ? snapshot.text->size() * qint64(sizeof(QChar)) : 0;
    for (const QByteArray &data : snapshot.data)
        bytes += data.size();
    return bytes;
}

void ClipboardCaptureService::scheduleHeapTrim() {
    // A large copy goes through many threads' heaps in pieces (transfer parts, digests, encoded
    // strips): freed, they stay resident until the heaps are trimmed. Trimming walks every heap,
    // so it runs on the pool, after this turn of the event loop has let the copy go.
    if (m_heapTrimScheduled)
        return;
    m_heapTrimScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_heapTrimScheduled = false;
        m_executor([] { malloc_trim(0); });
    });
}

bool ClipboardCaptureService::sameTrimmedText(const CapturedClipboardItem &item, const QString &text) {
    if (item.rawTextUtf8)
        return QAnyStringView::equal(QUtf8StringView(Utf8Text::trimmed(*item.rawTextUtf8)),
                                     QStringView(text).trimmed());
    return item.rawText && QStringView(*item.rawText).trimmed() == QStringView(text).trimmed();
}

bool ClipboardCaptureService::sameTrimmedText(const CapturedClipboardItem &item, const Item &unsaved) {
    if (item.rawTextUtf8) {
        // An unsaved copy of a large text holds it as UTF-8 too: compared without decoding either.
        const std::optional<QByteArray> bytes = unsaved.textContentUtf8();
        return bytes && Utf8Text::trimmed(*bytes) == Utf8Text::trimmed(*item.rawTextUtf8);
    }
    const std::optional<QString> text = unsaved.textContent();
    return text && sameTrimmedText(item, *text);
}

void ClipboardCaptureService::defaultDidSave(const ItemPtr &item, ModelContext &context) {
    if (m_linkPreviews)
        m_linkPreviews->enqueue(item, context);
    m_storageBudget.scheduleCleanup(context);
}
