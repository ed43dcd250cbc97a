#include "fastpaste/QuickPasteHUDView.h"

#include "model/ClipboardDeletionUndo.h"
#include "model/Item.h"
#include "model/PersistenceLog.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "settings/SettingsKeys.h"
#include "ui/SurfaceShadowStyle.h"
#include "ui/SurfaceWidget.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedTextLine.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int rowTextLength = 240;

QWidget *makeRow(const QString &text, QWidget *parent) {
    auto *row = new QWidget(parent);
    row->setFixedHeight(QuickPasteHUDView::rowHeight);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(12);
    layout->addWidget(new ThemedTextLine(text, ThemePalette::mutedIcon(), 13, QFont::Medium, row), 1);
    return row;
}

} // namespace

QuickPasteHUDView::QuickPasteHUDView(Actions actions, ClipboardDeletionUndo &deletionUndo,
                                     ModelContext &context, UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_deletionUndo(deletionUndo)
    , m_context(context)
    , m_defaults(defaults) {
    setFixedWidth(fixedWidth);
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 16);
    m_header =
        new ThemedTextLine(QString(), ThemePalette::mutedIcon().withOpacity(0.6), 11, QFont::Bold, this);
    header->addWidget(m_header, 1);
    column->addLayout(header);

    auto *list = new SurfaceWidget(this);
    list->setSurfaceStyle(SurfaceShadowStyle(10, ThemePalette::surfaceOutline(), true));
    list->setBackground(ThemePalette::panelBackground());
    list->setPadding(QMargins(8, 8, 8, 8));
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(16, 24, 16, 24);
    m_list->setSpacing(6);
    column->addWidget(list);

    updateHeader();
    connect(&m_deletionUndo, &ClipboardDeletionUndo::snapshotsChanged, this,
            &QuickPasteHUDView::updateHeader);
    // The rows follow the store while they are on screen; hidden, they are read at the next opening.
    connect(&m_context, &ModelContext::didSave, this, [this](const ModelChanges &changes) {
        for (const ModelChanges::Entry &entry : changes.updated)
            m_textCache.remove(entry.id);
        m_stale = true;
        if (isVisible())
            scheduleRefresh();
    });
    connect(&m_context, &ModelContext::didRollback, this, [this] {
        m_textCache.clear();
        m_stale = true;
        if (isVisible())
            scheduleRefresh();
    });
}

int QuickPasteHUDView::rowLimit(qint64 stored) {
    return int(std::clamp<qint64>(stored, 3, 9));
}

QString QuickPasteHUDView::rowText(const QString &contentType, const std::optional<QString> &textContent,
                                   const std::optional<QString> &sourceApp) {
    if (contentType == QLatin1String("image"))
        return QStringLiteral("Image copied from ") + sourceApp.value_or(QStringLiteral("Unknown"));
    if (contentType == QLatin1String("color") && textContent)
        return textContent->toUpper();
    QString text = textContent.value_or(QString()).left(rowTextLength);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

void QuickPasteHUDView::refresh() {
    m_refreshScheduled = false;
    m_stale = false;
    const QVariant stored = m_defaults.object(SettingsKeys::quickPasteMaxItems);
    const int limit = rowLimit(stored.isValid() ? stored.toLongLong() : 9);

    // Only the columns the rows need (all held by the time index); texts are read per item, once.
    FetchDescriptor<Item> newest(Predicate::isNull(Item::DeletedAt), {{Item::Timestamp, false}});
    newest.fetchLimit = limit;
    newest.propertiesToFetch = QVector<int>{Item::Id,        Item::ContentType,         Item::SourceApp,
                                            Item::Timestamp, Item::StoredDataByteCount, Item::DeletedAt};
    const auto items = m_context.fetch(newest);
    QStringList texts;
    if (!items) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(items.error(), "fetch");
    } else {
        QHash<QUuid, CachedText> kept;
        for (const ItemPtr &item : *items) {
            const QUuid id = item->id();
            const QString type = item->contentType();
            const qint64 bytes = item->storedDataByteCount();
            CachedText cached = m_textCache.value(id);
            if (cached.storedBytes != bytes || cached.contentType != type) {
                // An image's row names its source; its bytes are never read.
                const std::optional<QString> text =
                    type == QLatin1String("image") ? std::nullopt : item->textContent();
                cached = CachedText{bytes, type, rowText(type, text, item->sourceApp())};
            } else if (type == QLatin1String("image")) {
                cached.text = rowText(type, std::nullopt, item->sourceApp());
            }
            kept.insert(id, cached);
            texts.append(cached.text);
        }
        m_textCache = std::move(kept);
    }
    if (texts != m_rowTexts || m_rows.isEmpty())
        rebuildRows(texts);
    reportSizeIfChanged();
}

void QuickPasteHUDView::rebuildRows(const QStringList &texts) {
    m_rowTexts = texts;
    for (QWidget *row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
    QWidget *list = m_list->parentWidget();
    if (texts.isEmpty()) {
        auto *empty = new QWidget(list);
        auto *layout = new QVBoxLayout(empty);
        layout->setContentsMargins(0, 30, 0, 30);
        auto *line = new ThemedTextLine(QStringLiteral("Clipboard is empty."), ThemePalette::secondaryText(),
                                        13, QFont::Normal, empty);
        line->setAlignment(Qt::AlignCenter);
        layout->addWidget(line);
        m_rows.append(empty);
    } else {
        for (const QString &text : texts)
            m_rows.append(makeRow(text, list));
    }
    for (QWidget *row : std::as_const(m_rows)) {
        m_list->addWidget(row);
        // At once, not on the next turn of the event loop, so the size reported next counts it.
        row->show();
    }
}

void QuickPasteHUDView::reportSizeIfChanged() {
    // The list's own layout first: its new size reaches the column only once it is activated.
    m_list->activate();
    layout()->activate();
    const int height = layout()->sizeHint().height();
    setFixedHeight(height);
    const QSizeF size(fixedWidth, height);
    if (size == m_reportedSize)
        return;
    m_reportedSize = size;
    if (m_actions.contentSizeChanged)
        m_actions.contentSizeChanged(size);
}

void QuickPasteHUDView::scheduleRefresh() {
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshScheduled)
            refresh();
    });
}

void QuickPasteHUDView::updateHeader() {
    const qsizetype pending = m_deletionUndo.snapshots().size();
    m_header->setText(pending == 0 ? QStringLiteral("FAST PASTE")
                                   : QStringLiteral("%1 deleted").arg(pending));
}

QStringList QuickPasteHUDView::rowTexts() const {
    return m_rowTexts;
}

QString QuickPasteHUDView::headerText() const {
    return m_header->text();
}

std::optional<RunningApplication> QuickPasteHUDView::pasteDestination() const {
    return m_actions.pasteDestination ? m_actions.pasteDestination() : std::nullopt;
}

void QuickPasteHUDView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_actions.closeHUD)
            m_actions.closeHUD();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickPasteHUDView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_stale)
        scheduleRefresh();
}
