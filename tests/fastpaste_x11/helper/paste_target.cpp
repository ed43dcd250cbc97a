// A stand-in for the application a paste goes to: a window with one text field that has the
// focus. Once the window is active it reports "ready <window id> <process id>"; every text that
// arrives in the field is reported as "received <text>" and the field is emptied for the next one;
// every key pressed in it with Ctrl, Alt or Super held is reported as "key <keys>" (as in
// "key Ctrl+Shift+V").
// Lines on its standard input: "activate" asks for the front again, "close" destroys the window
// while the process lives on. It ends when its standard input closes.
// With --no-pid its window does not name its process (no _NET_WM_PID), as many X clients and every
// client of another host do not.
//
//   paste_target [--title TEXT] [--no-pid]

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

void say(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Takes _NET_WM_PID off the window before it is shown: Qt sets it as it makes the native window.
bool removeProcessName(QWidget *window) {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    xcb_connection_t *connection = x11->connection();
    const char name[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    if (!atom)
        return false;
    const xcb_void_cookie_t deleted =
        xcb_delete_property_checked(connection, xcb_window_t(window->winId()), atom->atom);
    std::free(atom);
    xcb_generic_error_t *error = xcb_request_check(connection, deleted);
    std::free(error);
    return error == nullptr;
}

// Reports the shortcuts the field receives, as a terminal would take them.
class KeyLog : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const Qt::KeyboardModifiers held = key->modifiers();
            const bool modifierKey = key->key() == Qt::Key_Control || key->key() == Qt::Key_Shift ||
                                     key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta ||
                                     key->key() == Qt::Key_Super_L || key->key() == Qt::Key_Super_R;
            if (!modifierKey && (held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
                say("key " + QKeySequence(key->keyCombination()).toString().toUtf8());
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QString title = QStringLiteral("Paste target");
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--title"));
        at >= 0 && at + 1 < arguments.size())
        title = arguments.at(at + 1);

    auto *window = new QWidget;
    window->setWindowTitle(title);
    auto *layout = new QVBoxLayout(window);
    auto *field = new QLineEdit(window);
    layout->addWidget(field);
    KeyLog keyLog;
    field->installEventFilter(&keyLog);
    window->resize(320, 80);
    if (arguments.contains(QStringLiteral("--no-pid")) && !removeProcessName(window)) {
        say("failed to remove _NET_WM_PID");
        return 1;
    }

    QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString &text) {
        if (text.isEmpty())
            return;
        say("received " + text.toUtf8());
        QTimer::singleShot(0, field, [field] { field->clear(); });
    });
    bool announced = false;
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, &app, [&](QWindow *focus) {
        if (announced || !focus || !window->windowHandle() || focus != window->windowHandle())
            return;
        announced = true;
        say(QByteArray("ready ") + QByteArray::number(window->winId()) + ' ' +
            QByteArray::number(::getpid()));
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (count <= 0) {
            app.quit();
            return;
        }
        const QByteArray lines(buffer, int(count));
        if (lines.contains("activate")) {
            window->raise();
            window->activateWindow();
        }
        if (lines.contains("close") && window) {
            delete window;
            window = nullptr;
            say("closed");
        }
    });

    window->show();
    window->raise();
    window->activateWindow();
    field->setFocus();
    return app.exec();
}
