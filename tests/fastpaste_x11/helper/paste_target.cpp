// A stand-in for the application a paste goes to: a window with one text field that has the
// focus. Once the window is active it reports "ready <window id> <process id>"; every text that
// arrives in the field is reported as "received <text>" and the field is emptied for the next one.
// Lines on its standard input: "activate" asks for the front again, "close" destroys the window
// while the process lives on. It ends when its standard input closes.
//
//   paste_target [--title TEXT]

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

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
    window->resize(320, 80);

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
