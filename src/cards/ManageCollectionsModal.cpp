/*
 * Builds a dialog for choosing which collections a set of items belongs to and keeps its widgets
 * in step with a model. The constructor creates the model first, lays out the widgets from its
 * texts, then connects the signals. A row's toggle request goes to the model, whose changed signal
 * runs refresh(), and that copies row states, error visibility and the footer back to the widgets.
 * Selection state and saving stay in the model, so the widgets here only display and forward. With
 * no collections to list, a button for creating one takes the place of the rows, and Return
 * follows that choice.
 */
#include "cards/ManageCollectionsModal.h"

#include "cards/CollectionErrorLine.h"
#include "cards/CollectionItemPreview.h"
#include "cards/CollectionMembershipRow.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/GlyphView.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"
#include "ui/ThemedTextLine.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Gives the dialog's single-line texts one weight, so callers vary only size and colour.
ThemedTextLine *line(const QString &text, int pixelSize, const ThemeColor &color, QWidget *parent) {
    return new ThemedTextLine(text, color, pixelSize, QFont::Medium, parent);
}

} // namespace

// Reads the callbacks through m_actions from here on, since the parameter has been moved from. The
// sections are added top to bottom: titles, item preview or summary, collection rows or empty
// state, then the error line.
ManageCollectionsModal::ManageCollectionsModal(const QList<ItemPtr> &items,
                                               const QList<CategoryDefinitionPtr> &collections,
                                               Actions actions, QWidget *parent)
    : CollectionDialogCard(QStringLiteral("AddCollection"), QMargins(20, 20, 20, 20), parent)
    , m_actions(std::move(actions)) {
    // A caller's announcer wins; without one, errors go through this dialog's own announce().
    ManageCollectionsModel::Announcer announcer = m_actions.announceError;
    if (!announcer)
        announcer = [this](const QString &text) { announce(text); };
    m_model = new ManageCollectionsModel(
        items, collections, m_actions.onSave, [this] { closeAction(); }, announcer, this);
    setAccessibleName(QStringLiteral("Manage Collections"));

    QVBoxLayout *content = contentLayout();
    content->setSpacing(16);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(8);
    titles->addWidget(line(QStringLiteral("Manage Collections"), 16, ThemePalette::primaryText(), this));
    titles->addWidget(line(m_model->subtitle(), 12, ThemePalette::mutedText(), this));
    content->addLayout(titles);

    // Only a selection of exactly one item gets a preview. Two or more items, and also an empty
    // list, take the summary row.
    if (items.size() == 1) {
        m_preview = new CollectionItemPreview(items.first(), this);
        content->addWidget(m_preview);
    } else {
        auto *summary = new QWidget(this);
        summary->setFixedHeight(64);
        auto *row = new QHBoxLayout(summary);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(
            new GlyphView(QStringLiteral("Clipboard"), 24, ThemePalette::secondaryText(), summary));
        // The stretch factor of 1 hands the text all the width left beside the glyph.
        row->addWidget(line(m_model->selectionSummary(), 13, ThemePalette::primaryText(), summary), 1);
        content->addWidget(summary);
    }

    if (m_model->hasCollections()) {
        auto *block = new QVBoxLayout;
        block->setSpacing(8);
        if (m_model->showsCountLine()) {
            m_countLine = line(m_model->countLine(), 11, ThemePalette::mutedText(), this);
            block->addWidget(m_countLine);
        }
        m_list = new QScrollArea(this);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The rows widget follows the viewport's width, which suits a list whose horizontal bar is
        // switched off.
        m_list->setWidgetResizable(true);
        m_list->viewport()->setAutoFillBackground(false);
        // A thin bar in a grey that reads on both schemes' panels, without arrows.
        m_list->verticalScrollBar()->setStyleSheet(QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: 8px; margin: 0 0 0 2px; }"
            "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 0.45); border-radius: 3px;"
            " min-height: 24px; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
        auto *rows = new QWidget;
        rows->setAutoFillBackground(false);
        auto *rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(ManageCollectionsModel::rowSpacing);
        for (const CategoryDefinitionPtr &collection : collections) {
            auto *row = new CollectionMembershipRow(collection, rows);
            // The lambda keeps the collection's ID by value, so it depends on neither the loop
            // variable nor the row. The model is the context object, so the connection ends with
            // it.
            connect(row, &CollectionMembershipRow::toggleRequested, m_model,
                    [this, id = collection->id()] { m_model->toggle(id); });
            rowsLayout->addWidget(row);
            m_rows << row;
        }
        // The stretch takes any spare height, keeping a short list packed at the top instead of
        // spreading its rows apart.
        rowsLayout->addStretch(1);
        // The scroll area takes ownership of the parentless rows widget here and switches its
        // background filling on, so the flag has to be cleared again after this call.
        m_list->setWidget(rows);
        // The rows lie on the card's own fill (the scroll area would paint the window colour).
        rows->setAutoFillBackground(false);
        m_list->viewport()->setAutoFillBackground(false);
        // The height is computed from the row count by the same class that supplies rowSpacing
        // above, so spacing changed only in this layout would no longer match it.
        m_list->setFixedHeight(ManageCollectionsModel::listHeight(collections.size()));
        block->addWidget(m_list);
        content->addLayout(block);
    } else {
        auto *empty = new QWidget(this);
        empty->setMinimumHeight(96);
        auto *column = new QVBoxLayout(empty);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addStretch(1);
        auto *text = new ThemedLabel(QStringLiteral("Create a collection to get started."),
                                     ThemePalette::mutedText(), 12, QFont::Medium, empty);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        column->addWidget(text);
        // m_createButton is created only in this branch, and defaultAction() uses it to tell that
        // there are no collections.
        m_createButton = new DashboardToolbarButton(QStringLiteral("Create Collection"),
                                                    DashboardToolbarButtonStyle::standard(), empty);
        QFont buttonFont = m_createButton->font();
        buttonFont.setPixelSize(14);
        buttonFont.setWeight(QFont::Medium);
        m_createButton->setFont(buttonFont);
        // Listeners of the signal run before the callback, which is optional.
        connect(m_createButton, &QAbstractButton::clicked, this, [this] {
            Q_EMIT createCollectionRequested();
            if (m_actions.onCreateCollection)
                m_actions.onCreateCollection();
        });
        column->addWidget(m_createButton, 0, Qt::AlignHCenter);
        column->addStretch(1);
        content->addWidget(empty);
    }

    m_error = new CollectionErrorLine(this);
    m_error->setObjectName(QStringLiteral("collection-membership-save-error"));
    // The message is set once; refresh() only shows or hides the line.
    m_error->setText(ManageCollectionsModel::saveErrorMessage());
    content->addWidget(m_error);

    connect(primaryButton(), &QAbstractButton::clicked, m_model, &ManageCollectionsModel::save);
    connect(m_model, &ManageCollectionsModel::changed, this, &ManageCollectionsModal::refresh);
    connect(m_model, &ManageCollectionsModel::saved, this, &ManageCollectionsModal::saved);
    connect(m_model, &ManageCollectionsModel::focusSaveRequested, this,
            [this] { primaryButton()->setFocus(Qt::OtherFocusReason); });
    // Nothing has signalled a change yet, so this first call gives the rows, error line and footer
    // their starting state.
    refresh();
}

// Searches the rows in order and returns nullptr for an unknown ID, as it does for every ID when
// the empty state is shown. Callers must check the result.
CollectionMembershipRow *ManageCollectionsModal::row(const QUuid &collectionID) const {
    for (CollectionMembershipRow *row : m_rows) {
        if (row->collection()->id() == collectionID)
            return row;
    }
    return nullptr;
}

// Rereads everything from the model rather than applying a difference, so it can run any number of
// times. With no rows the loop does nothing and the footer is still updated.
void ManageCollectionsModal::refresh() {
    for (CollectionMembershipRow *row : std::as_const(m_rows))
        row->setState(m_model->state(row->collection()->id()));
    m_error->setVisible(m_model->saveFailed());
    setPrimaryButton(m_model->footerTitle(), m_model->isFooterEnabled());
    primaryButton()->setAccessibleDescription(m_model->footerHint());
}

void ManageCollectionsModal::defaultAction() {
    // Without collections Return creates one; otherwise it saves.
    if (m_createButton) {
        // Going through click() reaches the same handler as a mouse press, so the signal and the
        // callback both fire.
        m_createButton->click();
        return;
    }
    // Calling the model directly bypasses the button's own refusal of clicks while disabled, so
    // the check is repeated here.
    if (primaryButton()->isEnabled())
        m_model->save();
}

// Also reached from the model through the close callback passed to it in the constructor. The base
// class closes first, then the optional onClose runs.
void ManageCollectionsModal::closeAction() {
    CollectionDialogCard::closeAction();
    if (m_actions.onClose)
        m_actions.onClose();
}
