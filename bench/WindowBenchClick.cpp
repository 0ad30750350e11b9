// A Qt input plug-in that window_bench has the program load (a generic
// plug-in: QT_QPA_GENERIC_PLUGINS=WindowBenchClick, found under
// QT_PLUGIN_PATH). It clicks on the File menu of the program's main window
// as soon as the window is shown, as a user would, and writes to the file
// named by WINDOW_BENCH_TIMES when the window was shown ("shown <ns>") and
// when the File menu answered the click ("answered <ns>"), both on the
// monotonic clock the benchmark also reads; "loaded" once it is in place.
//
// The click comes the way a user's does: a press and a release put in the
// window system's input queue (from a thread of its own, as an input device
// does) once the GUI thread has taken the events posted until the window
// showed. The GUI thread takes it only when it gets back to its input, after
// everything the window has left to do (the first paint among it).

#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

// Qt's own entry for input from the window system (what QTest uses too).
// From a thread other than the GUI thread, the event is queued with the
// window system's others and the call returns once the GUI thread took it.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
QT_END_NAMESPACE

namespace {

void note(const char* what)
{
    const char* file = std::getenv("WINDOW_BENCH_TIMES");
    if (file == nullptr || *file == '\0')
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (std::FILE* out = std::fopen(file, "a")) {
        std::fprintf(out, "%s %lld\n", what, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fclose(out);
    }
}

class FirstClick : public QObject {
public:
    FirstClick()
    {
        qApp->installEventFilter(this);
        note("loaded");
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && m_window == nullptr) {
            auto* window = qobject_cast<QMainWindow*>(watched);
            if (window != nullptr && window->isWindow()) {
                m_window = window;
                note("shown");
                qApp->removeEventFilter(this);
                // Taken once the show is over: the click is queued behind
                // what the show left to the window system (the exposure).
                QCoreApplication::postEvent(this, new QEvent(QEvent::User));
            }
        }
        return false;
    }

    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        if (m_window != nullptr)
            click();
        return true;
    }

private:
    void click()
    {
        QMenuBar* bar = m_window->findChild<QMenuBar*>();
        QMenu* file = bar != nullptr ? bar->findChild<QMenu*>("menuFile") : nullptr;
        if (file == nullptr) {
            note("nomenu");
            return;
        }
        connect(file, &QMenu::aboutToShow, this, [] { note("answered"); });
        const QPoint at = bar->mapTo(m_window, bar->actionGeometry(file->menuAction()).center());
        QWindow* handle = m_window->windowHandle();
        const QPoint global = handle->mapToGlobal(at);
        std::thread([handle, at, global] {
            qt_handleMouseEvent(handle, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                                Qt::NoModifier, 0);
            qt_handleMouseEvent(handle, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                                Qt::NoModifier, 0);
        }).detach();
    }

    QPointer<QMainWindow> m_window;
};

}  // namespace

class WindowBenchClick : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "WindowBenchClick.json")
public:
    QObject* create(const QString&, const QString&) override { return new FirstClick; }
};

#include "WindowBenchClick.moc"
