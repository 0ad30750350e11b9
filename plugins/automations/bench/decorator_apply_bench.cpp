// Applying decorators to a large generated form: 200 decorators, each on a
// field of its own message, applied (onExecute) on the 500 x 20 form of
// binder_bench. Target: under 1 s for the 200.
//
// The form is binder_bench's (500 messages of 20 16-bit fields) except that
// field 18 of every message is a read-only string and field 19 a double, so
// that the logger and the coordinate editor have their fields. Arguments:
// 0 widget selectors ("Entry", on field 7), 1 value loggers (field 18),
// 2 coordinate editors (field 19), 3 the three kinds in turn.
//
// One core: run under `taskset -c 0`.
//
//     decorator_apply_bench                              the figures
//     decorator_apply_bench --messages=10 --decorators=5 a smoke run on a small form

#include <benchmark/benchmark.h>

#include "BenchOptions.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
#include "QICDObjectHandler.h"
#include "QWidgetGeoCoordsObject.h"
#include "QWidgetLoggerObject.h"
#include "QWidgetSelectorObject.h"

namespace {

int g_messages = 500;    // --messages: the form's size
int g_decorators = 200;  // --decorators: one on every other message

struct BoundForm {
    static constexpr unsigned int kFields = 20;

    BoundForm() : handler("large")
    {
        for (int id = 1; id <= g_messages; ++id) {
            messages.emplace_back(factory.new_ICDMessage(id, "message " + std::to_string(id), kFields * 16 + 64,
                                                         false, false));
            ICDMessage* message = messages.back().get();
            for (unsigned int i = 0; i < kFields - 2; ++i)
                add(message, factory.new_ICDUnsignedShortMessageField(i * 16, 16, "field_" + std::to_string(i), 0,
                                                                      60000, 1, 0, false),
                    "ushort");
            add(message, factory.new_ICDStringMessageField(18 * 16, 32, "field_18", true), "string");
            add(message, factory.new_ICDDoubleMessageField(18 * 16 + 32, 32, "field_19", -180, 180, 0.000001, 0, false),
                "double");
            handler.addMessage(message);
        }
        binder = std::make_unique<QICDObjectHandler>(&handler, nullptr);
        binder->uiFile = QDir(folder.path()).filePath("large.ui");
        binder->setupUi(&window);
        binder->connectUi();
        QCoreApplication::processEvents();
    }
    ~BoundForm() { binder.reset(); }

    void add(ICDMessage* message, ICDGenericMessageField* field, const char* type)
    {
        fields.emplace_back(field);
        field->setType(type);
        message->addMessageField(field);
    }

    QICDAbstractFactory factory;
    std::vector<std::unique_ptr<ICDMessage>> messages;
    std::vector<std::unique_ptr<ICDGenericMessageField>> fields;
    QDrevik handler;
    QTemporaryDir folder;
    QWidget window;
    std::unique_ptr<QICDObjectHandler> binder;
};

std::unique_ptr<BoundForm> g_form;

// A decorator of the kind, set up and enabled, not applied yet.
std::unique_ptr<QAutomationObject> decorator(int kind, ICDMessage* message)
{
    std::unique_ptr<QAutomationObject> d;
    switch (kind) {
    case 0:
        d = std::make_unique<QWidgetSelectorObject>(message, message->findMessageField("field_7"), nullptr);
        d->setValueof(d->attributes()[0].widget, "Entry");
        break;
    case 1:
        d = std::make_unique<QWidgetLoggerObject>(message, message->findMessageField("field_18"), nullptr);
        d->setValueof(d->attributes()[0].widget, "color: blue;");
        break;
    default:
        d = std::make_unique<QWidgetGeoCoordsObject>(message, message->findMessageField("field_19"), nullptr);
        d->setValueof(d->attributes()[0].widget, "Longitude");
        d->setValueof(d->attributes()[1].widget, "Degrees Minutes Seconds");
        break;
    }
    d->onAccepted();
    d->setAutomationEnabled(true);
    return d;
}

// Takes a decorator off and marks it changed, so the next run applies it.
void takeOff(QAutomationObject* d)
{
    if (auto* s = qobject_cast<QWidgetSelectorObject*>(d))
        s->restore();
    else if (auto* g = qobject_cast<QWidgetGeoCoordsObject*>(d))
        g->restore();
    else
        d->onStop();
    d->setValueof(d->attributes()[0].widget, d->valueof(d->attributes()[0].widget));
}

void BM_Apply200Decorators(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<QAutomationObject>> decorators;
    for (int i = 0; i < g_decorators; ++i)
        decorators.push_back(decorator(kind == 3 ? static_cast<int>(i % 3) : kind, g_form->messages[i * 2].get()));
    // The decorators and the binders write a line per widget; keep the
    // figures readable.
    std::ostringstream sink;
    std::streambuf* out = std::cout.rdbuf(sink.rdbuf());
    std::streambuf* err = std::cerr.rdbuf(sink.rdbuf());
    for (auto _ : state) {
        for (auto& d : decorators)
            d->onExecute();
        state.PauseTiming();
        for (auto& d : decorators)
            takeOff(d.get());
        sink.str(std::string());
        state.ResumeTiming();
    }
    // What one application put into the form, to show it did its work.
    for (auto& d : decorators)
        d->onExecute();
    int made = 0;
    for (QWidget* w : g_form->window.findChildren<QWidget*>()) {
        const QString name = w->objectName();
        made += name.contains("__NEW__") || name == "__GeoCoord" || name.endsWith("__WidgetLogger__textArea");
    }
    decorators.clear();
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    state.counters["decorators"] = g_decorators;
    state.counters["widgets_made"] = made;
}
BENCHMARK(BM_Apply200Decorators)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

// Items and binders log lines as they are made; keep the figures readable.
void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

int main(int argc, char** argv)
{
    takeBenchOptions(argc, argv, {{"--messages=", &g_messages}, {"--decorators=", &g_decorators}});
    // Decorator i sits on message 2 i.
    if (g_messages < 1 || g_decorators < 1 || 2 * (g_decorators - 1) >= g_messages) {
        std::fprintf(stderr, "decorator_apply_bench: --decorators=%d needs --messages of at least %d\n", g_decorators,
                     2 * g_decorators - 1);
        return 1;
    }
    qInstallMessageHandler(quietDebug);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_form = std::make_unique<BoundForm>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_form.reset();
    return 0;
}
