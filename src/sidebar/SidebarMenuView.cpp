/*
 * Builds and runs the sidebar column: search field, fixed rows, application rows, collection rows
 * and a settings row in the footer. Store signals lead to scheduleRebuild(), which gathers them
 * into one rebuild() per event loop turn. That fetches counts and collections, then either updates
 * the present rows or, when the set of rows differs, makes a new column in buildRows(). Clicks go
 * through activate(), which sets m_selection; refreshSelection() carries that key to the rows.
 * Drops and context menus on collection rows arrive through eventFilter().
 */
#include "sidebar/SidebarMenuView.h"

#include "cards/CollectionRowMenuButton.h"

#include "model/Item.h"
#include "platform/store/ModelContext.h"
#include "sidebar/AppIconCache.h"
#include "sidebar/SidebarDivider.h"
#include "sidebar/SidebarNavigation.h"
#include "ui/HexColor.h"
#include "ui/PointingCursorModifier.h"
#include "ui/PressFeedbackButton.h"
#include "ui/SidebarSearchField.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

ThemeColor menuTint(bool selected) {
    return selected ? ThemePalette::selectedText() : ThemePalette::iconTint();
}

// Posts a call to the next turn of the event loop.
void later(QObject *context, std::function<void()> call) {
    // The timer is tied to `context`: if that object is destroyed first, the call is dropped, so
    // lambdas may capture it as `this`.
    QTimer::singleShot(0, context, std::move(call));
}

} // namespace

SidebarMenuView::SidebarMenuView(ModelContext &context, SidebarCollectionActions &collectionActions,
                                 AppIconCache &icons, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_collectionActions(collectionActions)
    , m_icons(icons)
    , m_actions(std::move(actions))
    , m_selection(DashboardSelectionKey::initial())
    , m_ledger(context) {
    setAttribute(Qt::WA_StyledBackground, false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column's own background shows through the scroll area. (A style sheet would do it too,
    // but it would also take the palette away from the controls inside.)
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll, 1);

    // Made once and kept for the life of the view, so typed text survives rebuilds. buildRows()
    // gives it its parent.
    m_search = new SidebarSearchField(QStringLiteral("Type to search..."));
    m_search->setShowsClearButton(false);
    connect(m_search, &SidebarSearchField::textEdited, this, &SidebarMenuView::searchTextChanged);

    auto *footer = new QWidget(this);
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(16, 10, 16, 14);
    footerLayout->setSpacing(12);
    footerLayout->addWidget(new SidebarDivider(footer));
    // The settings row sits in the footer outside the scroll area, so rebuilds leave it alone and
    // it isn't in m_keys.
    const SidebarNavigation::Row settings = SidebarNavigation::settingsRow();
    m_settingsRow = new SidebarItemButton(settings.title, footer);
    m_settingsRow->setGlyph(settings.glyph);
    connect(m_settingsRow, &QAbstractButton::clicked, this,
            [this] { activate(DashboardSelectionKey::settings()); });
    footerLayout->addWidget(m_settingsRow);
    outer->addWidget(footer);

    // Every change of the store: saved, failed (pending changes show) or rolled back.
    connect(&m_context, &ModelContext::didSave, this, &SidebarMenuView::scheduleRebuild);
    connect(&m_context, &ModelContext::saveFailed, this, &SidebarMenuView::scheduleRebuild);
    connect(&m_context, &ModelContext::didRollback, this, &SidebarMenuView::scheduleRebuild);
    // Comes last because building the rows uses the scroll area, the search field and the settings
    // row made above.
    rebuild();
}

QString SidebarMenuView::searchText() const {
    return m_search->text();
}

void SidebarMenuView::setSearchText(const QString &text) {
    m_search->setText(text);
}

// Sets the selection from outside and emits nothing, so an owner that answers
// selectedCategoryChanged by calling this doesn't start a loop.
void SidebarMenuView::setSelectedCategory(const QString &key) {
    m_selection = key;
    refreshSelection();
}

// Replaces the selection by its normalized key and, unlike setSelectedCategory(), tells listeners,
// but only when the key really changed.
void SidebarMenuView::normalizeSelection() {
    const QString normalized = SidebarNavigation::normalized(m_selection);
    if (normalized != m_selection) {
        m_selection = normalized;
        refreshSelection();
        Q_EMIT selectedCategoryChanged(m_selection);
    }
}

void SidebarMenuView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    normalizeSelection();
}

void SidebarMenuView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(),
                     ThemePalette::windowBackground().resolved(ThemeEnvironment::shared().colorScheme(this)));
}

// Merges requests: three store signals in one turn lead to one rebuild.
void SidebarMenuView::scheduleRebuild() {
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    later(this, [this] {
        // rebuild() clears the flag, so if rebuildNow() ran in the meantime, the posted call finds
        // nothing to do.
        if (m_rebuildPending)
            rebuild();
    });
}

void SidebarMenuView::rebuildNow() {
    rebuild();
}

QList<SidebarItemButton *> SidebarMenuView::rows() const {
    // The keys come in the container's order, which need not be the order on screen.
    QList<SidebarItemButton *> list = m_keys.keys();
    list.append(m_settingsRow);
    return list;
}

// Handles a click on a row. The selection and the rows are updated before the signal goes out, so
// listeners see the new state.
void SidebarMenuView::activate(const QString &key) {
    // New Collection runs its own action and leaves the selection alone.
    if (key == SidebarNavigation::newCollectionKey) {
        if (m_actions.onCreateCollection)
            m_actions.onCreateCollection();
        return;
    }
    m_selection = key;
    refreshSelection();
    Q_EMIT selectedCategoryChanged(key);
}

// Marks each row whose key equals m_selection. Collection keys are made from names, so two
// collections of the same name light up together.
void SidebarMenuView::refreshSelection() {
    for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it) {
        SidebarItemButton *row = it.key();
        row->setSelected(it.value() == m_selection);
        // The ellipsis reads on the selected row's fill as the row's own glyphs do.
        if (auto *menu = qobject_cast<CollectionRowMenuButton *>(row->menuButton()))
            menu->setTintColor(menuTint(row->isSelected()));
    }
    // Settings is matched by kind instead of by key, as the footer row has no entry in m_keys.
    m_settingsRow->setSelected(DashboardSelectionKey(m_selection).kind() ==
                               DashboardSelectionKey::Kind::settings);
}

SidebarItemButton *SidebarMenuView::addRow(QVBoxLayout *layout, const QString &key, const QString &title) {
    auto *row = new SidebarItemButton(title);
    layout->addWidget(row);
    m_keys.insert(row, key);
    // With duplicate keys the first row stays in m_rows, while m_keys still knows each row.
    if (!m_rows.contains(key))
        m_rows.insert(key, row);
    return row;
}

QWidget *SidebarMenuView::caption(const QString &text) {
    auto *label = new QLabel(text);
    // Plain text keeps QLabel from reading a caption as markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(font);
    label->setContentsMargins(2, 0, 2, 0);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ThemePalette::iconTint().withOpacity(0.6).resolved(
                                               ThemeEnvironment::shared().colorScheme(this)));
    label->setPalette(palette);
    return label;
}

// Refreshes counts and collections, then chooses between updating the rows and making them anew.
void SidebarMenuView::rebuild() {
    m_rebuildPending = false;
    m_counts = m_ledger.counts();
    FetchDescriptor<CategoryDefinition> collections;
    collections.sortBy = {{CategoryDefinition::Name, true}};
    // If the fetch fails, the collections from the last successful one stay in place.
    if (auto fetched = m_context.fetch(collections))
        m_collections = *fetched;

    // A flat fingerprint of what the rows look like: the application names, an empty string, then
    // id, name and colour for each collection. Two applications and one collection give 2 + 1 + 3
    // = 6 entries. Blank names are never tallied, so the empty string can't be mistaken for an
    // application. Counts are left out on purpose, since they change without changing the rows.
    QStringList structure = m_counts.applicationNames();
    structure << QString(); // apps end here
    for (const CategoryDefinitionPtr &collection : std::as_const(m_collections))
        structure << collection->id().toString() << collection->name() << collection->colorHex();
    // The same rows as before: only their counts change, no widget is made.
    if (m_sections && structure == m_structure) {
        updateCounts();
        return;
    }
    m_structure = structure;
    buildRows();
}

// Writes new counts into the existing rows. It relies on rebuild() having found the same
// structure, so it neither adds nor removes a row.
void SidebarMenuView::updateCounts() {
    const auto fixedCount = [this](const SidebarNavigation::Row &spec) {
        if (SidebarItemButton *row = m_rows.value(spec.key))
            row->setCount(spec.count);
    };
    fixedCount(SidebarNavigation::pinnedRow(m_counts));
    for (const SidebarNavigation::Row &spec : SidebarNavigation::smartRows(m_counts))
        fixedCount(spec);
    for (auto it = m_appRows.cbegin(); it != m_appRows.cend(); ++it) {
        it.key()->setApplicationIcon(m_icons.icon(it.value()));
        it.key()->setCount(m_counts.apps.value(it.value()));
    }
    // Fetched objects are looked up by id because a new fetch may return other objects for the
    // same collections.
    QHash<QUuid, CategoryDefinitionPtr> current;
    for (const CategoryDefinitionPtr &collection : std::as_const(m_collections))
        current.insert(collection->id(), collection);
    for (auto it = m_collectionRows.begin(); it != m_collectionRows.end(); ++it) {
        // The row takes over the fresh object, which is the one a later drop is handed.
        if (const CategoryDefinitionPtr fresh = current.value(it.value()->id()))
            it.value() = fresh;
        // A collection without members is missing from the tally, and value() then gives 0, so the
        // row shows 0 and not an empty badge.
        it.key()->setCount(m_counts.collections.value(it.value()->id()));
    }
    refreshSelection();
}

// Makes a whole new column, fills it, and swaps it into the scroll area at the end, keeping the
// scroll position.
void SidebarMenuView::buildRows() {
    ++m_structureBuilds;
    // The search field moves to the new column; everything else is made afresh.
    m_search->setParent(nullptr);
    // These maps point to rows of the old column, which is about to be deleted, so they are
    // emptied before new rows are entered.
    m_rows.clear();
    m_keys.clear();
    m_collectionRows.clear();
    m_appRows.clear();
    m_appsSection = nullptr;
    auto *sections = new QWidget;
    sections->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(sections);
    column->setContentsMargins(16, 52, 16, 24);
    column->setSpacing(18);
    // The field's shadows reach past the column's margins, so its shape lines up with the rows.
    m_search->setParent(sections);
    // Changing the parent hides a widget, so the field has to be shown again.
    m_search->show();
    column->addItem(SidebarSearchField::layoutItem(m_search));
    column->addWidget(new SidebarDivider);

    // Adds a section to the column, with a caption if the title isn't empty, and returns its box
    // and the layout for its rows. The rows have a layout of their own so that they sit 4 px
    // apart, with 6 px below the caption.
    auto group = [&](const QString &title) {
        auto *box = new QWidget;
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        if (!title.isEmpty())
            layout->addWidget(caption(title));
        auto *rowsLayout = new QVBoxLayout;
        rowsLayout->setSpacing(4);
        layout->addLayout(rowsLayout);
        column->addWidget(box);
        return std::make_pair(box, rowsLayout);
    };
    auto fixedRow = [&](QVBoxLayout *layout, const SidebarNavigation::Row &spec) {
        SidebarItemButton *row = addRow(layout, spec.key, spec.title);
        row->setGlyph(spec.glyph);
        row->setCount(spec.count);
        // Copied because the lambda outlives `spec`, which refers to a temporary.
        const QString key = spec.key;
        connect(row, &QAbstractButton::clicked, this, [this, key] { activate(key); });
        return row;
    };

    fixedRow(group(QString()).second, SidebarNavigation::pinnedRow(m_counts));
    QVBoxLayout *smart = group(QStringLiteral("SMART CATEGORIES")).second;
    for (const SidebarNavigation::Row &spec : SidebarNavigation::smartRows(m_counts))
        fixedRow(smart, spec);

    const QStringList apps = m_counts.applicationNames();
    // Without applications the divider and the caption are left out too, and m_appsSection stays
    // null.
    if (!apps.isEmpty()) {
        column->addWidget(new SidebarDivider);
        auto [box, layout] = group(QStringLiteral("APPS"));
        m_appsSection = box;
        for (const QString &name : apps) {
            const QString key = DashboardSelectionKey::application(name);
            SidebarItemButton *row = addRow(layout, key, name);
            row->setApplicationIcon(m_icons.icon(name));
            m_appRows.insert(row, name);
            row->setCount(m_counts.apps.value(name));
            connect(row, &QAbstractButton::clicked, this, [this, key] { activate(key); });
        }
    }

    QVBoxLayout *collectionsLayout = group(QStringLiteral("COLLECTIONS")).second;
    for (const CategoryDefinitionPtr &collection : std::as_const(m_collections)) {
        const QString name = collection->name();
        const QString key = DashboardSelectionKey::collection(name);
        SidebarItemButton *row = addRow(collectionsLayout, key, name);
        row->setDotColor(colorFromHex(collection->colorHex()));
        row->setCount(m_counts.collections.value(collection->id()));
        row->setAcceptDrops(true);
        // The filter sends the row's drag, drop and context menu events to eventFilter(), which
        // finds the collection through m_collectionRows.
        row->installEventFilter(this);
        m_collectionRows.insert(row, collection);
        // The menu actions hold the collection weakly, so a row doesn't keep it alive; once it is
        // gone, the actions do nothing.
        std::weak_ptr<CategoryDefinition> weak = collection;
        auto onEdit = [this, weak] {
            if (auto c = weak.lock(); c && m_actions.onEditCollection)
                m_actions.onEditCollection(c);
        };
        // The strong pointer taken here travels with the posted call, so the collection still
        // exists when the call runs.
        auto onDuplicate = [this, weak] {
            if (auto c = weak.lock())
                later(this, [this, c] { duplicateCollection(c); });
        };
        auto onDelete = [this, weak] {
            if (auto c = weak.lock())
                later(this, [this, c] { deleteCollection(c); });
        };
        // The factory runs inside setMenuButton(), before the row is selected, so the tint is
        // provisional until refreshSelection() at the end.
        row->setMenuButton([=](QWidget *parent) -> QWidget * {
            auto *button = new CollectionRowMenuButton({onEdit, onDuplicate, onDelete},
                                                       menuTint(row->isSelected()), parent);
            button->setFixedSize(button->sizeHint());
            return button;
        });
        connect(row, &QAbstractButton::clicked, this, [this, key] { activate(key); });
    }
    const SidebarNavigation::Row newCollection = SidebarNavigation::newCollectionRow();
    fixedRow(collectionsLayout, newCollection);
    column->addStretch(1);

    // Deleted later and not at once, so a rebuild started from a handler of one of the old rows
    // doesn't destroy that row while its code is still running.
    if (m_sections)
        m_sections->deleteLater();
    // Read before the swap, because the new content can change the scroll bar's range and value.
    const int scroll = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    // Takes the old column out first; otherwise setWidget() would delete it immediately, defeating
    // deleteLater().
    m_scroll->takeWidget();
    m_scroll->setWidget(sections);
    // setWidget() asks the content to fill its background; the column's own shows through instead.
    sections->setAutoFillBackground(false);
    m_sections = sections;
    // The scroll bar limits the value to its range, so a shorter column ends up at its lowest
    // position.
    if (m_scroll->verticalScrollBar())
        m_scroll->verticalScrollBar()->setValue(scroll);
    // New rows start unselected, so the selection must be applied again.
    refreshSelection();
}

void SidebarMenuView::duplicateCollection(const CategoryDefinitionPtr &collection) {
    m_collectionActions.duplicate(collection);
    scheduleRebuild();
}

// remove() receives m_selection by reference and may change it. The old key is kept for
// comparison, so rows and listeners are told only of a real change.
void SidebarMenuView::deleteCollection(const CategoryDefinitionPtr &collection) {
    const QString before = m_selection;
    m_collectionActions.remove(collection, m_selection);
    if (m_selection != before) {
        refreshSelection();
        Q_EMIT selectedCategoryChanged(m_selection);
    }
    scheduleRebuild();
}

// Takes over drag, drop and context menu events of collection rows; other objects and events go to
// the base class. Returning true keeps an event from reaching the row.
bool SidebarMenuView::eventFilter(QObject *watched, QEvent *event) {
    auto *row = qobject_cast<SidebarItemButton *>(watched);
    // A watched object that isn't a sidebar row gets the end iterator, so both misses leave
    // through the same test.
    const auto found = row ? m_collectionRows.constFind(row) : m_collectionRows.cend();
    if (found == m_collectionRows.cend())
        return QWidget::eventFilter(watched, event);
    // A copy of the shared pointer, so the collection outlives changes to the map while the event
    // is handled.
    const CategoryDefinitionPtr collection = *found;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *drag = static_cast<QDragEnterEvent *>(event);
        // Only a history item dragged from this window; what the drag carries is never read.
        auto *source = qobject_cast<QWidget *>(drag->source());
        // A drag from another application has no source widget here, so it counts as foreign.
        const bool ownWindow = source && source->window() == window();
        if (m_collectionActions.acceptsDrag(ownWindow)) {
            drag->acceptProposedAction();
            row->setDropTargeted(true);
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        row->setDropTargeted(false);
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // A drop isn't followed by a DragLeave, so the highlight has to be cleared here as well.
        row->setDropTargeted(false);
        if (m_collectionActions.dropDraggedItem(collection))
            drop->acceptProposedAction();
        else
            drop->ignore();
        // Requested whether or not the drop was taken; together with the store's own signals it
        // still makes one rebuild.
        scheduleRebuild();
        return true;
    }
    case QEvent::ContextMenu: {
        // The same menu as the row's button, with its icons; the choice runs once it has closed.
        auto *button = qobject_cast<CollectionRowMenuButton *>(row->menuButton());
        if (!button)
            return false;
        // The menu is a child of the row and goes with it if a rebuild removes the row while it is
        // open.
        QMenu *menu = button->makeMenu(row);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // popup() returns at once, so the menu can't be deleted here; WA_DeleteOnClose does that
        // when it closes.
        menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}
