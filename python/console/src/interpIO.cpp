#include "interpIO.h"

#include "PyOskeli.h"
#include "WaitingWrites.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>

#include <mutex>
#include <vector>

namespace {

// One call of a pane slot, waiting for the GUI thread.
struct PaneCall
{
    enum Kind { NoArgument, Text, Flag };
    QByteArray slot;
    Kind kind = NoArgument;
    QString text;
    bool flag = false;
};

const char* const kInsertText = "insertPlainText";

void invoke(QPlainTextEdit* pane, const PaneCall& call)
{
    // By name: the pane may be any text edit with slots of these names.
    switch (call.kind) {
    case PaneCall::NoArgument:
        QMetaObject::invokeMethod(pane, call.slot.constData(), Qt::DirectConnection);
        break;
    case PaneCall::Text:
        QMetaObject::invokeMethod(pane, call.slot.constData(), Qt::DirectConnection,
                                  Q_ARG(QString, call.text));
        break;
    case PaneCall::Flag:
        QMetaObject::invokeMethod(pane, call.slot.constData(), Qt::DirectConnection,
                                  Q_ARG(bool, call.flag));
        break;
    }
}

} // namespace

struct interpIO::Relay : std::enable_shared_from_this<interpIO::Relay>
{
    mutable std::mutex mutex;
    QPointer<QPlainTextEdit> pane;
    std::string input;
    std::vector<PaneCall> pending; // in order; consecutive insertions merged
    std::size_t pendingWrites = 0;  // writes among them
    bool posted = false;            // a delivery is on its way to the GUI thread

    bool queue(PaneCall&& call, bool isWrite);
    void deliver();
};

bool interpIO::Relay::queue(PaneCall&& call, bool isWrite)
{
    // Posted to the application object, which lives on the GUI thread for the
    // whole run, never to the pane: a pane destroyed meanwhile on the GUI
    // thread is then simply not found by the delivery.
    QCoreApplication* app = QCoreApplication::instance();
    std::lock_guard<std::mutex> lock(mutex);
    if (pane.isNull() || app == nullptr)
        return false;
    const bool merge = call.kind == PaneCall::Text && call.slot == kInsertText && !pending.empty()
        && pending.back().kind == PaneCall::Text && pending.back().slot == kInsertText;
    if (merge)
        pending.back().text += call.text;
    else
        pending.push_back(std::move(call));
    if (isWrite) {
        ++pendingWrites;
        waitingwrites::add(1);
    }
    if (!posted) {
        posted = true;
        std::shared_ptr<Relay> self = shared_from_this();
        QMetaObject::invokeMethod(app, [self] { self->deliver(); }, Qt::QueuedConnection);
    }
    return true;
}

void interpIO::Relay::deliver()
{
    std::vector<PaneCall> calls;
    QPointer<QPlainTextEdit> target;
    std::size_t writes = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.swap(pending);
        writes = pendingWrites;
        pendingWrites = 0;
        posted = false;
        target = pane;
    }
    waitingwrites::remove(writes);
    for (const PaneCall& call : calls) {
        if (target.isNull())
            return; // the pane is gone: nothing more to show
        invoke(target.data(), call);
    }
}

interpIO::interpIO(bool interactive, QPlainTextEdit* output, std::string input)
    : m_relay(std::make_shared<Relay>()), m_interactive(interactive)
{
    m_relay->pane = output;
    m_relay->input = std::move(input);
}

interpIO::~interpIO() = default;

QPlainTextEdit* interpIO::output() const
{
    std::lock_guard<std::mutex> lock(m_relay->mutex);
    return m_relay->pane.data();
}

bool interpIO::hasOutput() const
{
    std::lock_guard<std::mutex> lock(m_relay->mutex);
    return !m_relay->pane.isNull();
}

void interpIO::setOutput(QPlainTextEdit* pane)
{
    std::lock_guard<std::mutex> lock(m_relay->mutex);
    m_relay->pane = pane;
}

std::string interpIO::input() const
{
    std::lock_guard<std::mutex> lock(m_relay->mutex);
    return m_relay->input;
}

void interpIO::setInput(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_relay->mutex);
    m_relay->input = text;
}

bool interpIO::postText(const QString& text)
{
    PaneCall call;
    call.slot = kInsertText;
    call.kind = PaneCall::Text;
    call.text = text;
    return m_relay->queue(std::move(call), true);
}

// A call comes after what the calling thread wrote before it.
void interpIO::showOpenLine()
{
    const int number = m_channel.load();
    if (number >= 0)
        PyOskeli__FlushChannel(static_cast<unsigned int>(number));
}

bool interpIO::postCall(const char* slot)
{
    showOpenLine();
    PaneCall call;
    call.slot = slot;
    return m_relay->queue(std::move(call), false);
}

bool interpIO::postCall(const char* slot, const QString& text)
{
    showOpenLine();
    PaneCall call;
    call.slot = slot;
    call.kind = PaneCall::Text;
    call.text = text;
    return m_relay->queue(std::move(call), false);
}

bool interpIO::postCall(const char* slot, bool flag)
{
    showOpenLine();
    PaneCall call;
    call.slot = slot;
    call.kind = PaneCall::Flag;
    call.flag = flag;
    return m_relay->queue(std::move(call), false);
}
