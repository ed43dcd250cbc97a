/*
 * Shows the model's choices in a list and narrows it as the user types, hiding rows instead of
 * rebuilding them. Each text change runs applyFilter(), which asks the model for matching
 * positions, repairs the selection and updates the Add button. Row numbers and model positions
 * must therefore stay the same. The result is read from the list's selection through chosenName(),
 * which the button state and row activation also use.
 */
#include "settings/ApplicationPickerDialog.h"

#include "sidebar/AppIconCache.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Item data key for the name; listedNames() and chosenName() read it back instead of the displayed
// text.
constexpr int nameRole = Qt::UserRole + 1;

// The generic application symbol in the secondary text colour, which reads in either scheme.
QIcon genericIcon() {
    const QColor ink = ThemePalette::secondaryText().resolved(ColorScheme::light);
    QIcon icon;
    // One pixmap for each scale lets the icon supply a matching one on normal and on
    // double-density screens.
    for (qreal ratio : {1.0, 2.0})
        icon.addPixmap(TintedGlyph::pixmap(QStringLiteral("app"), 20, ink, ratio));
    return icon;
}

} // namespace

// The icon cache may be null and is not owned; every row then gets the generic icon.
ApplicationPickerDialog::ApplicationPickerDialog(ApplicationPickerModel model, AppIconCache *icons,
                                                 QWidget *parent)
    : QDialog(parent)
    , m_model(std::move(model))
    , m_icons(icons) {
    setWindowTitle(QStringLiteral("Add Application"));
    setModal(true);
    resize(420, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto *intro =
        new QLabel(QStringLiteral("Choose an application whose copies Kestrova should not save."), this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(QStringLiteral("Search applications"));
    m_filter->setClearButtonEnabled(true);
    m_filter->setAccessibleName(QStringLiteral("Search applications"));
    layout->addWidget(m_filter);

    m_list = new QListWidget(this);
    m_list->setIconSize(QSize(20, 20));
    m_list->setUniformItemSizes(true);
    m_list->setAccessibleName(QStringLiteral("Applications"));
    const QIcon fallback = genericIcon();
    // Rows are added in the model's order and the list is never sorted, because applyFilter()
    // takes row i to be choice i.
    for (const ApplicationPickerModel::Choice &choice : m_model.choices()) {
        QIcon icon;
        if (m_icons) {
            if (const std::optional<QIcon> found = m_icons->icon(choice.name))
                icon = *found;
        }
        // The name exactly as it is stored; shown as plain text.
        auto *item = new QListWidgetItem(icon.isNull() ? fallback : icon, choice.name, m_list);
        item->setData(nameRole, choice.name);
        if (!choice.detail.isEmpty())
            item->setToolTip(choice.detail);
    }
    layout->addWidget(m_list, 1);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *add = m_buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    // As the default button, Add also responds to Enter pressed in the search field.
    add->setDefault(true);
    layout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_filter, &QLineEdit::textChanged, this, &ApplicationPickerDialog::applyFilter);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &ApplicationPickerDialog::updateButtons);
    // Activating a row, by double click or Enter for instance, accepts at once, with the same
    // condition that enables Add.
    connect(m_list, &QListWidget::itemActivated, this, [this] {
        if (chosenName())
            accept();
    });
    // Down from the field moves into the list.
    m_filter->installEventFilter(this);
    // Runs before the dialog is shown, so the first row starts selected and Add has the right
    // state. It needs the list and the buttons to exist already.
    applyFilter();
    m_filter->setFocus();
}

QStringList ApplicationPickerDialog::listedNames() const {
    QStringList names;
    for (int i = 0; i < m_list->count(); ++i) {
        if (!m_list->item(i)->isHidden())
            names.append(m_list->item(i)->data(nameRole).toString());
    }
    return names;
}

std::optional<QString> ApplicationPickerDialog::chosenName() const {
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    // A row can stay selected while the filter hides it; it then counts as no choice, so an unseen
    // name cannot be added.
    if (selected.isEmpty() || selected.first()->isHidden())
        return std::nullopt;
    return selected.first()->data(nameRole).toString();
}

void ApplicationPickerDialog::applyFilter() {
    const QList<int> shown = m_model.filtered(m_filter->text());
    int next = 0;
    QListWidgetItem *first = nullptr;
    for (int i = 0; i < m_list->count(); ++i) {
        // The positions come in ascending order, so one cursor is enough. With positions 1 and 3
        // of four rows, row 0 is hidden, row 1 matches and moves the cursor on, row 2 is hidden
        // and row 3 matches.
        const bool visible = next < shown.size() && shown[next] == i;
        if (visible) {
            ++next;
            if (!first)
                first = m_list->item(i);
        }
        m_list->item(i)->setHidden(!visible);
    }
    // Typing keeps a listed row selected, so Enter adds the best match.
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    // A selection that is still visible is kept. Otherwise the first match takes over; with no
    // match it is null, and chosenName() has nothing to return.
    if (selected.isEmpty() || selected.first()->isHidden())
        m_list->setCurrentItem(first);
    // Called directly because a selection that did not change sends no signal.
    updateButtons();
}

void ApplicationPickerDialog::updateButtons() {
    for (QAbstractButton *button : m_buttons->buttons()) {
        // Going by role leaves Cancel enabled whatever is selected.
        if (m_buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
            button->setEnabled(chosenName().has_value());
    }
}

bool ApplicationPickerDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_filter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_PageDown || key == Qt::Key_PageUp) {
            // The list gets its own copy of the key press while focus stays in the field, so the
            // user can move through rows and go on typing. Returning true keeps the field from
            // handling the key as well.
            QKeyEvent copy(QEvent::KeyPress, key, static_cast<QKeyEvent *>(event)->modifiers());
            QCoreApplication::sendEvent(m_list, &copy);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
