/*
 * Draws the bar and drives its two stacked rows, one for normal use and one for editing, of which
 * one is shown at a time. Owner values arrive through setValues() and user choices through
 * setEditing() and chooseSort(); all of them store into m_values and call refresh(). That derives
 * texts and enabled states from a fresh model, configures the controls, switches the rows and ends
 * in layoutRows(), which positions everything by hand. Changed titles and counts cross-fade: the
 * line itself fades in while paintEvent() draws a snapshot of the old text beneath it.
 */
#include "dashboard/DashboardTopbar.h"

#include "dashboard/DashboardUpdateButton.h"
#include "ui/DashboardCornerRadiusShape.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/ShapeSurfaceShadowStyle.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedTextLine.h"
#include "ui/TintedGlyph.h"

#include <QActionGroup>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QPainter>
#include <QTextDocument>
#include <QVariantAnimation>

#include <algorithm>

namespace {

using Spec = DashboardToolbarButtonSpec;

// A 1 × 25 rule in the border colour between groups of controls.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent) {
        setFixedSize(1, 25);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(
            rect(), ThemePalette::border().resolved(ThemeEnvironment::shared().colorScheme(this)));
    }
};

// What lies outside a control's visible shape (the outline and shadow of the
// default look), so that spacing is measured between what the user sees.
QMargins visualOutsets(QWidget *widget) {
    // A ghost button has no outline or shadow, so its whole rectangle counts as visible.
    if (auto *button = qobject_cast<DashboardToolbarButton *>(widget))
        return button->ghostStyle() ? QMargins()
                                    : ShapeSurfaceShadowStyle::outsets(button->buttonStyle().showsShadow);
    return {};
}

// Lays widgets out along a row from `x` (rightwards, or leftwards with a
// negative direction), vertically centred in the bar, `spacing` apart as drawn.
// Returns where the next one would go.
qreal place(const QList<QWidget *> &widgets, qreal x, int direction, qreal spacing, int barHeight) {
    for (QWidget *widget : widgets) {
        // isHidden() rather than !isVisible(): controls in the row that is not shown still have to
        // be placed. A null entry, such as an absent update button, takes no space.
        if (!widget || widget->isHidden())
            continue;
        const QSize size =
            widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
        const QMargins out = visualOutsets(widget);
        const int visibleWidth = size.width() - out.left() - out.right();
        const qreal visibleLeft = direction > 0 ? x : x - visibleWidth;
        // Centres the visible part, not the widget. In a bar of 56, a height of 36 with outsets 2
        // above and 4 below gives y = 11, so the visible 30 start at 13 and leave 13 below.
        const int y = (barHeight - size.height() - out.top() + out.bottom()) / 2;
        // The widget starts its left outset earlier, so that its visible edge lands on the
        // computed position.
        widget->setGeometry(int(std::lround(visibleLeft)) - out.left(), y, size.width(), size.height());
        x = direction > 0 ? visibleLeft + visibleWidth + spacing : visibleLeft - spacing;
    }
    return x;
}

// Tooltips read text that looks like markup as markup; a title the user chose is shown as written.
QString plainToolTip(const QString &text) {
    if (!Qt::mightBeRichText(text))
        return text;
    // Escaping turns the tags into literal characters, and the surrounding paragraph makes the
    // tooltip read those escapes; "white-space:pre" keeps the spaces and prevents wrapping.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

ThemedTextLine *textLine(int pixelSize, const ThemeColor &color, QWidget *parent) {
    return new ThemedTextLine(QString(), color, pixelSize, QFont::Medium, parent);
}

} // namespace

DashboardTopbar::DashboardTopbar(Callbacks callbacks, QWidget *parent, MonotonicClock *clock)
    : QWidget(parent)
    , m_callbacks(std::move(callbacks))
    , m_clock(clock)
    , m_normalRow(new QWidget(this))
    , m_editRow(new QWidget(this)) {
    // paintEvent() leaves the rounded top right corner unpainted, and what lies behind should show
    // through there.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_title = textLine(16, ThemePalette::primaryText(), m_normalRow);
    m_count = textLine(14, ThemePalette::secondaryText(), m_normalRow);
    setupFade(m_titleFade, m_title);
    setupFade(m_countFade, m_count);
    m_normalDivider = new Divider(m_normalRow);
    m_sort = new DashboardToolbarButton(
        Spec{.assetName = QStringLiteral("chevron.right"), .style = Spec::Style::ghost}, m_normalRow);
    m_sort->setIconTrailing(true);
    // The sort menu is a pop-up with the narrower padding.
    DashboardGhostButtonStyle sortStyle = DashboardGhostButtonStyle::standard(8);
    m_sort->setGhostStyle(sortStyle);
    m_sortMenu = new QMenu(this);
    // The menu is rebuilt just before it opens, so its check mark follows the current option; it
    // opens 4 below the button.
    connect(m_sort, &QAbstractButton::clicked, this, [this] {
        rebuildSortMenu();
        m_sortMenu->popup(m_sort->mapToGlobal(QPoint(0, m_sort->height() + 4)));
    });
    m_edit = new DashboardToolbarButton(Spec{.title = QStringLiteral("Edit"),
                                             .assetName = QStringLiteral("Edit"),
                                             .style = Spec::Style::ghost,
                                             .action = [this] { setEditing(true); }},
                                        m_normalRow);

    // These buttons start without a spec because their titles, enabled states and actions are set
    // in refresh(). "Done" does not depend on the selection and is set up once here.
    m_selectToggle = new DashboardToolbarButton(m_editRow);
    m_selection = textLine(14, ThemePalette::secondaryText(), m_editRow);
    m_manage = new DashboardToolbarButton(m_editRow);
    m_pin = new DashboardToolbarButton(m_editRow);
    m_unpin = new DashboardToolbarButton(m_editRow);
    m_delete = new DashboardToolbarButton(m_editRow);
    m_editDivider = new Divider(m_editRow);
    m_done = new DashboardToolbarButton(Spec{.title = QStringLiteral("Done"),
                                             .assetName = QStringLiteral("Done"),
                                             .action = [this] { setEditing(false); }},
                                        m_editRow);
    // Has to come last, as it touches the controls of both rows.
    refresh();
}

DashboardTopbarModel DashboardTopbar::model() const {
    return DashboardTopbarModel({.title = m_values.title,
                                 .itemCount = m_values.itemCount,
                                 .selectedCount = m_values.selectedCount,
                                 .selectedPinnedCount = m_values.selectedPinnedCount,
                                 .isFiltering = m_values.isFiltering});
}

// Replaces the sort option and the edit flag as well, and calls no callback, so an owner can
// answer a callback with setValues() without starting a loop.
void DashboardTopbar::setValues(const Values &values) {
    m_values = values;
    refresh();
}

void DashboardTopbar::setupFade(TextFade &fade, ThemedTextLine *line) {
    fade.line = line;
    fade.effect = new QGraphicsOpacityEffect(line);
    // The effect is enabled only while a fade runs; otherwise the line is drawn directly.
    fade.effect->setEnabled(false);
    line->setGraphicsEffect(fade.effect);
    fade.animation = new QVariantAnimation(this);
    fade.animation->setStartValue(0.0);
    fade.animation->setEndValue(1.0);
    fade.animation->setDuration(180);
    fade.animation->setEasingCurve(QEasingCurve::InOutQuad);
    // The connections keep this pointer, so the TextFade must stay at its address; both are
    // members of the bar.
    TextFade *f = &fade;
    connect(fade.animation, &QVariantAnimation::valueChanged, this, [this, f](const QVariant &value) {
        f->progress = value.toReal();
        f->effect->setOpacity(f->progress);
        // The old text is painted by the bar itself, so its area needs repainting at each step.
        update(f->previousRect);
    });
    // Stopping an animation early does not emit this signal, so restarting a fade does not discard
    // the snapshot just taken for it.
    connect(fade.animation, &QVariantAnimation::finished, this, [this, f] {
        f->progress = 1;
        f->effect->setEnabled(false);
        f->previous = QPixmap();
        update(f->previousRect);
    });
}

void DashboardTopbar::setFadingText(TextFade &fade, const QString &text) {
    if (fade.line->text() == text)
        return;
    // The first text, a line that is not on screen and reduced motion all skip the fade; the text
    // then changes at once.
    const bool animated =
        fade.line->isVisible() && !fade.line->text().isEmpty() && !ThemeEnvironment::shared().reduceMotion();
    if (animated) {
        // The snapshot and its place must be taken before setText() below. The line's geometry is
        // relative to its row, which fills the bar from 0, 0, so it holds in the bar's coordinates
        // too.
        fade.previous = fade.line->grab();
        fade.previousRect = fade.line->geometry();
        fade.progress = 0;
        // Opacity drops to 0 before the effect is enabled, so the new text does not appear at full
        // strength first.
        fade.effect->setOpacity(0);
        fade.effect->setEnabled(true);
        fade.animation->stop();
        fade.animation->start();
    }
    fade.line->setText(text);
}

// The flag is stored and shown before the owner is told, so a callback that reads values() already
// finds the new mode. The callback may be empty.
void DashboardTopbar::setEditing(bool editing) {
    m_values.isEditing = editing;
    refresh();
    if (m_callbacks.setEditing)
        m_callbacks.setEditing(editing);
}

void DashboardTopbar::chooseSort(DashboardSortOption option) {
    // Choosing the current option again still tells the owner: the value written
    // is the same.
    m_values.sortOption = option;
    refresh();
    if (m_callbacks.setSortOption)
        m_callbacks.setSortOption(option);
}

void DashboardTopbar::rebuildSortMenu() {
    m_sortMenu->clear();
    auto *group = new QActionGroup(m_sortMenu);
    group->setExclusive(true);
    for (const DashboardSortOption option : DashboardSortOptions::allCases()) {
        QAction *action = m_sortMenu->addAction(DashboardSortOptions::rawValue(option));
        action->setCheckable(true);
        action->setChecked(option == m_values.sortOption);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, option] { chooseSort(option); });
    }
}

void DashboardTopbar::refresh() {
    const DashboardTopbarModel texts = model();
    // Runs before the rows are switched below, so whether a text fades depends on the row shown
    // until now. Leaving edit mode with a changed title shows it without a fade.
    setFadingText(m_titleFade, m_values.title);
    setFadingText(m_countFade, texts.countText());
    m_sort->setText(DashboardTopbarModel::sortMenuTitle(DashboardSortOptions::title(m_values.sortOption)));
    m_sort->setToolTip(m_sort->text());
    m_sort->setAccessibleName(m_sort->text());
    m_sort->updateGeometry();
    rebuildSortMenu();

    if (m_values.availableUpdate) {
        if (!m_update)
            m_update = new DashboardUpdateButton(
                *m_values.availableUpdate,
                [this] {
                    if (m_callbacks.onUpdate)
                        m_callbacks.onUpdate();
                },
                m_normalRow, m_clock);
        else
            m_update->setUpdate(*m_values.availableUpdate);
        // A child created under a parent already on screen stays hidden until shown, and place()
        // would skip it.
        m_update->show();
    } else if (m_update) {
        delete m_update;
        // The cleared pointer makes place() leave no gap and lets a later update create a new
        // button.
        m_update = nullptr;
    }

    m_selectToggle->configure({.title = texts.selectToggleTitle(),
                               .assetName = texts.selectToggleGlyph(),
                               .iconOnly = true,
                               .isDisabled = !texts.isSelectToggleEnabled(),
                               .action = m_callbacks.onToggleSelectAll});
    m_selection->setText(texts.selectionText());
    // Plain text passes through unchanged; a title such as "<b>x</b>" is shown with its tags.
    m_selection->setToolTip(plainToolTip(texts.selectionToolTip()));
    m_selection->setAccessibleName(texts.selectionAccessibleLabel());
    m_manage->configure({.title = QStringLiteral("Manage Collections"),
                         .assetName = QStringLiteral("AddCollection"),
                         .iconOnly = true,
                         .isDisabled = !texts.isManageCollectionsEnabled(),
                         .action = m_callbacks.onManageCollections});
    m_pin->configure({.title = QStringLiteral("Pin"),
                      .assetName = QStringLiteral("Pin"),
                      .isDisabled = !texts.isPinEnabled(),
                      .action = m_callbacks.onPinSelected});
    m_unpin->configure({.title = QStringLiteral("Unpin"),
                        .assetName = QStringLiteral("Unpin"),
                        .isDisabled = !texts.isUnpinEnabled(),
                        .action = m_callbacks.onUnpinSelected});
    m_delete->configure({.title = texts.deleteTitle(),
                         .assetName = QStringLiteral("Delete"),
                         .isDestructive = true,
                         .isDisabled = !texts.isDeleteEnabled(),
                         .action = m_callbacks.onDeleteSelected});

    m_normalRow->setVisible(!m_values.isEditing);
    m_editRow->setVisible(m_values.isEditing);
    layoutRows();
    update();
}

QSize DashboardTopbar::sizeHint() const {
    return QSize(760, height);
}

// A minimum width of 0 lets the window get narrower than the controls would like; the title and
// the selection text give way first.
QSize DashboardTopbar::minimumSizeHint() const {
    return QSize(0, height);
}

void DashboardTopbar::resizeEvent(QResizeEvent *) {
    layoutRows();
}

void DashboardTopbar::layoutRows() {
    const int w = width();
    m_normalRow->setGeometry(0, 0, w, height);
    m_editRow->setGeometry(0, 0, w, height);

    // Normal row: the trailing controls first, so the title gets what is left.
    qreal right = place({m_update, m_edit}, w - horizontalPadding, -1, 16, height);
    // place() returns a position one gap beyond the last control, so the 16 is added back.
    const qreal trailingStart = right + 16; // the visible left of the leftmost trailing control
    const qreal flexibleMinimum = 16;
    const QSize countSize = m_count->sizeHint();
    const QSize sortSize = m_sort->sizeHint();
    // What follows the title: a gap of 4, the count, 16, the divider of 1, 16, the sort button and
    // at least 16 free.
    const qreal fixedAfterTitle = 4 + countSize.width() + 16 + 1 + 16 + sortSize.width() + flexibleMinimum;
    // With trailing controls from 684, a count of 50 and a sort button of 120, the fixed part is
    // 223 and the title may take 684 - 16 - 223 = 445. In a narrow bar the room stops shrinking at
    // 24.
    const qreal titleRoom = std::max<qreal>(trailingStart - horizontalPadding - fixedAfterTitle, 24);
    const int titleWidth = int(std::min<qreal>(m_title->sizeHint().width(), titleRoom));
    m_title->setGeometry(horizontalPadding, (height - m_title->sizeHint().height()) / 2, titleWidth,
                         m_title->sizeHint().height());
    qreal x = horizontalPadding + titleWidth + 4;
    m_count->setGeometry(int(x), (height - countSize.height()) / 2, countSize.width(), countSize.height());
    x += countSize.width() + 16;
    x = place({m_normalDivider, m_sort}, x, 1, 16, height);

    // Edit row.
    right = place({m_done, m_editDivider, m_delete, m_unpin, m_pin, m_manage}, w - horizontalPadding, -1, 8,
                  height);
    x = place({m_selectToggle}, horizontalPadding, 1, 8, height);
    const QSize selectionSize = m_selection->sizeHint();
    // Adding 8 gives the visible left edge of the leftmost control, and subtracting 8 keeps a gap
    // before it. An edge at 300 and x = 60 leave 232. The result never exceeds the text's own
    // width, nor falls below 0 when the controls meet.
    const int selectionWidth = int(std::clamp<qreal>(right + 8 - 8 - x, 0, selectionSize.width()));
    m_selection->setGeometry(int(x), (height - selectionSize.height()) / 2, selectionWidth,
                             selectionSize.height());
}

void DashboardTopbar::paintEvent(QPaintEvent *) {
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The clip also cuts the background and the border line, so it has to be set before both.
    painter.setClipPath(DashboardCornerRadiusShape{topRightRadius, 0}.path(QRectF(rect())));
    painter.fillRect(rect(), ThemePalette::panelBackground().resolved(scheme));
    painter.fillRect(QRectF(0, height - 1, width(), 1), ThemePalette::border().resolved(scheme));
    for (const TextFade *fade : {&m_titleFade, &m_countFade}) {
        // The snapshots belong to the normal row, so none is drawn while that row is hidden.
        if (fade->previous.isNull() || !m_normalRow->isVisible())
            continue;
        // Counterpart of the line's own opacity: at progress 0.25 the new text stands at 0.25 and
        // the old one at 0.75.
        painter.setOpacity(1 - fade->progress);
        painter.drawPixmap(fade->previousRect.topLeft(), fade->previous);
    }
}
