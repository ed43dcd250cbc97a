#include "ui/PressFeedbackPrimitiveButtonStyle.h"

#include "ui/PointerButtonPressFeedback.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyleFactory>
#include <QToolButton>

namespace {

// The widget whose outermost draw call is being scaled; nested calls of the base style draw into
// the already scaled painter.
const QWidget *g_scaling = nullptr;

// A new instance of the style a widget is drawn with (the application's unless it has one of its
// own): a proxy takes its base over, so it never wraps the live one.
QStyle *pressFeedbackBaseStyleFor(const QWidget *widget) {
    for (const QStyle *current : {widget ? widget->style() : nullptr, QApplication::style()}) {
        const QString name = current ? current->name() : QString();
        if (QStyle *style = name.isEmpty() ? nullptr : QStyleFactory::create(name))
            return style;
    }
    return QStyleFactory::create(QStringLiteral("Fusion"));
}

// Keeps a style on the standard buttons of a widget tree, also those polished into it later. It
// watches every widget of the tree for new children but restyles only the buttons that get the
// feedback, so the palette, the scheme and the drawing of every other widget stay the
// application's; a button given a style of its own keeps it.
class PressFeedbackStyleScope : public QObject {
public:
    explicit PressFeedbackStyleScope(QStyle *style)
        : QObject(style)
        , m_style(style) {}

    void adopt(QWidget *widget) {
        widget->installEventFilter(this);
        if (PressFeedbackPrimitiveButtonStyle::appliesTo(widget) && widget->style() != m_style &&
            !widget->testAttribute(Qt::WA_SetStyle))
            widget->setStyle(m_style);
        for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            adopt(child);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::ChildPolished && m_style) {
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                adopt(child);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QStyle> m_style;
};

} // namespace

PressFeedbackPrimitiveButtonStyle::PressFeedbackPrimitiveButtonStyle(QStyle *base)
    : QProxyStyle(base ? base : pressFeedbackBaseStyleFor(nullptr)) {}

void PressFeedbackPrimitiveButtonStyle::applyTo(QWidget *root) {
    if (!root)
        return;
    auto *style = new PressFeedbackPrimitiveButtonStyle(pressFeedbackBaseStyleFor(root));
    style->setParent(root);
    (new PressFeedbackStyleScope(style))->adopt(root);
}

bool PressFeedbackPrimitiveButtonStyle::appliesTo(const QWidget *widget) {
    if (!widget || widget->property(ownFeedbackProperty).toBool())
        return false;
    return qobject_cast<const QPushButton *>(widget) || qobject_cast<const QToolButton *>(widget);
}

void PressFeedbackPrimitiveButtonStyle::polish(QWidget *widget) {
    QProxyStyle::polish(widget);
    if (appliesTo(widget) && !PointerButtonPressFeedback::of(widget))
        new PointerButtonPressFeedback(widget);
}

void PressFeedbackPrimitiveButtonStyle::unpolish(QWidget *widget) {
    if (PointerButtonPressFeedback *feedback = PointerButtonPressFeedback::of(widget)) {
        widget->removeEventFilter(feedback);
        feedback->deleteLater();
        feedback->setObjectName(QString()); // no longer found while waiting to be deleted
    }
    QProxyStyle::unpolish(widget);
}

template <typename Draw>
void PressFeedbackPrimitiveButtonStyle::drawScaled(const QWidget *widget, QPainter *painter,
                                                   Draw draw) const {
    const PointerButtonPressFeedback *feedback =
        widget && widget != g_scaling ? PointerButtonPressFeedback::of(widget) : nullptr;
    const qreal scale = feedback ? feedback->feedback().currentScale() : 1.0;
    if (scale == 1.0 || !painter) {
        draw();
        return;
    }
    const QWidget *outer = g_scaling;
    g_scaling = widget;
    painter->save();
    painter->setTransform(ButtonPressFeedbackModifier::transform(QRectF(widget->rect()), scale), true);
    draw();
    painter->restore();
    g_scaling = outer;
}

void PressFeedbackPrimitiveButtonStyle::drawControl(ControlElement element, const QStyleOption *option,
                                                    QPainter *painter, const QWidget *widget) const {
    drawScaled(widget, painter, [&] { QProxyStyle::drawControl(element, option, painter, widget); });
}

void PressFeedbackPrimitiveButtonStyle::drawComplexControl(ComplexControl control,
                                                           const QStyleOptionComplex *option,
                                                           QPainter *painter, const QWidget *widget) const {
    drawScaled(widget, painter, [&] { QProxyStyle::drawComplexControl(control, option, painter, widget); });
}

void PressFeedbackPrimitiveButtonStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                                      QPainter *painter, const QWidget *widget) const {
    drawScaled(widget, painter, [&] { QProxyStyle::drawPrimitive(element, option, painter, widget); });
}
