// The default form of a large interface (500 messages of 20 fields): how long
// the writer takes to produce the text, and Qt's form loader to build it.
//
//     defaultform_bench                  the figures, on 500 messages
//     defaultform_bench --messages=20    a smoke run on a small form

#include <benchmark/benchmark.h>

#include "BenchOptions.h"

#include <QApplication>
#include <QBuffer>
#include <QUiLoader>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
#include "QICDFormWriter.h"

namespace {

// Must have its final value before the first call of large(), which sizes the interface once from
// it.
int g_messages = 500;  // --messages: the interface's size
constexpr unsigned int kFields = 20;

// Fields cycle through the kinds and widgets a description typically holds.
ICDGenericMessageField* makeField(QICDAbstractFactory& factory, unsigned int index, unsigned int start)
{
    // One map serves the enum fields of every message, built on the first call only.
    static std::map<std::string, unsigned int> entries{{"OFF", 0}, {"ON", 1}, {"STANDBY", 2}};
    const std::string name = "field_" + std::to_string(index);
    ICDGenericMessageField* field = nullptr;
    // With 20 fields per message each kind comes up four times.
    switch (index % 5) {
    case 0:
        field = factory.new_ICDUnsignedShortMessageField(start, 16, name, 0, 1000, 1, 0, false);
        field->setType("ushort");
        break;
    case 1:
        field = factory.new_ICDEnumMessageField(start, 16, name, entries, false);
        field->setType("enum");
        // The indexes landing here are 1, 6, 11 and 16, so 1 and 11 become radio boxes, 6 and 16
        // combo boxes.
        field->setPreferredUiRapresentation(index % 2 ? "radiobox" : "combobox");
        break;
    case 2:
        // No width is passed here, yet the caller still advances by 16 bits to the next field.
        field = factory.new_ICDBooleanMessageField(start, name, false);
        field->setType("boolean");
        field->setPreferredUiRapresentation("checkbox");
        break;
    case 3:
        field = factory.new_ICDDoubleMessageField(start, 16, name, -10, 10, 0.01, 0, true);
        field->setType("double");
        break;
    default:
        field = factory.new_ICDIntegerMessageField(start, 16, name, 0, 100, 1, 0, false);
        field->setType("int");
        field->setPreferredUiRapresentation("slider");
    }
    field->setUnit("unit");
    return field;
}

// Owns the messages and fields through the two vectors; the messages and the handler are given
// plain pointers to them. Growth of a vector moves only the unique_ptr, so those pointers stay
// valid while the interface is being built.
struct LargeInterface {
    LargeInterface() : handler("large")
    {
        for (int id = 1; id <= g_messages; ++id) {
            messages.emplace_back(factory.new_ICDMessage(id, "message " + std::to_string(id), kFields * 16,
                                                         false, id % 2 == 0));
            ICDMessage* message = messages.back().get();
            for (unsigned int i = 0; i < kFields; ++i) {
                // Fields lie end to end: the last starts at 19 * 16 = 304 and ends at 320, the
                // width given to the message.
                fields.emplace_back(makeField(factory, i, i * 16));
                message->addMessageField(fields.back().get());
            }
            handler.addMessage(message);
        }
    }

    QICDAbstractFactory factory;
    std::vector<std::unique_ptr<ICDMessage>> messages;
    std::vector<std::unique_ptr<ICDGenericMessageField>> fields;
    QDrevik handler;  // destroyed first: it stops its dispatcher
};

// Built on the first call and shared by both benchmarks; a later change of g_messages has no
// effect on it.
LargeInterface& large()
{
    static LargeInterface instance;
    return instance;
}

void BM_WriteDefaultForm(benchmark::State& state)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = QICDFormWriter::formDocument(&large().handler);
        bytes = text.size();
        // Keeps the compiler from dropping the text, of which only the size is used otherwise.
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_WriteDefaultForm)->Unit(benchmark::kMillisecond);

void BM_LoadDefaultForm(benchmark::State& state)
{
    // Written once ahead of the loop, so the load figure leaves out the writer's time.
    const QByteArray document = QByteArray::fromStdString(QICDFormWriter::formDocument(&large().handler));
    for (auto _ : state) {
        // QBuffer needs a non-const array; the copy shares its data with the document, so it costs
        // next to nothing.
        QByteArray copy = document;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QUiLoader loader;
        // The form has no parent, so it is deleted here at the end of the iteration, and that time
        // counts too.
        std::unique_ptr<QWidget> form(loader.load(&buffer));
        if (!form)
            state.SkipWithError("the form did not load");
    }
}
// A single load is timed, so the figure is one sample and not an average.
BENCHMARK(BM_LoadDefaultForm)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Items log a debug line each as they are made; keep the figures readable.
void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Warnings and worse still go to the standard error, apart from the report on the standard
    // output.
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

int main(int argc, char** argv)
{
    takeBenchOptions(argc, argv, {{"--messages=", &g_messages}});
    // With zero or less the building loop would not run and the figures would describe an empty
    // form.
    if (g_messages < 1) {
        std::fprintf(stderr, "defaultform_bench: --messages must be at least 1\n");
        return 1;
    }
    qInstallMessageHandler(quietDebug);
    // Has to exist before the form loader creates widgets; it also takes Qt's own options out of
    // argv before the benchmark library reads the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
