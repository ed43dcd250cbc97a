#include "fastpaste/QuickPasteHUDView.h"

#include "fastpaste/QuickPasteItemQuery.h"
#include "model/ItemSearchIndex.h"

#include "fastpaste/HUDOperationFeedback.h"
#include "fastpaste/QuickPasteAccessibility.h"
#include "fastpaste/QuickPasteHUDRow.h"
#include "fastpaste/QuickPasteHUDState.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/PersistenceLog.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "ui/PointingCursorModifier.h"
#include "ui/PressFeedbackButton.h"
#include "ui/SidebarSearchField.h"
#include "ui/SurfaceShadowStyle.h"
#include "ui/SurfaceWidget.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedTextLine.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString restoreFailed = QStringLiteral("Couldn't restore the items. Please try again.");

// The header's "Undo": text only, in the primary text colour.
class TextButton : public PressFeedbackButton {
public:
    TextButton(const QString &text, QWidget *parent)
        : PressFeedbackButton(text, parent) {
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::Medium);
        setFont(f);
        setFocusPolicy(Qt::NoFocus);
        PointingCursorModifier::apply(this);
    }

protected:
    void paintLabel(QPainter &painter, const QRectF &rect) override {
        painter.setPen(ThemePalette::primaryText().resolved(ThemeEnvironment::shared().colorScheme(this)));
        painter.setFont(font());
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

} // namespace

QuickPasteHUDView::QuickPasteHUDView(Actions actions, Services services, QuickPasteHUDState &state,
                                     ClipboardDeletionUndo &deletionUndo, ModelContext &context,
                                     UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_services(std::move(services))
    , m_state(state)
    , m_deletionUndo(deletionUndo)
    , m_context(context)
    , m_defaults(defaults) {
    QuickPasteAccessibility::install();
    setFixedWidth(fixedWidth);
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addLayout(buildHeader());

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(8, 0, 8, 6);
    m_search = new SidebarSearchField(QStringLiteral("Type to search..."), this);
    m_search->setShowsClearButton(true);
    m_search->setText(m_state.searchText());
    searchRow->addItem(SidebarSearchField::layoutItem(m_search));
    column->addLayout(searchRow);

    column->addWidget(buildList());
    // The keyboard rests on the list while the search field does not have it, so that a screen
    // reader starts from the list.
    setFocusProxy(m_list);
    m_list->installEventFilter(this);

    followState();

    updateHeader();
    updateBanner();
    connect(&m_deletionUndo, &ClipboardDeletionUndo::snapshotsChanged, this,
            &QuickPasteHUDView::updateHeader);
    // The rows follow the store while they are on screen; hidden, they are read at the next opening.
    connect(&m_context, &ModelContext::didSave, this, [this](const ModelChanges &changes) {
        for (const ModelChanges::Entry &entry : changes.updated)
            m_contentCache.remove(entry.id);
        markStale();
    });
    connect(&m_context, &ModelContext::didRollback, this, [this] {
        m_contentCache.clear();
        markStale();
    });
    // An item the search index takes in after its save may belong in the rows of a search.
    if (m_services.searchIndex) {
        connect(m_services.searchIndex, &ItemSearchIndex::changed, this, [this] {
            if (!m_state.searchText().isEmpty())
                markStale();
        });
    }
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == SettingsKeys::quickPasteMaxItems || key == SettingsKeys::pasteOnSingleClick)
            markStale();
    });
}

// Header: the title, and on the right the undo of recent deletions or the shortcut hint.
QHBoxLayout *QuickPasteHUDView::buildHeader() {
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 16);
    m_title =
        new ThemedTextLine(QString(), ThemePalette::mutedIcon().withOpacity(0.6), 11, QFont::Bold, this);
    header->addWidget(m_title);
    header->addStretch(1);
    m_undo = new TextButton(QStringLiteral("Undo"), this);
    connect(m_undo, &QAbstractButton::clicked, this, &QuickPasteHUDView::undo);
    header->addWidget(m_undo);
    m_hint = new ThemedTextLine(QStringLiteral("Ctrl + Number to Paste"), ThemePalette::mutedIcon(), 11,
                                QFont::Bold, this);
    header->addWidget(m_hint);
    return header;
}

// The rows on their panel, with the empty-history text and the Ctrl+digit shortcut of each row.
QWidget *QuickPasteHUDView::buildList() {
    m_list = new SurfaceWidget(this);
    m_list->setSurfaceStyle(SurfaceShadowStyle(10, ThemePalette::surfaceOutline(), true));
    m_list->setBackground(ThemePalette::panelBackground());
    m_list->setPadding(QMargins(8, 8, 8, 8));
    m_list->setAccessibleName(QStringLiteral("Clipboard history"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(16, 24, 16, 24);
    m_listLayout->setSpacing(6);
    m_empty = new QWidget(m_list);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 30, 0, 30);
    m_emptyText = new ThemedTextLine(QStringLiteral("Clipboard is empty."), ThemePalette::secondaryText(), 13,
                                     QFont::Normal, m_empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyText);
    m_listLayout->addWidget(m_empty);
    for (int i = 0; i < maxRows; ++i) {
        auto *row = new QuickPasteHUDRow(i, m_services.sourceIcons, m_list);
        row->hide();
        connect(row, &QuickPasteHUDRow::activated, this,
                [this](int index) { activateRow(index, RowTrigger::click); });
        connect(row, &QuickPasteHUDRow::hovered, this, [this](int index) {
            m_state.setSelectionUsesHoverFeedback(true);
            m_state.setSelectedIndex(index);
        });
        connect(row, &QuickPasteHUDRow::actionsRequested, this, &QuickPasteHUDView::showActionsMenu);
        m_listLayout->addWidget(row);
        m_rows.append(row);

        // Ctrl and the row's digit, on the main row of digits and on the keypad.
        for (const Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::KeypadModifier}) {
            auto *shortcut = new QShortcut(QKeySequence(modifiers | Qt::Key(Qt::Key_1 + i)), this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this,
                    [this, i] { activateRow(i, RowTrigger::shortcut); });
        }
    }
    return m_list;
}

void QuickPasteHUDView::followState() {
    // The search field and the state follow each other.
    connect(m_search, &SidebarSearchField::textEdited, this,
            [this](const QString &text) { m_state.setSearchText(text); });
    connect(&m_state, &QuickPasteHUDState::searchTextChanged, this, [this](const QString &text) {
        m_search->setText(text);
        // A keystroke shows its rows at once; hidden, the next opening reads them.
        if (isVisible())
            refresh();
        else
            m_stale = true;
    });
    connect(m_search, &SidebarSearchField::focusChanged, this,
            [this](bool focused) { m_state.setSearchFocused(focused); });
    connect(&m_state, &QuickPasteHUDState::searchFocusedChanged, this, [this](bool focused) {
        if (focused && !m_search->hasFieldFocus())
            m_search->focusField();
        else if (!focused && m_search->hasFieldFocus())
            setFocus(Qt::OtherFocusReason);
    });
    connect(&m_state, &QuickPasteHUDState::selectedIndexChanged, this,
            [this] { updateSelection(m_state.selectionUsesHoverFeedback()); });
    connect(&m_state, &QuickPasteHUDState::operationMessageChanged, this,
            [this](const std::optional<QString> &message) {
                updateBanner();
                if (message && m_banner)
                    m_banner->announce();
            });
    connect(&m_state, &QuickPasteHUDState::needsAccessibilityPermissionChanged, this, [this] {
        if (m_banner)
            updateBanner();
    });
}

QuickPasteHUDView::~QuickPasteHUDView() {
    // The search field loses its focus while the children go; nothing of that may reach this view
    // or the state it follows.
    disconnect(m_search, nullptr, this, nullptr);
    disconnect(&m_state, nullptr, this, nullptr);
}

int QuickPasteHUDView::displayedRowLimit() const {
    return std::min(m_defaults.value(SettingsKeys::quickPasteMaxItems), maxRows);
}

QList<ItemPtr> QuickPasteHUDView::fetchItems(const QString &search, int limit) const {
    if (m_services.displayedItems)
        return m_services.displayedItems(search, limit);
    return QuickPasteItemQuery::filterItems(m_context, search, limit, m_services.searchIndex);
}

QuickPasteRowContent QuickPasteHUDView::contentFor(const ItemPtr &item) {
    const QUuid id = item->id();
    const QString type = item->contentType();
    const bool isImage = StorageContentTypes::fromAnyCase(type) == StorageContentType::image;
    const qint64 bytes = item->storedDataByteCount();
    auto cached = m_contentCache.find(id);
    if (cached != m_contentCache.end() && cached->storedBytes == bytes && cached->contentType == type) {
        // An image's row names its source, which may have changed without its bytes.
        if (isImage)
            cached->content = QuickPasteRowContent::forItem(type, std::nullopt, item->sourceApp());
        return cached->content;
    }
    // An image's text is never read; its bytes only by its thumbnail.
    const std::optional<QString> text = isImage ? std::nullopt : item->textContent();
    const QuickPasteRowContent content = QuickPasteRowContent::forItem(type, text, item->sourceApp());
    m_contentCache.insert(id, CachedContent{bytes, type, content});
    return content;
}

void QuickPasteHUDView::refresh() {
    m_refreshScheduled = false;
    m_stale = false;
    const int limit = displayedRowLimit();
    QList<ItemPtr> items = fetchItems(m_state.searchText(), limit);
    items.removeAll(nullptr);
    if (items.size() > limit)
        items.resize(limit);
    m_items = items;

    const bool pasteOnClick = m_defaults.value(SettingsKeys::pasteOnSingleClick);
    QHash<QUuid, CachedContent> kept;
    for (int i = 0; i < maxRows; ++i) {
        QuickPasteHUDRow *row = m_rows[i];
        if (i < m_items.size()) {
            const ItemPtr &item = m_items[i];
            row->bind(item, contentFor(item), pasteOnClick);
            kept.insert(item->id(), m_contentCache.value(item->id()));
            // At once, not on the next turn of the event loop, so the size reported next counts it.
            row->show();
        } else {
            row->hide();
            if (row->item())
                row->bind(nullptr, QuickPasteRowContent(), pasteOnClick);
        }
    }
    m_contentCache = std::move(kept);
    m_emptyText->setText(m_state.searchText().isEmpty() ? QStringLiteral("Clipboard is empty.")
                                                        : QStringLiteral("No results found."));
    m_empty->setVisible(m_items.isEmpty());
    updateSelection(false);
    reportSizeIfChanged();
}

void QuickPasteHUDView::activateRow(int index, RowTrigger trigger) {
    if (index < 0 || index >= m_items.size())
        return;
    const bool copyOnly = trigger == RowTrigger::click && !m_defaults.value(SettingsKeys::pasteOnSingleClick);
    if (m_services.pasteItem)
        m_services.pasteItem(m_items[index], std::nullopt, copyOnly);
}

void QuickPasteHUDView::showActionsMenu(int index, QWidget *anchor) {
    if (index < 0 || index >= m_items.size() || !m_services.itemActionsMenu)
        return;
    // The button's, so that assistive technologies find the menu under the row it acts on.
    QMenu *menu = m_services.itemActionsMenu(m_items[index], index, anchor);
    if (!menu)
        return;
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // An entry run through its accessible action, not clicked, leaves its menu open otherwise.
    connect(menu, &QMenu::triggered, menu, &QWidget::close);
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void QuickPasteHUDView::undo() {
    const bool restored =
        m_services.undoDeletion ? m_services.undoDeletion() : m_deletionUndo.undo(m_context);
    if (!restored)
        m_state.setOperationMessage(restoreFailed);
}

void QuickPasteHUDView::updateSelection(bool animated) {
    const int selected = m_state.selectedIndex();
    for (QuickPasteHUDRow *row : std::as_const(m_rows))
        row->setSelected(row->index() == selected && row->index() < m_items.size(), animated);
    tellHighlight();
}

QuickPasteHUDRow *QuickPasteHUDView::highlightedRow() const {
    const int selected = m_state.selectedIndex();
    return selected >= 0 && selected < m_items.size() ? m_rows[selected] : nullptr;
}

// A screen reader follows the focus. The highlighted row takes it over for the reader while the
// keyboard stays where it is, so that typing still goes to the search field; once no row is
// highlighted, the reader goes back to what has the keyboard.
void QuickPasteHUDView::tellHighlight() {
    QuickPasteHUDRow *highlighted = highlightedRow();
    if (highlighted == m_toldRow)
        return;
    const bool rowWasTold = m_toldRow != nullptr;
    m_toldRow = highlighted;
    if (highlighted)
        tellFocus(highlighted);
    else if (rowWasTold)
        tellFocus(QApplication::focusWidget());
}

void QuickPasteHUDView::tellFocus(QWidget *widget) {
    if (!widget || !QAccessible::isActive() || !isActiveWindow() || widget->window() != window())
        return;
    QAccessibleEvent event(widget, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

bool QuickPasteHUDView::eventFilter(QObject *watched, QEvent *event) {
    // The keyboard came back to the list (the panel opened again, a menu closed) and Qt tells the
    // reader so; the highlighted row takes the reader's focus over once that is told.
    if (watched == m_list && event->type() == QEvent::FocusIn) {
        QTimer::singleShot(0, this, [this] {
            if (m_list->hasFocus())
                tellFocus(highlightedRow());
        });
    }
    return QWidget::eventFilter(watched, event);
}

void QuickPasteHUDView::updateBanner() {
    const std::optional<QString> message = m_state.operationMessage();
    if (!message) {
        if (!m_banner)
            return;
        // The banner's own buttons dismiss it: it goes once their signal has returned.
        m_banner->hide();
        m_banner->deleteLater();
        m_banner = nullptr;
        reportSizeIfChanged();
        return;
    }
    // The settings button leaves the message and the panel as they are.
    std::optional<std::function<void()>> openSettings;
    if (m_state.needsAccessibilityPermission() && m_services.openPermissionSettings)
        openSettings = m_services.openPermissionSettings;
    if (!m_banner) {
        m_banner = new HUDOperationFeedback(
            *message, [this] { m_state.setOperationMessage(std::nullopt); },
            [this] {
                m_state.setOperationMessage(std::nullopt);
                if (m_actions.closeHUD)
                    m_actions.closeHUD();
            },
            openSettings, this);
    } else {
        m_banner->setMessage(*message);
        m_banner->setOpenSettings(openSettings);
    }
    reportSizeIfChanged();
    placeBanner();
    m_banner->show();
    m_banner->raise();
}

void QuickPasteHUDView::placeBanner() {
    if (!m_banner)
        return;
    // The card sits 16 points from the bottom, left and right edges; its outline and shadow lie
    // in the banner's margins around it.
    const int cardWidth = width() - 2 * bannerInset;
    const int cardHeight = m_banner->cardHeightForWidth(cardWidth);
    const QRect card(bannerInset, height() - bannerInset - cardHeight, cardWidth, cardHeight);
    m_banner->setGeometry(card.marginsAdded(m_banner->reservedMargins()));
}

void QuickPasteHUDView::reportSizeIfChanged() {
    // The list's own layout first: its new size reaches the column only once it is activated.
    m_listLayout->activate();
    layout()->activate();
    int height = layout()->sizeHint().height();
    // A long message makes the panel tall enough for the whole banner.
    if (m_banner)
        height =
            std::max(height, m_banner->cardHeightForWidth(fixedWidth - 2 * bannerInset) + 2 * bannerInset);
    setFixedHeight(height);
    placeBanner();
    const QSizeF size(fixedWidth, height);
    if (size == m_reportedSize)
        return;
    m_reportedSize = size;
    if (m_actions.contentSizeChanged)
        m_actions.contentSizeChanged(size);
}

void QuickPasteHUDView::markStale() {
    m_stale = true;
    if (isVisible())
        scheduleRefresh();
}

void QuickPasteHUDView::scheduleRefresh() {
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    // Many saves in one turn of the event loop make one refresh.
    QTimer::singleShot(0, this, [this] {
        if (m_refreshScheduled)
            refresh();
    });
}

void QuickPasteHUDView::updateHeader() {
    const qsizetype pending = m_deletionUndo.snapshots().size();
    m_title->setText(pending == 0 ? QStringLiteral("FAST PASTE") : QStringLiteral("%1 deleted").arg(pending));
    m_undo->setVisible(pending > 0);
    m_hint->setVisible(pending == 0);
}

QWidget *QuickPasteHUDView::list() const {
    return m_list;
}

QList<QWidget *> QuickPasteHUDView::listEntries() const {
    if (m_items.isEmpty())
        return {m_empty};
    QList<QWidget *> rows;
    for (int i = 0; i < m_items.size(); ++i)
        rows.append(m_rows[i]);
    return rows;
}

QuickPasteHUDRow *QuickPasteHUDView::row(int index) const {
    return index >= 0 && index < m_rows.size() ? m_rows[index] : nullptr;
}

QStringList QuickPasteHUDView::rowTexts() const {
    QStringList texts;
    for (int i = 0; i < m_items.size(); ++i)
        texts.append(m_rows[i]->content().text);
    return texts;
}

QString QuickPasteHUDView::headerText() const {
    return m_title->text();
}

QString QuickPasteHUDView::emptyText() const {
    return m_items.isEmpty() ? m_emptyText->text() : QString();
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

void QuickPasteHUDView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape,
                     ThemePalette::windowBackground().resolved(ThemeEnvironment::shared().colorScheme(this)));
}

void QuickPasteHUDView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeBanner();
}
